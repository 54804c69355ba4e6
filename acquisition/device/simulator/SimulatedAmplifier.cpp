/*
 * Simulates an amplifier's USB data stream for a link layer to read. Readers call queued() and
 * take() with the current time. produceUntil makes whole frames, each a sync field followed by
 * syncEvery instants of channel codes, for every instant the clock has reached, up to the backlog
 * limit; the rest are logged as drops. queued() then reveals the frames in chunks of random size.
 * Writes on the data interface are logged and decoded for a rate and a holding voltage, and are
 * passed to an attached SimulatedSetup, which then supplies the voltage and the currents. mutex
 * guards the stream; holdMutex guards held reads.
 */
#include "acquisition/device/simulator/SimulatedAmplifier.h"

#include "acquisition/config/Config.h"
#include "acquisition/device/simulator/SimulatedSetup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {
// Signal shapes, as fractions of the half span of the current codes.
constexpr double NoiseFraction = 0.004;
constexpr double StepSpanFraction = 0.4;
constexpr double MeanStepSeconds = 1.5;
// Nanopore baselines sit this share of the half span above the centre, plus 0.05 for each channel
// number modulo four.
constexpr double PoreBaselineFraction = 0.3;
constexpr double EventsPerSecond = 20.0;
constexpr double MeanEventSeconds = 0.0003;

// The sync field as it travels: the complement of the sync word, most
// significant byte first, only its last four bytes significant.
QByteArray syncField(const SimulatedAmplifier::Layout &l)
{
    // Bytes before the last four stay zero. Example: six sync bytes give two zero bytes, then the
    // complement's four bytes, most significant first.
    QByteArray f(l.syncBytes, '\0');
    const quint32 comp = ~l.syncWord;
    for (int i = 0; i < l.syncBytes; ++i) {
        const int fromEnd = l.syncBytes - 1 - i;
        if (fromEnd < 4)
            f[i] = static_cast<char>((comp >> (8 * fromEnd)) & 0xFF);
    }
    return f;
}

quint64 codeLimit(int channelBytes)
{
    // Gives the largest unsigned code that fits channelBytes bytes, e.g. 65535 for two. Eight or
    // more bytes use all 64 bits, since shifting by 64 is undefined.
    return channelBytes >= 8 ? ~quint64(0) : (quint64(1) << (8 * channelBytes)) - 1;
}
}

bool SimulatedAmplifier::isUsableRate(double r)
{
    // Zero, negative, NaN and anything above MaxRate fail.
    return r > 0 && r <= MaxRate;
}

double SimulatedAmplifier::RateRule::rateFor(const QByteArray &bytes) const
{
    // A rate of 0 means the bytes set no rate: there is no rule, the byte is missing, or the key
    // has no positive rate.
    if (!isSet() || byte >= bytes.size())
        return 0;
    const int key = static_cast<quint8>(bytes[byte]) & mask;
    const double base = rates.value(key, 0.0);
    if (base <= 0)
        return 0;
    double rate = base;
    // Each oversampling entry whose bits are all set multiplies the rate, unless the key is
    // inhibited. Example: a base of 10000 with two ×2 entries set gives 40000.
    if (!inhibitedKeys.contains(key))
        for (const Oversampling &o : oversampling)
            if (o.byte < bytes.size() && o.bits && (static_cast<quint8>(bytes[o.byte]) & o.bits) == o.bits)
                rate *= o.factor;
    return rate;
}

bool SimulatedAmplifier::VoltageRule::decode(const QByteArray &bytes, double *mv) const
{
    // Bits are read least significant first from firstBit, bit n being bit n%8 of byte n/8. The
    // length check rounds up to the bytes the field needs.
    if (!isSet() || (firstBit + bits + 7) / 8 > bytes.size())
        return false;
    quint64 v = 0;
    for (int i = 0; i < bits; ++i) {
        const int bit = firstBit + i;
        if (static_cast<quint8>(bytes[bit / 8]) & (1u << (bit % 8)))
            v |= quint64(1) << i;
    }
    qint64 steps = 0;
    const quint64 top = quint64(1) << (bits - 1);
    switch (encoding) {
    case OffsetBinary:
        // Example with 8 bits and no zeroAt: zero sits at 128, so 130 is +2 steps.
        steps = static_cast<qint64>(v) - (zeroAt >= 0 ? zeroAt : static_cast<qint64>(top));
        break;
    case SignMagnitude:
        // The top bit is the sign and the rest is the magnitude, so an 8-bit 0x82 is -2 steps.
        steps = static_cast<qint64>(v & (top - 1));
        if (v & top)
            steps = -steps;
        break;
    case TwosComplement:
        // Example: an 8-bit 0xFE gives 254 - 256 = -2 steps.
        steps = (v & top) ? static_cast<qint64>(v) - static_cast<qint64>(top << 1) : static_cast<qint64>(v);
        break;
    }
    *mv = steps * mvPerStep;
    return true;
}

