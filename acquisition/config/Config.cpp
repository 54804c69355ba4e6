/*
 * Holds one amplifier's parsed configuration and guards its shared state with two mutexes: txMutex
 * for the base and working byte strings and for protocol switches, and protoMutex as a leaf lock
 * for the active protocol record, range and mode. Getters copy values under protoMutex, and byte
 * copies take txMutex. Mask operations OR and AND byte ranges of the working bytes and may make
 * another protocol record active, taking txMutex before protoMutex each time. The applyMask
 * overload for a list rebuilds the bytes from the base string outside the lock, swaps the result
 * in, then emits configChanged.
 */
#include "acquisition/config/Config.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"

void registerConfigMetaTypes()
{
    // Once per process: parses on several threads would otherwise race inside
    // Qt's registry, whose locking the thread sanitizer cannot see.
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<CurrentRange_t>("CurrentRange_t");
        qRegisterMetaType<SRModality_t>("SRModality_t");
    });
}

float &Channel::operator[](int i)
{
    // Index -1 maps to vOffset, so valid indices run from -1 to values.size()-1; Q_ASSERT checks
    // this only in debug builds.
    Q_ASSERT(i >= -1 && i < values.size());
    return i == -1 ? vOffset : values[i];
}

float Channel::operator[](int i) const
{
    Q_ASSERT(i >= -1 && i < values.size());
    return i == -1 ? vOffset : values[i];
}

void Channel::setCalibDataSize(int n)
{
    // A negative n clamps to zero; shrinking drops trailing values.
    values.resize(qMax(0, n));
}

Config::Config()
    : guiConfig(std::make_unique<GuiConfig>()),
      trialConfig(std::make_unique<TrialConfig>()),
      customProtocolConfig(std::make_unique<HalvernCustomProtocolConfig>()),
      customProtocolF20Config(std::make_unique<HalvernCustomProtocolF20Config>()),
      customProtocolReduxConfig(std::make_unique<HalvernCustomProtocolReduxConfig>())
{
    // Registering here means the two types can travel through queued signals before any Config
    // emits them.
    registerConfigMetaTypes();
    range.max = 200.0f;
}

Config::~Config() = default;

int Config::getChannelsCount() const
{
    std::lock_guard<std::mutex> lock(protoMutex);
    return activeProtocol.channels;
}

int Config::getCurrentChannelsCount() const
{
    std::lock_guard<std::mutex> lock(protoMutex);
    return activeProtocol.currentChannels();
}

int Config::getVcChannelsCount() const
{
    std::lock_guard<std::mutex> lock(protoMutex);
    return activeProtocol.vcChannels;
}

int Config::getNoDitheringChannelsCount() const
{
    std::lock_guard<std::mutex> lock(protoMutex);
    return activeProtocol.noDitherChannels;
}

int Config::getPacketSize() const
{
    std::lock_guard<std::mutex> lock(protoMutex);
    return activeProtocol.packetSize;
}

ProtocolRecord Config::getActiveProtocol() const
{
    std::lock_guard<std::mutex> lock(protoMutex);
    // A whole copy taken under one lock, so channel counts and packet size come from the same
    // moment.
    return activeProtocol;
}

CurrentRange_t Config::getRange() const
{
    std::lock_guard<std::mutex> lock(protoMutex);
    return range;
}

SRModality_t Config::getMode() const
{
    std::lock_guard<std::mutex> lock(protoMutex);
    return mode;
}

bool Config::hasConfBytes() const
{
    std::lock_guard<std::mutex> lock(txMutex);
    // Only the base string is tested; createConfBytes and the rebuild keep the working string the
    // same length.
    return !baseBytes.empty();
}

int Config::confBytesLength() const
{
    std::lock_guard<std::mutex> lock(txMutex);
    return static_cast<int>(baseBytes.size());
}

std::vector<unsigned char> Config::copyWorkingBytes() const
{
    std::lock_guard<std::mutex> lock(txMutex);
    return workingBytes;
}

std::vector<unsigned char> Config::copyBaseBytes() const
{
    std::lock_guard<std::mutex> lock(txMutex);
    return baseBytes;
}

std::vector<unsigned char> Config::copyWorkingBytes(ProtocolRecord *active) const
{
    std::lock_guard<std::mutex> lock(txMutex);
    // Protocol switches happen only under txMutex, so taking protoMutex inside it yields a record
    // that matches the copied bytes.
    if (active) {
        std::lock_guard<std::mutex> protoLock(protoMutex);
        *active = activeProtocol;
    }
    return workingBytes;
}

void Config::createConfBytes(int n)
{
    std::lock_guard<std::mutex> lock(txMutex);
    // Resets both strings, so earlier confinit values and applied masks are lost; a negative n
    // gives two empty strings.
    baseBytes.assign(static_cast<size_t>(qMax(0, n)), 0);
    workingBytes.assign(static_cast<size_t>(qMax(0, n)), 0);
}

bool Config::initConfByte(int position, unsigned char value)
{
    std::lock_guard<std::mutex> lock(txMutex);
    if (position < 0 || static_cast<size_t>(position) >= baseBytes.size())
        return false;
    baseBytes[static_cast<size_t>(position)] = value;
    // workingBytes is written only where it is long enough to hold the position.
    if (static_cast<size_t>(position) < workingBytes.size())
        workingBytes[static_cast<size_t>(position)] = value;
    return true;
}

