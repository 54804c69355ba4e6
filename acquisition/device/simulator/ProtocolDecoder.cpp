/*
 * Rebuilds, from the raw configuration bytes, the protocol the simulated amplifier was told to
 * play. The constructor turns each value group of the trial configuration into a Field, which
 * holds the per-bit masks and an encoding manager. read() rebuilds each field's index from the
 * bytes and converts it to a value; defaults() gives each field's power-up value without reading
 * any bytes. A field whose masks fall outside the bytes is reported once and then always reads as
 * its default. isCustom, customRecord and customWaveform turn the custom-protocol slots into a
 * waveform when the selector shows the custom pattern.
 */
#include "acquisition/device/simulator/ProtocolDecoder.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "acquisition/controls/encodings/ValueManager.h"
#include "acquisition/device/simulator/ProtocolPlayer.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

// masks[b] decides bit b of the field's index; fallback replaces the decoded value whenever
// readable is false.
struct ProtocolDecoder::Field {
    std::vector<CONF_MASK> masks;           // one per index bit
    std::unique_ptr<ValueManager> manager;
    double fallback = 0.0;                  // the default, as the control sends it
    bool readable = false;
};

namespace {

// Highest byte (counted from the mask's start) that the OR part touches.
int topByte(uint64_t bits)
{
    // Example: 0x0000FF00 gives 1, so a mask starting at byte 10 also reaches byte 11; the bounds
    // checks add this to the start byte.
    int top = 0;
    for (int b = 0; b < 8; ++b)
        if ((bits >> (8 * b)) & 0xFF)
            top = b;
    return top;
}

// All the bits of the part are set (or, for a clearing part, clear) in the bytes.
bool partIn(const QByteArray &bytes, uint32_t start, uint64_t bits, bool clear)
{
    // Only the bytes the part touches are checked. A touched byte past the end of the array fails
    // the test instead of reading as zero.
    for (int b = 0; b < 8; ++b) {
        const auto want = static_cast<quint8>((bits >> (8 * b)) & 0xFF);
        if (!want)
            continue;
        const uint64_t at = uint64_t(start) + uint64_t(b);
        if (at >= uint64_t(bytes.size()))
            return false;
        const auto have = static_cast<quint8>(bytes[int(at)]);
        if (clear ? (have & want) != 0 : (have & want) != want)
            return false;
    }
    return true;
}

int32_t toInt32(double x)
{
    // NaN and infinities become 0. Other values round to the nearest whole number and saturate at
    // the int32 limits, so an out-of-range slot cannot wrap.
    if (!std::isfinite(x))
        return 0;
    return int32_t(std::clamp(std::round(x), double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

} // namespace

ProtocolDecoder::ProtocolDecoder(const Config &config)
    : byteCount(config.confBytesLength())
{
    // Without a trial configuration there is no selector, no parameter and no strobe, so every
    // write applies.
    if (const TrialConfig *trial = config.getTrialConfig()) {
        if (trial->mainTrialParam && trial->mainTrialParam->getType() == QLatin1String("value"))
            selector = makeField(trial->mainTrialParam, false, "the protocol selector");
        for (const TabConfig *tab : trial->tabs)
            for (const GroupConfig *g : tab->groups) {
                if (g == trial->mainTrialParam || g->getType() != QLatin1String("value"))
                    continue;
                // The holding voltage may be offset binary; every other parameter is sign and magnitude.
                const bool offsetBinary = g->isVc && !config.vholdSignAbs;
                // Only the first voltage-clamp group becomes the holding parameter. Its number is
                // its index in parameters, the same order in which read() reports the values.
                if (g->isVc && holding < 0)
                    holding = int(parameters.size());
                parameters.push_back(makeField(g, offsetBinary, "protocol parameter " + g->name));
            }
        const CONF_MASK &m = trial->applyMask;
        // A strobe that sets bits takes precedence. Otherwise an AND mask with any bit cleared
        // makes a strobe that clears those bits. A zero-length mask gives no strobe.
        if (m.orMask != 0 && m.length > 0) {
            strobeKind = StrobeSets;
            strobe = m;
        } else if (m.andMask != ~uint64_t(0) && m.length > 0) {
            strobeKind = StrobeClears;
            strobe = m;
        }
        const uint32_t startByte = strobeKind == StrobeSets ? m.orStart : m.andStart;
        const uint64_t bits = strobeKind == StrobeSets ? m.orMask : ~m.andMask;
        // Checks the highest byte the strobe touches. With startByte 30, bits in its second byte
        // and 31 configuration bytes, byte 31 is out of range and the strobe is dropped.
        if (strobeKind != NoStrobe && int64_t(startByte) + topByte(bits) >= int64_t(byteCount)) {
            qCritical().noquote() << "Simulated amplifier: the apply strobe lies outside the configuration bytes;"
                                     " every write applies the protocol";
            strobeKind = NoStrobe;
        }
    }

    // The custom protocol of the first kind declared, as the settings dock picks it.
    auto takeSlots = [this](const auto *table, CustomKind kind, int segmentCount, int pulseCount) {
        custom = kind;
        segments = segmentCount;
        pulses = pulseCount;
        // Adds one entry per slot, or nullptr where a slot has no value group. read() and
        // defaults() report such a slot as 0, so the slot numbering stays aligned with the table.
        for (int slot = 0; slot < table->SlotCount; ++slot) {
            const GroupConfig *g = table->getValueGroup(slot);
            customSlots.push_back(g && g->getType() == QLatin1String("value")
                                      ? makeField(g, false, "custom protocol parameter " + g->name)
                                      : nullptr);
        }
    };
    // The pulse count decides how many slots customRecord reads after the sixteen segment slots: 8
    // or 20 pulses of three slots each, or none for the redux table.
    if (config.hasCustomProtocolTab && config.getCustomProtocolConfig())
        takeSlots(config.getCustomProtocolConfig(), BaseCustom, 8, 8);
    else if (config.hasCustomProtocolF20Tab && config.getCustomProtocolF20Config())
        takeSlots(config.getCustomProtocolF20Config(), F20Custom, 8, 20);
    else if (config.hasCustomProtocolReduxTab && config.getCustomProtocolReduxConfig())
        takeSlots(config.getCustomProtocolReduxConfig(), ReduxCustom, 8, 0);
}

ProtocolDecoder::~ProtocolDecoder() = default;

std::unique_ptr<ProtocolDecoder::Field> ProtocolDecoder::makeField(const GroupConfig *group, bool offsetBinary,
                                                                   const QString &what) const
{
    // The cast relies on every caller passing only groups whose type is "value".
    const auto *v = static_cast<const ValueGroupConfig *>(group);
    auto f = std::make_unique<Field>();
    if (offsetBinary)
        f->manager = std::make_unique<ValueOffsetBinaryManager>(v);
    else
        f->manager = std::make_unique<ValueSignAbsManager>(v);
    f->manager->setClosestValue(double(v->getValue(0)));
    f->fallback = f->manager->getValue();

    // At most 32 index bits fit the uint32_t index. A field with no bits is unreadable, and so is
    // one with any bit whose OR mask is empty, has zero length or reaches past byteCount.
    const int bits = std::clamp(v->numBits, 0, 32);
    f->readable = bits > 0;
    for (int b = 0; b < bits; ++b) {
        const CONF_MASK &m = v->masks[size_t(b)];
        f->masks.push_back(m);
        if (m.length == 0 || m.orMask == 0 || int64_t(m.orStart) + topByte(m.orMask) >= int64_t(byteCount))
            f->readable = false;
    }
    if (!f->readable)
        qCritical().noquote() << "Simulated amplifier:" << what
                              << "has index bits outside the configuration bytes; it reads as its default"
                              << f->fallback;
    return f;
}

uint32_t ProtocolDecoder::indexIn(const Field &f, const QByteArray &bytes)
{
    // Bit b of the index is set only when every bit of mask b's OR part is set. Example: with
    // masks for bits 0 and 1, and only the second found, the index is 2.
    uint32_t index = 0;
    for (size_t b = 0; b < f.masks.size(); ++b)
        if (partIn(bytes, f.masks[b].orStart, f.masks[b].orMask, false))
            index |= uint32_t(1) << b;
    return index;
}

double ProtocolDecoder::readField(const Field &f, const QByteArray &bytes)
{
    return f.readable ? f.manager->valueForIndex(indexIn(f, bytes)) : f.fallback;
}

bool ProtocolDecoder::strobeIn(const QByteArray &bytes) const
{
    switch (strobeKind) {
    case StrobeSets:
        return partIn(bytes, strobe.orStart, strobe.orMask, false);
    case StrobeClears:
        // A clearing strobe counts as present when every bit the AND mask would clear is already
        // clear.
        return partIn(bytes, strobe.andStart, ~strobe.andMask, true);
    case NoStrobe:
        break;
    }
    return true;
}

ProtocolDecoder::Reading ProtocolDecoder::read(const QByteArray &bytes) const
{
    Reading r;
    r.strobe = strobeIn(bytes);
    if (selector) {
        r.protocol = readField(*selector, bytes);
        // An unreadable selector leaves selectorIndex at 0. That never equals the masked pattern,
        // which is at least 1, so isCustom stays false.
        if (selector->readable)
            r.selectorIndex = indexIn(*selector, bytes);
    }
    for (const auto &f : parameters)
        r.parameters.push_back(readField(*f, bytes));
    for (const auto &f : customSlots)
        r.custom.push_back(f ? readField(*f, bytes) : 0.0);
    return r;
}

ProtocolDecoder::Reading ProtocolDecoder::defaults() const
{
    Reading r;
    // The power-up state counts as applied, with no strobe needed.
    r.strobe = true;
    if (selector)
        r.protocol = selector->fallback;
    for (const auto &f : parameters)
        r.parameters.push_back(f->fallback);
    for (const auto &f : customSlots)
        r.custom.push_back(f ? f->fallback : 0.0);
    return r;
}

bool ProtocolDecoder::isCustom(const Reading &r) const
{
    if (custom == NoCustom || !selector || selector->masks.empty())
        return false;
    const size_t bits = selector->masks.size();
    // The pattern is cut to the selector's width: 3 index bits give 7, while 4 or more give 15.
    // The >= 32 test avoids shifting a 32-bit 1 by 32.
    const uint32_t pattern = bits >= 32 ? CustomPattern : CustomPattern & ((uint32_t(1) << bits) - 1);
    return r.selectorIndex == pattern;
}

CustomWaveform::Parameters_t ProtocolDecoder::customRecord(const Reading &r) const
{
    // The value controls carry mV, ms for durations and wait times, and ten
    // times the microseconds for pulse durations.
    auto slot = [&](int i) { return i < int(r.custom.size()) ? r.custom[size_t(i)] : 0.0; };
    CustomWaveform::Parameters_t p;
    // Segment k uses slots 2k (mV) and 2k+1 (ms, times 1000). Pulse j starts at slot 2·segments +
    // 3j, so with 8 segments pulse 1 uses slots 19, 20 and 21. Slots past the end read as 0.
    for (int k = 0; k < segments; ++k)
        p.segments.append({toInt32(slot(2 * k)), toInt32(slot(2 * k + 1) * 1000.0)});
    const int first = 2 * segments;
    for (int j = 0; j < pulses; ++j)
        p.pulses.append({toInt32(slot(first + 3 * j)), toInt32(slot(first + 3 * j + 1) * 1000.0),
                         toInt32(slot(first + 3 * j + 2) / 10.0)});
    return p;
}

Waveform ProtocolDecoder::customWaveform(const Reading &r) const
{
    // The redux table is drawn from its first waveform; the other tables are drawn from the full
    // protocol.
    const auto idx = custom == ReduxCustom ? CustomWaveform::Waveform1
                                           : CustomWaveform::FullProtocol;
    const CustomWaveform::Polyline line =
        CustomWaveform::buildPolyline(customRecord(r), idx);
    Waveform w;
    for (int i = 0; i < line.x.size(); ++i) {
        // Polyline x is in microseconds, hence the 1e-6 to get seconds; y passes across unchanged
        // as mV.
        w.t.push_back(line.x[i] * 1e-6);
        w.mv.push_back(line.y[i]);
    }
    return w;
}