// An unusable rate falls back to MaxRate when it is too high, and to 1 otherwise (zero, negative
// or NaN).
SimulatedAmplifier::SimulatedAmplifier(const QString &baseSerial, const Layout &layout, double rate, Kind kind)
    : baseSerial(baseSerial), signalKind(kind), frameLayout(layout),
      instantsPerSecond(isUsableRate(rate) ? rate : rate > MaxRate ? MaxRate : 1.0)
{
    // Mixes the serial into both generators' starting states, so amplifiers with different serials
    // start from different states.
    quint32 seed = 0;
    for (QChar c : baseSerial)
        seed = seed * 31 + c.unicode();
    rng ^= seed;
    chunkRng ^= seed;
    resetSignals();
    // The first chunk size is drawn now, so queued() can reveal data from its first call.
    pendingChunk = nextChunk();
}

SimulatedAmplifier::Kind SimulatedAmplifier::kind() const
{
    pipelinesync::Locker lock(mutex);
    return signalKind;
}

void SimulatedAmplifier::setKind(Kind k)
{
    pipelinesync::Locker lock(mutex);
    signalKind = k;
    // Signal state is rebuilt for the new kind, so baselines and pending events start over.
    resetSignals();
    if (setup)
        setup->setKind(k);
}

SimulatedAmplifier::Layout SimulatedAmplifier::layout() const
{
    pipelinesync::Locker lock(mutex);
    return frameLayout;
}

void SimulatedAmplifier::setDataInterface(QChar letter)
{
    pipelinesync::Locker lock(mutex);
    dataLetter = letter;
}

QChar SimulatedAmplifier::dataInterface() const
{
    pipelinesync::Locker lock(mutex);
    return dataLetter;
}

std::array<quint16, SimulatedAmplifier::MemoryWords> SimulatedAmplifier::memory() const
{
    pipelinesync::Locker lock(mutex);
    return image;
}

void SimulatedAmplifier::setMemoryWord(int address, quint16 value)
{
    pipelinesync::Locker lock(mutex);
    if (address >= 0 && address < MemoryWords)
        image[static_cast<size_t>(address)] = value;
}

void SimulatedAmplifier::setIdentity(int version, int subversion, int firmware)
{
    // Word 116 holds the version in its high byte and the subversion in its low byte, and word 117
    // holds the firmware. The values are masked, not range-checked.
    setMemoryWord(116, static_cast<quint16>(((version & MaxVersion) << 8) | (subversion & MaxSubversion)));
    setMemoryWord(117, static_cast<quint16>(firmware & MaxFirmware));
}

void SimulatedAmplifier::setCalibrationPair(int channel, int group, int pair, float gain, float offset)
{
    if (channel < 0 || channel > 3 || group < 0 || group > 1 || pair < 0 || pair > 1)
        return;
    // Addresses step by 8 per channel, 32 per group and 4 per pair: channel 1, group 1, pair 1
    // starts at 11 + 8 + 32 + 4 = 55. The gain's raw float bits fill words 55 and 56, low half
    // first, and the offset fills 57 and 58.
    const int w = 11 + 8 * channel + 32 * group + 4 * pair;
    quint32 g, o;
    std::memcpy(&g, &gain, 4);
    std::memcpy(&o, &offset, 4);
    setMemoryWord(w, static_cast<quint16>(g & 0xFFFF));
    setMemoryWord(w + 1, static_cast<quint16>(g >> 16));
    setMemoryWord(w + 2, static_cast<quint16>(o & 0xFFFF));
    setMemoryWord(w + 3, static_cast<quint16>(o >> 16));
}

void SimulatedAmplifier::setVoltageOffsetHundredths(int channel, qint16 hundredths)
{
    // Channels 0 to 3 map to words 123 to 126. A negative value is stored as its 16-bit
    // two's-complement pattern.
    if (channel >= 0 && channel < 4)
        setMemoryWord(123 + channel, static_cast<quint16>(hundredths));
}