int Config::calculatePacketSize()
{
    std::lock_guard<std::mutex> lock(protoMutex);
    // Stores the size derived from the current frame layout, so later getPacketSize calls return
    // it.
    activeProtocol.packetSize = activeProtocol.framePacketSize();
    return activeProtocol.packetSize;
}

void Config::activate(int k)
{
    // No bounds check or lock here: every caller has validated k through selectProtocol or
    // switchesTo and holds protoMutex. The packet size is recomputed so the copy matches its frame
    // layout.
    activeProtocol = protocols[static_cast<size_t>(k)];
    activeProtocol.packetSize = activeProtocol.framePacketSize();
}

bool Config::switchesTo(uint8_t p, int activeId) const
{
    // Example: p = 3 with activeId 3 gives false, and so does p = 3 when record 3 has an id
    // outside 0..9.
    if (p >= ProtocolCount || static_cast<int>(p) == activeId)
        return false;
    const int id = protocols[p].id;
    return id >= 0 && id < ProtocolCount;
}

void Config::selectProtocol(int k)
{
    // Validation happens before any lock is taken; invalid requests are silently ignored.
    if (k < 0 || k >= ProtocolCount)
        return;
    const int id = protocols[static_cast<size_t>(k)].id;
    if (id < 0 || id >= ProtocolCount)
        return;
    // txMutex first, then protoMutex, the same order as every other method that takes both.
    std::lock_guard<std::mutex> lock(txMutex);
    std::lock_guard<std::mutex> protoLock(protoMutex);
    activate(k);
}

void Config::applyMaskBytes(const CONF_MASK &m, std::vector<unsigned char> &bytes)
{
    // Indices compared as unsigned 64-bit: a start near the 32-bit limit cannot wrap.
    const uint64_t size = bytes.size();
    uint64_t orBits = m.orMask;
    // Byte i receives the next low byte of orMask. With orStart 2, length 2 and orMask 0x0A0B,
    // byte 2 gets 0x0B ORed in and byte 3 gets 0x0A. Positions at or past the string's end are
    // skipped.
    for (uint64_t i = m.orStart; i < uint64_t(m.orStart) + m.length && i < size; ++i) {
        bytes[i] |= static_cast<unsigned char>(orBits & 0xFF);
        orBits >>= 8;
    }
    uint64_t andBits = m.andMask;
    // The AND pass runs after the OR pass with the same length, so where the ranges overlap, a bit
    // that is both set and cleared ends up cleared.
    for (uint64_t j = m.andStart; j < uint64_t(m.andStart) + m.length && j < size; ++j) {
        bytes[j] &= static_cast<unsigned char>(andBits & 0xFF);
        andBits >>= 8;
    }
}

void Config::applySingleMask(CONF_MASK m)
{
    std::lock_guard<std::mutex> lock(txMutex);
    applyMaskBytes(m, workingBytes);
    // The switch follows the byte update under the same lock, so a reader that
    // holds txMutex sees bytes and frame layout that belong together.
    std::lock_guard<std::mutex> protoLock(protoMutex);
    // The mask's protocol index is compared against the active record's id.
    if (switchesTo(m.protocol, activeProtocol.id))
        activate(m.protocol);
}

void Config::applyMask(std::vector<CONF_MASK> masks)
{
    // Build the complete string aside, so that a concurrent copy never sees a half-applied one.
    std::vector<unsigned char> next;
    int activeId;
    {
        std::lock_guard<std::mutex> lock(txMutex);
        // Starting from the base bytes means masks from earlier calls do not accumulate; only this
        // list is applied.
        next = baseBytes;
        std::lock_guard<std::mutex> protoLock(protoMutex);
        activeId = activeProtocol.id;
    }
    int target = -1;
    // Masks apply in order. A later switching mask overrides target, and because activeId is
    // updated, a later mask naming the same record does not count again.
    for (const CONF_MASK &m : masks) {
        applyMaskBytes(m, next);
        if (switchesTo(m.protocol, activeId)) {
            activeId = m.protocol;
            target = m.protocol;
        }
    }
    {
        std::lock_guard<std::mutex> lock(txMutex);
        // After the swap, next holds the old working bytes, which are freed on return.
        workingBytes.swap(next);
        std::lock_guard<std::mutex> protoLock(protoMutex);
        // Activates only when the final target differs from the record active now.
        if (target >= 0 && activeProtocol.id != target)
            activate(target);
    }
    // Emitted after both locks are released, so directly connected slots can call the locking
    // getters without relocking a held mutex.
    emit configChanged();
}

void Config::applyMask(CONF_MASK m)
{
    applySingleMask(m);
    emit configChanged();
}

void Config::setRange(CurrentRange_t r)
{
    {
        std::lock_guard<std::mutex> lock(protoMutex);
        range = r;
    }
    // As with setMode, the signal is emitted outside the lock so slots can read the range back.
    emit onRangeChanged(r);
}

void Config::setMode(SRModality_t m)
{
    {
        std::lock_guard<std::mutex> lock(protoMutex);
        mode = m;
    }
    emit onModeChanged(m);
}

ParsedConfig::ParsedConfig() = default;