void SimulatedAmplifier::setRate(double rate)
{
    pipelinesync::Locker lock(mutex);
    if (!isUsableRate(rate))
        return;
    // Keep what was due until now at the old rate.
    if (streaming)
        rebaseClock(lastMadeAtNs());
    instantsPerSecond = rate;
    // The setup is told the instant at which the new rate starts.
    if (setup)
        setup->setRate(rate, instant);
}

double SimulatedAmplifier::rate() const
{
    pipelinesync::Locker lock(mutex);
    return instantsPerSecond;
}

bool SimulatedAmplifier::isUsableClockPpm(double p)
{
    return std::abs(p) <= MaxClockPpm;       // false for NaN too
}

void SimulatedAmplifier::setClockPpm(double p)
{
    pipelinesync::Locker lock(mutex);
    if (!isUsableClockPpm(p))
        return;
    // Rebasing first keeps the instants due so far counted at the old ppm; only time after this
    // point uses the new one.
    if (streaming)
        rebaseClock(lastMadeAtNs());
    ppm = p;
}

double SimulatedAmplifier::clockPpm() const
{
    pipelinesync::Locker lock(mutex);
    return ppm;
}

void SimulatedAmplifier::setRateRule(const RateRule &r)
{
    pipelinesync::Locker lock(mutex);
    rateRule = r;
}

SimulatedAmplifier::RateRule SimulatedAmplifier::rateRuleInForce() const
{
    pipelinesync::Locker lock(mutex);
    return rateRule;
}

SimulatedAmplifier::VoltageRule SimulatedAmplifier::voltageRuleInForce() const
{
    pipelinesync::Locker lock(mutex);
    return voltageRule;
}

void SimulatedAmplifier::setVoltageRule(const VoltageRule &r)
{
    pipelinesync::Locker lock(mutex);
    voltageRule = r;
}

void SimulatedAmplifier::setConstantVoltage(double mv)
{
    pipelinesync::Locker lock(mutex);
    constantVoltage = mv;
    vhold = mv;
}

double SimulatedAmplifier::holdingVoltage() const
{
    pipelinesync::Locker lock(mutex);
    return vhold;
}

void SimulatedAmplifier::setChunking(int minBytes, int maxBytes)
{
    pipelinesync::Locker lock(mutex);
    // Each chunk is at least one byte, and the maximum is never below the minimum. The pending
    // chunk is redrawn at once.
    chunkMin = std::max(1, minBytes);
    chunkMax = std::max(chunkMin, maxBytes);
    pendingChunk = nextChunk();
}

void SimulatedAmplifier::setSeed(quint32 seed)
{
    pipelinesync::Locker lock(mutex);
    rng = 0x9E3779B97F4A7C15ull ^ (quint64(seed) << 17) ^ seed;
    // A zero state would stay zero under the shift-and-xor steps in uniform().
    if (rng == 0)
        rng = 1;
    // The chunk generator and the setup get states derived from rng through different constants,
    // so they are seeded apart from the signal generator.
    chunkRng = rng ^ 0x5DEECE66Dull;
    resetSignals();
    if (setup)
        setup->seed(rng ^ 0x94D049BB133111EBull);
    pendingChunk = nextChunk();
}

void SimulatedAmplifier::setSignalSource(SignalSource s)
{
    pipelinesync::Locker lock(mutex);
    source = std::move(s);
}

void SimulatedAmplifier::setBacklogLimit(qint64 bytes)
{
    pipelinesync::Locker lock(mutex);
    backlogBytes = std::max<qint64>(bytes, 0);
}

qint64 SimulatedAmplifier::backlogLimit() const
{
    pipelinesync::Locker lock(mutex);
    return backlogBytes;
}

QVector<SimulatedAmplifier::Drop> SimulatedAmplifier::drops() const
{
    pipelinesync::Locker lock(mutex);
    // A copy of its own: a shared one would be detached by the producing
    // thread's next append outside this lock.
    return QVector<Drop>(dropLog.cbegin(), dropLog.cend());
}

void SimulatedAmplifier::holdReads(bool on)
{
    pipelinesync::Locker lock(holdMutex);
    readsHeld = on;
    // Clearing the hold wakes every reader blocked in waitWhileReadsHeld.
    if (!on)
        holdEnded.wakeAll();
}

int SimulatedAmplifier::readsWaiting() const
{
    pipelinesync::Locker lock(holdMutex);
    return waitingReads;
}

void SimulatedAmplifier::setReadHook(std::function<void()> hook)
{
    pipelinesync::Locker lock(holdMutex);
    readHook = std::move(hook);
}

void SimulatedAmplifier::readStarting()
{
    std::function<void()> hook;
    {
        pipelinesync::Locker lock(holdMutex);
        // The hook is copied under holdMutex and run without it, so it may itself call holdReads
        // or setReadHook.
        hook = readHook;
    }
    if (hook)
        hook();
}

void SimulatedAmplifier::waitWhileReadsHeld()
{
    pipelinesync::Locker lock(holdMutex);
    // waitingReads counts the readers parked here, for readsWaiting(). The loop checks again after
    // each wake.
    ++waitingReads;
    while (readsHeld)
        lock.wait(holdEnded);
    --waitingReads;
}

qint64 SimulatedAmplifier::droppedInstants() const
{
    // Atomic, so it is read without the mutex.
    return dropped.load();
}

qint64 SimulatedAmplifier::purgedBytes() const
{
    pipelinesync::Locker lock(mutex);
    return purged;
}

qint64 SimulatedAmplifier::producedInstants() const
{
    pipelinesync::Locker lock(mutex);
    // instant moves past made and dropped instants alike, so the dropped ones are subtracted.
    return instant - dropped.load();
}

qint64 SimulatedAmplifier::sampledInstants() const
{
    pipelinesync::Locker lock(mutex);
    return instant;
}

void SimulatedAmplifier::injectGarbage(int bytes)
{
    pipelinesync::Locker lock(mutex);
    garbagePending += std::max(0, bytes);
}

void SimulatedAmplifier::corruptNextSync(int frames)
{
    pipelinesync::Locker lock(mutex);
    badSyncPending += std::max(0, frames);
}

void SimulatedAmplifier::injectBacklog(qint64 bytes)
{
    pipelinesync::Locker lock(mutex);
    if (!frameLayout.decodable())
        return;
    const qint64 before = static_cast<qint64>(buffer.size());
    // Whole frames are appended until at least the requested bytes are added; a count of 0 or less
    // adds nothing.
    while (static_cast<qint64>(buffer.size()) - before < bytes)
        appendFrame();
    // The burst was stored by the chip before now: pacing goes on after it.
    instantsAtOrigin += (static_cast<qint64>(buffer.size()) - before) / frameLayout.packetSize()
        * frameLayout.syncEvery;
    // The burst is visible at once, bypassing the chunking in queued(). Example: 250 bytes with
    // 100-byte packets and syncEvery 4 append 3 frames, moving instant and instantsAtOrigin by 12
    // alike.
    visibleEnd = buffer.size();
}

void SimulatedAmplifier::failNext(Call call, int times, UsbLink::Status status)
{
    pipelinesync::Locker lock(mutex);
    // A new failure replaces any pending one for the call. takeFailure uses up one of its times
    // for each call.
    failures[call] = Failure{std::max(0, times), status};
}

QVector<SimulatedAmplifier::WriteRecord> SimulatedAmplifier::writes() const
{
    pipelinesync::Locker lock(mutex);
    // A deep copy: shared data would be detached or freed later outside the
    // lock while the link thread appends.
    QVector<WriteRecord> copy;
    copy.reserve(writeLog.size());
    for (const WriteRecord &w : writeLog)
        copy.append({w.timeNs, w.interfaceLetter, QByteArray(w.bytes.constData(), w.bytes.size())});
    return copy;
}

void SimulatedAmplifier::clearWrites()
{
    pipelinesync::Locker lock(mutex);
    writeLog.clear();
}

bool SimulatedAmplifier::takeFailure(Call call, UsbLink::Status *status)
{
    pipelinesync::Locker lock(mutex);
    auto it = failures.find(call);
    // With no entry, or none left, the call goes ahead.
    if (it == failures.end() || it->times <= 0)
        return false;
    --it->times;
    *status = it->status;
    return true;
}

void SimulatedAmplifier::startStream(qint64 nowNs)
{
    pipelinesync::Locker lock(mutex);
    if (streaming)
        return;                 // replugged: it never stopped sampling
    streaming = true;
    rebaseClock(nowNs);
    // Bytes buffered before the stream are discarded, and the clock starts at nowNs.
    buffer.clear();
    readPos = visibleEnd = 0;
}

void SimulatedAmplifier::stopStream()
{
    pipelinesync::Locker lock(mutex);
    streaming = false;
    buffer.clear();
    readPos = visibleEnd = 0;
}

void SimulatedAmplifier::purgeReceived()
{
    pipelinesync::Locker lock(mutex);
    // Only unread visible bytes count as purged. Bytes made but not yet revealed stay, so the
    // pending chunk carries on.
    purged += static_cast<qint64>(visibleEnd - readPos);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(visibleEnd));
    readPos = visibleEnd = 0;
}

quint32 SimulatedAmplifier::queued(qint64 nowNs)
{
    pipelinesync::Locker lock(mutex);
    produceUntil(nowNs);
    // Only whole chunks are revealed, each with a freshly drawn size. Example: with a 512-byte
    // chunk and 1300 new bytes, 1024 become visible and 276 wait for more.
    while (buffer.size() - visibleEnd >= static_cast<size_t>(pendingChunk)) {
        visibleEnd += static_cast<size_t>(pendingChunk);
        pendingChunk = nextChunk();
    }
    // The count is capped to fit 32 bits.
    return static_cast<quint32>(std::min<size_t>(visibleEnd - readPos, 0xFFFFFFFFu));
}

quint32 SimulatedAmplifier::take(char *out, quint32 max, qint64 nowNs)
{
    pipelinesync::Locker lock(mutex);
    produceUntil(nowNs);
    // take hands out only revealed bytes and never reveals a chunk itself, so new data appears
    // only after a call to queued().
    const size_t n = std::min<size_t>(max, visibleEnd - readPos);
    if (n > 0)
        std::memcpy(out, buffer.data() + readPos, n);
    readPos += n;
    // Drop what was read once it is the larger part of the buffer.
    if (readPos > 65536 && readPos * 2 > buffer.size()) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(readPos));
        visibleEnd -= readPos;
        readPos = 0;
    }
    return static_cast<quint32>(n);
}

void SimulatedAmplifier::receiveWrite(QChar letter, const QByteArray &bytes, qint64 nowNs)
{
    pipelinesync::Locker lock(mutex);
    writeLog.append({nowNs, letter, bytes});
    // Every write is logged, but only writes on the data interface change the amplifier.
    if (letter == dataLetter)
        applyBytes(bytes, nowNs);
}

void SimulatedAmplifier::applyConfigurationBytes(const QByteArray &bytes)
{
    pipelinesync::Locker lock(mutex);
    // As if written right after the last instant made.
    applyBytes(bytes, lastMadeAtNs());
}

void SimulatedAmplifier::applyBytes(const QByteArray &bytes, qint64 nowNs)
{
    // The due instant is taken at the old rate, before any rate change below.
    const qint64 due = dueInstant(nowNs);
    const double r = rateRule.rateFor(bytes);
    if (isUsableRate(r) && r != instantsPerSecond) {
        if (streaming) {
            // The frames due at the old rate are made first and the clock is rebased, so the new
            // rate counts from the write onward.
            produceUntil(nowNs);
            rebaseClock(nowNs);
        }
        instantsPerSecond = r;
        if (setup)
            setup->setRate(r, instant);
    }
    if (setup)
        setup->receive(bytes, std::max(due, instant));
    double mv;
    // Bytes holding no holding-voltage field, or too short for it, leave vhold as it was.
    if (voltageRule.decode(bytes, &mv))
        vhold = mv;
}

QByteArray SimulatedAmplifier::frames(qint64 firstInstant, int frameCount)
{
    pipelinesync::Locker lock(mutex);
    if (!frameLayout.decodable())
        return QByteArray();
    // The stream buffer and instant are set aside and then restored. The generators, the signal
    // state, the setup and any pending garbage or bad syncs still advance, as they do for streamed
    // frames.
    std::vector<char> keep;
    keep.swap(buffer);
    const qint64 keptInstant = instant;
    instant = firstInstant;
    buffer.reserve(static_cast<size_t>(std::max(frameCount, 0)) * static_cast<size_t>(frameLayout.packetSize()));
    for (int i = 0; i < frameCount; ++i)
        appendFrame();
    QByteArray out(buffer.data(), static_cast<int>(buffer.size()));
    buffer.swap(keep);
    instant = keptInstant;
    return out;
}

void SimulatedAmplifier::attachSetup(std::shared_ptr<SimulatedSetup> s)
{
    pipelinesync::Locker lock(mutex);
    setup = std::move(s);
    if (!setup)
        return;
    // A new setup takes the amplifier's kind, its rate starting from the current instant, and a
    // seed derived from rng.
    setup->setKind(signalKind);
    setup->setRate(instantsPerSecond, instant);
    setup->seed(rng ^ 0x94D049BB133111EBull);
}

bool SimulatedAmplifier::hasSetup() const
{
    pipelinesync::Locker lock(mutex);
    return setup != nullptr;
}

bool SimulatedAmplifier::configureSetup(const QMap<QString, QString> &keys, QString *why)
{
    bool any = false;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        any = any || SimulatedSetup::isSetupKey(it.key());
    // With no setup key and no setup, nothing is created. An existing setup still receives the
    // keys.
    if (!any && !hasSetup())
        return true;
    // hasSetup, layout, kind and attachSetup each take the mutex themselves, so the lock below
    // comes only after them.
    if (!hasSetup())
        attachSetup(std::make_shared<SimulatedSetup>(nullptr, layout(), kind()));
    pipelinesync::Locker lock(mutex);
    return setup->configure(keys, why);
}

void SimulatedAmplifier::injectBreakIn(int channel, qint64 atInstant)
{
    pipelinesync::Locker lock(mutex);
    // A negative instant schedules the event at the next instant to be made.
    if (setup)
        setup->schedule(SimulatedSetup::CellEvent::BreakIn, channel, atInstant < 0 ? instant : atInstant);
}

void SimulatedAmplifier::injectSealLoss(int channel, double ohms, qint64 atInstant)
{
    pipelinesync::Locker lock(mutex);
    if (setup)
        setup->schedule(SimulatedSetup::CellEvent::SealLoss, channel, atInstant < 0 ? instant : atInstant, ohms);
}

// --- private (called with the mutex held)

qint64 SimulatedAmplifier::instantDue(qint64 nowNs) const
{
    pipelinesync::Locker lock(mutex);
    return dueInstant(nowNs);
}

qint64 SimulatedAmplifier::dueInstant(qint64 nowNs) const
{
    // The instant the clock has reached, made or not (a write lands between two instants).
    if (!streaming || nowNs <= originNs)
        return instant;
    // Example: 10 kHz and 0 ppm, 2.5 ms after the origin with 100 instants at the origin, give 100
    // + 25 = 125.
    return std::max(instant, instantsAtOrigin
                                 + static_cast<qint64>(std::floor((nowNs - originNs) * 1e-9 * instantsPerComputerSecond())));
}

void SimulatedAmplifier::rebaseClock(qint64 nowNs)
{
    originNs = nowNs;
    // From here on, the due count measures elapsed time from nowNs at the rate then in force.
    instantsAtOrigin = instant;
}

double SimulatedAmplifier::instantsPerComputerSecond() const
{
    // ppm makes the device clock run fast or slow against the computer's: +100 ppm at 10 kHz gives
    // 10001 instants a second.
    return instantsPerSecond * (1.0 + ppm * 1e-6);
}

qint64 SimulatedAmplifier::lastMadeAtNs() const
{
    // Inverts the due count: gives the time at which the clock reached instant.
    return originNs + static_cast<qint64>((instant - instantsAtOrigin) / instantsPerComputerSecond() * 1e9);
}

void SimulatedAmplifier::produceUntil(qint64 nowNs)
{
    if (!streaming || !frameLayout.decodable() || nowNs <= originNs)
        return;
    const qint64 due = instantsAtOrigin
        + static_cast<qint64>(std::floor((nowNs - originNs) * 1e-9 * instantsPerComputerSecond()));
    const qint64 every = frameLayout.syncEvery;
    // Only whole frames are made: with syncEvery 4 and 10 instants due, two frames are made and
    // two instants wait.
    if (due - instant < every)
        return;
    const qint64 frameCount = (due - instant) / every;
    const qint64 unread = static_cast<qint64>(buffer.size() - readPos);
    // Room is counted in frames left under the backlog limit. A limit of 1000 bytes, 700 unread
    // and 100-byte packets leave 3; unread bytes beyond the limit leave none.
    const qint64 room = std::max<qint64>(0, (backlogBytes - unread) / frameLayout.packetSize());
    const qint64 made = std::min(frameCount, room);
    timespec start, end;
    // The thread's CPU time spent making frames is added to productionNs.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (qint64 i = 0; i < made; ++i)
        appendFrame();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    productionNs.fetch_add((end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec));
    if (frameCount > made) {
        // The chip's buffer is full: these instants are lost.
        if (!dropLog.isEmpty() && dropLog.last().first + dropLog.last().count == instant)
            dropLog.last().count += (frameCount - made) * every;
        else
            dropLog.append({instant, (frameCount - made) * every});
        // A drop that starts where the last one ended extends it, and only the most recent
        // MostDropsKept drops are kept.
        if (dropLog.size() > MostDropsKept)
            dropLog.removeFirst();
        dropped += (frameCount - made) * every;
        // Lost instants still advance instant, so the next frame carries the instant after the
        // gap.
        instant += (frameCount - made) * every;
    }
}

void SimulatedAmplifier::appendFrame()
{
    const Layout &l = frameLayout;
    const QByteArray sync = syncField(l);
    if (garbagePending > 0) {
        // Each garbage byte is redrawn until it matches no byte of the sync field.
        for (; garbagePending > 0; --garbagePending) {
            char b;
            do
                b = static_cast<char>(static_cast<quint8>(uniform() * 256.0));  // via unsigned: 128..255 fit no char
            while (sync.contains(b));
            buffer.push_back(b);
        }
    }
    const size_t syncAt = buffer.size();
    buffer.insert(buffer.end(), sync.cbegin(), sync.cend());
    if (badSyncPending > 0) {
        --badSyncPending;
        // A bad sync flips every bit of the field's last byte.
        buffer[syncAt + static_cast<size_t>(l.syncBytes) - 1] ^= static_cast<char>(0xFF);
    }
    const quint64 limit = codeLimit(l.channelBytes);
    // The frame's values are written in place: sixteen channels at 200 kHz must stay cheap.
    const size_t valuesAt = buffer.size();
    buffer.resize(valuesAt + static_cast<size_t>(l.channelBytes) * l.channels * l.syncEvery);
    char *out = buffer.data() + valuesAt;
    for (int s = 0; s < l.syncEvery; ++s, ++instant) {
        if (setup)
            setup->beginInstant(instant, vhold);
        int current = 0;
        for (int pos = 0; pos < l.channels; ++pos) {
            quint64 code;
            // A signal source overrides every position. Otherwise the voltage position carries the
            // command, and the no-dither position carries the instant, limited to 32 bits and the
            // code range. Every other position carries the next current channel in order.
            if (source)
                code = source(instant, pos);
            else if (pos == l.vcPosition)
                code = voltageCode();
            else if (pos == l.noDitherPosition)
                code = static_cast<quint64>(instant) & std::min<quint64>(limit, 0xFFFFFFFFu);
            else
                code = setup ? setup->currentCode(current++) : currentCode(current++);
            // Codes are clamped to the value's bytes and written most significant byte first.
            code = std::min(code, limit);
            for (int b = l.channelBytes - 1; b >= 0; --b)
                *out++ = static_cast<char>((code >> (8 * b)) & 0xFF);
        }
    }
}

void SimulatedAmplifier::resetSignals()
{
    const Layout &l = frameLayout;
    int currents = 0;
    // A layout it cannot stream sizes nothing (its channel count may be anything).
    for (int pos = 0; l.decodable() && pos < l.channels; ++pos)
        if (pos != l.vcPosition && pos != l.noDitherPosition)
            ++currents;
    signalState.assign(static_cast<size_t>(std::max(currents, 0)), ChannelSignal());
    const double half = (double(l.maxVal) - l.minVal) * 0.5;
    const double centre = l.minVal + half;
    for (size_t c = 0; c < signalState.size(); ++c) {
        ChannelSignal &s = signalState[c];
        if (signalKind == Kind::Nanopore)
            s.baseline = centre + half * (PoreBaselineFraction + 0.05 * (c % 4));
        else
            s.baseline = centre + half * 0.02 * static_cast<double>(c + 1);
        s.level = s.baseline;
        // A nextChangeInstant of 0 means the first call only schedules a change, so the level
        // stays at the baseline until then.
        s.nextChangeInstant = 0;
        s.eventEndInstant = -1;
    }
}

quint64 SimulatedAmplifier::currentCode(int channel)
{
    // A channel without state reads as code 0.
    if (channel >= static_cast<int>(signalState.size()))
        return 0;
    const Layout &l = frameLayout;
    const double half = (double(l.maxVal) - l.minVal) * 0.5;
    const double centre = l.minVal + half;
    ChannelSignal &s = signalState[static_cast<size_t>(channel)];
    auto exponentialInstants = [this](double meanSeconds) {
        // Each wait is at least one instant, so it always ends after the current instant.
        return static_cast<qint64>(-std::log(1.0 - uniform()) * meanSeconds * instantsPerSecond) + 1;
    };
    if (signalKind == Kind::PatchClamp) {
        // Current steps: the level jumps now and then and stays.
        if (instant >= s.nextChangeInstant) {
            if (s.nextChangeInstant > 0)
                s.level = centre + half * StepSpanFraction * (2.0 * uniform() - 1.0);
            s.nextChangeInstant = instant + exponentialInstants(MeanStepSeconds);
        }
    } else {
        // Translocations: short partial blockades of the open-pore current.
        if (s.eventEndInstant >= 0 && instant >= s.eventEndInstant) {
            s.eventEndInstant = -1;
            s.level = s.baseline;
        }
        if (s.eventEndInstant < 0 && instant >= s.nextChangeInstant) {
            if (s.nextChangeInstant > 0) {
                // The depth is a share, from 0.3 to 0.8, of the baseline's distance from the
                // centre, so the level falls towards the centre.
                s.eventDepth = 0.3 + 0.5 * uniform();
                s.level = s.baseline - s.eventDepth * (s.baseline - centre);
                // This +1, added to the one inside exponentialInstants, makes every blockade last
                // at least two instants.
                s.eventEndInstant = instant + exponentialInstants(MeanEventSeconds) + 1;
            }
            // The next event is timed from this event's start.
            s.nextChangeInstant = instant + exponentialInstants(1.0 / EventsPerSecond);
        }
    }
    // The noise has a standard deviation of 0.4% of the half span.
    const double v = std::round(s.level + gaussian() * NoiseFraction * half);
    // Codes on the wire are unsigned and fit the value's bytes, whatever the range says.
    const double lo = std::max(0.0, double(l.minVal));
    const double hi = std::min(double(l.maxVal), double(codeLimit(l.channelBytes)));
    // If the code range and the wire limits do not overlap, lo is returned.
    return hi < lo ? static_cast<quint64>(lo) : static_cast<quint64>(std::clamp(v, lo, hi));
}

quint64 SimulatedAmplifier::voltageCode() const
{
    const Layout &l = frameLayout;
    const double centre = (double(l.vcLow) + l.vcHigh) * 0.5;
    const double mv = setup ? setup->voltage() : vhold;
    // Example: vcLow 0, vcHigh 4095 and vcScale 0.5 turn -70 mV into 2047.5 - 140 = 1907.5, which
    // rounds to 1908. A zero scale or a non-finite result sends the centre.
    double x = l.vcScale != 0.0f ? mv / l.vcScale + centre : centre;
    if (!std::isfinite(x))
        x = centre;
    // vcLow and vcHigh may come in either order.
    x = std::clamp(std::round(x), double(std::min(l.vcLow, l.vcHigh)), double(std::max(l.vcLow, l.vcHigh)));
    return x < 0 ? 0 : static_cast<quint64>(x);
}

double SimulatedAmplifier::uniform(quint64 &state)
{
    // xorshift64*: cheap enough to draw per sample.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<double>((state * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
}

double SimulatedAmplifier::uniform()
{
    return uniform(rng);
}

double SimulatedAmplifier::gaussian()
{
    // Sum of four uniforms, scaled to unit variance: close enough to normal noise.
    const double s = uniform() + uniform() + uniform() + uniform() - 2.0;
    return s * 1.7320508075688772;
}

int SimulatedAmplifier::nextChunk()
{
    // Equal bounds give that fixed size. Otherwise any size from chunkMin to chunkMax can be
    // drawn, e.g. 101 sizes for 100 to 200.
    if (chunkMax <= chunkMin)
        return chunkMin;
    // Its own generator: the cuts never change the signal.
    return chunkMin + static_cast<int>(uniform(chunkRng) * (chunkMax - chunkMin + 1));
}
