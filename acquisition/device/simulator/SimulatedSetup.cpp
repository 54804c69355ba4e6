/*
 * Turns configuration writes and description keys into the voltage and per-channel current codes a
 * simulated amplifier samples. The constructor counts the current channels, fixes the code span
 * and finds the current-range choice in the configuration. configure checks description keys and
 * then commits them together. receive turns each written byte array into a Change queued by
 * instant, and schedule queues break-in and seal-loss events. beginInstant applies whatever is
 * due, seeks the protocol player and fills every channel's code through makeCodes, so it must run
 * before voltage() and currentCode() in each instant.
 */
#include "acquisition/device/simulator/SimulatedSetup.h"

#include "acquisition/config/Config.h"
#include "acquisition/config/GuiConfig.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The names isSetupKey accepts besides protocol<n>.
const char *const ModelKeys[] = {"ra", "rm", "cm", "erev", "seal", "cp", "cell", "noise",
                                 "pore", "rectify", "events", "eventms", "depth", "enable"};

// A number, or "inf" where an infinite resistance means no leak.
bool number(const QString &text, double *out, bool infinite = false)
{
    // "inf" is accepted only when the caller allows it, in any case. Other text must parse and be
    // finite, so "nan" fails even though it parses. *out is written even on failure.
    if (infinite && text.compare("inf", Qt::CaseInsensitive) == 0) {
        *out = std::numeric_limits<double>::infinity();
        return true;
    }
    bool ok = false;
    *out = text.toDouble(&ok);
    return ok && std::isfinite(*out);
}

// A unit starting with n means nA (1e3 pA) and one starting with u means µA (1e6 pA); anything
// else counts as pA. For example, max 2 with unit "nA" gives 2000 pA.
double unitToPa(const QString &unit)
{
    if (unit.startsWith('n', Qt::CaseInsensitive))
        return 1e3;
    if (unit.startsWith('u', Qt::CaseInsensitive))
        return 1e6;
    return 1.0;
}

// The current-range choice: each choice sets a value in one byte (the first
// may set nothing); its full scale is the choice's range.
bool rangeChoiceOf(const Config &c, int *byte, quint8 *mask, QMap<int, double> *pa)
{
    const GuiConfig *gui = c.getGuiConfig();
    // With no GUI configuration there is no range choice, and the caller falls back to 200 pA.
    if (!gui)
        return false;
    for (const TabConfig *tab : gui->tabs)
        for (const GroupConfig *g : tab->groups) {
            const auto *radio = dynamic_cast<const RadioGroupConfig *>(g);
            // Only the first radio group marked as a range is used, because the loop returns
            // inside it.
            if (!radio || !radio->isRange)
                continue;
            const int n = std::min<int>(radio->componentCount, int(radio->ranges.size()));
            for (int k = 0; k < n; ++k) {
                const CONF_MASK &m = radio->masks[size_t(k)];
                int value = 0;
                if (m.orMask != 0) {
                    // Every choice that sets bits must set them in one and the same byte, and its
                    // mask must fit in a byte. Otherwise the whole choice is rejected.
                    if (m.orMask > 0xFF || (*byte >= 0 && int(m.orStart) != *byte))
                        return false;
                    *byte = int(m.orStart);
                    value = int(m.orMask);
                }
                *mask |= quint8(value);
                const CurrentRange_t &r = radio->ranges[size_t(k)];
                // A range with no positive max is skipped, and for duplicate values the first
                // range wins.
                if (r.max > 0 && !pa->contains(value))
                    pa->insert(value, double(r.max) * unitToPa(r.unit));
            }
            return !pa->isEmpty();
        }
    return false;
}

// protocol<n>= names the protocol n plays.
QRegularExpressionMatch protocolKey(const QString &key)
{
    // n may be negative: "protocol-1" captures "-1".
    static const QRegularExpression pattern("^protocol(-?[0-9]+)$");
    return pattern.match(key);
}

} // namespace

bool SimulatedSetup::isSetupKey(const QString &key)
{
    if (protocolKey(key).hasMatch())
        return true;
    for (const char *k : ModelKeys)
        if (key == QLatin1String(k))
            return true;
    return false;
}

SimulatedSetup::SimulatedSetup(const Config *config, const SimulatedFrameLayout &layout,
                               SimulatedKind k)
    : kind(k)
{
    // Every layout position except the voltage and no-dither ones carries a current.
    for (int pos = 0; pos < layout.channels; ++pos)
        if (pos != layout.vcPosition && pos != layout.noDitherPosition)
            ++currents;
    cell = ModelCell(currents);
    pore = ModelPore(currents);
    enabled.assign(size_t(currents), 1);
    codes.assign(size_t(currents), 0);

    // The largest unsigned code in channelBytes bytes: 2 bytes give 65535. From 8 bytes up it is
    // capped just under 2^64 so the quint64 conversion fits. lowCode is floored at 0 because codes
    // are unsigned.
    const double codeTop = layout.channelBytes >= 8 ? 1.8e19 : std::ldexp(1.0, 8 * std::max(layout.channelBytes, 0)) - 1;
    lowCode = std::max(0.0, double(layout.minVal));
    highCode = std::min(double(layout.maxVal), codeTop);
    // The device reads code x as x·range/half - range: zero current sits at half the span.
    zeroCodes = (double(layout.maxVal) - double(layout.minVal)) / 2;

    if (config) {
        protocols = std::make_unique<ProtocolDecoder>(*config);
        // A configuration with no selector, no parameters and no custom protocol gives nothing to
        // decode. The decoder is then dropped, and protocol 0 or the amplifier's holding voltage
        // drives the voltage instead.
        if (!protocols->hasSelector() && protocols->parameterCount() == 0
            && protocols->customKind() == ProtocolDecoder::NoCustom)
            protocols.reset();
        ranges = RangeChoice();
        // rangeChoiceOf may have filled byte, mask or pa partly before failing, so the choice is
        // cleared again.
        if (!rangeChoiceOf(*config, &ranges.byte, &ranges.mask, &ranges.pa))
            ranges = RangeChoice();
    }
    double pa = 200.0;
    if (config && !ranges.pa.isEmpty()) {
        const std::vector<unsigned char> base = config->copyBaseBytes();
        // The starting range comes from the base bytes. A key with no entry falls back to the
        // map's first entry, which has the smallest key.
        const int key = ranges.byte >= 0 && ranges.byte < int(base.size()) ? base[size_t(ranges.byte)] & ranges.mask : 0;
        pa = ranges.pa.value(key, ranges.pa.first());
    }
    setRangePa(pa);
    if (protocols)
        player.play(waveformFor(protocols->defaults()), 0);
}

SimulatedSetup::~SimulatedSetup() = default;

bool SimulatedSetup::configure(const QMap<QString, QString> &keys, QString *why)
{
    // Cell and pore parameters, shapes, noise and enable bit are edited as copies and committed
    // only once every key has passed. Keys arrive in QMap's sorted order, so *why names the first
    // failing key in that order. Unknown keys are ignored.
    ModelCell::Parameters c = cell.parameters();
    ModelPore::Parameters p = pore.parameters();
    QMap<int, ProtocolShape> newShapes = shapes;
    double newNoise = noise;
    int newEnable = enableBit;

    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const QString &key = it.key();
        const QString &value = it.value();
        double x = 0;
        auto bad = [&](const QString &what) {
            *why = key + " " + what;
            return false;
        };
        const QRegularExpressionMatch m = protocolKey(key);
        if (m.hasMatch()) {
            ProtocolShape shape;
            QString reason;
            if (!ProtocolShape::parse(value, protocols ? protocols->parameterCount() : 0, &shape, &reason))
                return bad("is <shape>:<argument>,...: " + reason);
            if (shape.kind == ProtocolShape::Custom
                && (!protocols || protocols->customKind() == ProtocolDecoder::NoCustom))
                return bad("plays a custom protocol the configuration does not declare");
            newShapes.insert(m.captured(1).toInt(), shape);
        } else if (key == "ra" || key == "rm" || key == "seal") {
            // ra is in MOhm and must be finite. rm (MOhm) and seal (GOhm) may be inf, meaning no
            // leak.
            if (!number(value, &x, key != "ra") || !(x > 0))
                return bad(key == "ra" ? "is a resistance above 0 in MOhm" : "is a resistance above 0 or inf");
            (key == "ra" ? c.ra : key == "rm" ? c.rm : c.seal) = x * (key == "seal" ? 1e9 : 1e6);
        } else if (key == "cm" || key == "cp") {
            if (!number(value, &x) || x < 0)
                return bad("is a capacitance of 0 or more in pF");
            (key == "cm" ? c.cm : c.cp) = x * 1e-12;
        } else if (key == "erev") {
            if (!number(value, &x))
                return bad("is a voltage in mV");
            c.erev = x * 1e-3;
        } else if (key == "cell") {
            if (value != "whole" && value != "attached")
                return bad("is whole or attached");
            c.wholeCell = value == "whole";
        } else if (key == "noise") {
            if (!number(value, &x) || x < 0)
                return bad("is a current of 0 or more in pA rms");
            newNoise = x;
        } else if (key == "pore") {
            // A pore value replaces the whole conductance list, one entry per comma-separated nS
            // value.
            p.conductance.clear();
            for (const QString &g : value.split(',')) {
                if (!number(g, &x) || x < 0)
                    return bad("is <nS>[,<nS>...], each 0 or more");
                p.conductance << x * 1e-9;
            }
        } else if (key == "rectify") {
            if (!number(value, &x))
                return bad("is a number per V");
            p.rectification = x;
        } else if (key == "events") {
            if (!number(value, &x) || x < 0)
                return bad("is a rate of 0 or more per second");
            p.eventsPerSecond = x;
        } else if (key == "eventms") {
            if (!number(value, &x) || !(x > 0))
                return bad("is a duration above 0 in ms");
            p.eventSeconds = x * 1e-3;
        } else if (key == "depth") {
            const QStringList d = value.split(':');
            double lo = 0, hi = 0;
            // "0.2" gives a fixed depth of 0.2, because the second share defaults to the first.
            // "0.1:0.5" gives a range.
            if (d.size() > 2 || !number(d[0], &lo) || !number(d.value(1, d[0]), &hi) || lo < 0 || hi > 1 || lo > hi)
                return bad("is <share>[:<share>] within 0 to 1");
            p.depthMin = lo;
            p.depthMax = hi;
        } else if (key == "enable") {
            bool ok = false;
            newEnable = value.toInt(&ok);
            // Channel k reads bit enable+k. For example, channel 1 at byte 3, bit 2 is 3×8+2 = 26.
            if (!ok || newEnable < 0 || newEnable > (1 << 20))
                return bad("is the bit of channel 1 (byte x 8 + bit)");
        } else if (key == "vc" && protocols) {
            if (!number(value, &x))
                return bad("is a voltage in mV");
            fixedVoltage = true;
            fixedMv = x;
        }
    }
    shapes = newShapes;
    noise = newNoise;
    enableBit = newEnable;
    cell.setParameters(c);
    pore.setParameters(p);
    // Models restart under the new parameters. setRangePa recomputes noiseCodes from the new
    // noise.
    resetModels();
    setRangePa(rangePa);
    // The fixed voltage comes first, then the decoder's defaults, then protocol 0 without
    // parameters. Each plays from the current instant.
    if (fixedVoltage)
        player.play(Waveform::hold(fixedMv), instant);
    else if (protocols)
        player.play(waveformFor(protocols->defaults()), instant);
    else if (shapes.contains(0) && shapes[0].kind != ProtocolShape::Custom)
        player.play(shapes[0].waveform({}), instant);   // no bytes to read: protocol 0 plays for good
    return true;
}

void SimulatedSetup::setKind(SimulatedKind k)
{
    kind = k;
    resetModels();
}

void SimulatedSetup::resetModels()
{
    cell.reset();
    pore.reset();
}

void SimulatedSetup::setRate(double r, qint64 fromInstant)
{
    // Zero, negative, NaN and infinite rates are ignored.
    if (!(r > 0) || !std::isfinite(r))
        return;
    samplesPerSecond = r;
    cell.setRate(r);
    pore.setRate(r);
    // The protocol starts again at the new pace.
    player.setRate(r);
    player.play(player.waveform(), fromInstant);
}

void SimulatedSetup::seed(quint64 s)
{
    random.reseed(s);
    // The pore draws from random, so it is reset to make the reseeded run repeatable.
    pore.reset();
}

void SimulatedSetup::setRangePa(double pa)
{
    // For example, with zeroCodes 32767.5 and 200 pA, codesPerPa is 163.84, and 0.5 pA of noise
    // becomes about 81.9 codes rms.
    rangePa = pa > 0 && std::isfinite(pa) ? pa : 200.0;
    codesPerPa = zeroCodes / rangePa;
    noiseCodes = noise * codesPerPa;
    zeroCode = quint64(std::clamp(zeroCodes, lowCode, highCode) + 0.5);
}

Waveform SimulatedSetup::waveformFor(const ProtocolDecoder::Reading &r) const
{
    // This needs protocols unless fixedVoltage holds, and each caller in this file checks that
    // first. The order is: fixed voltage, custom reading, declared shape for a whole protocol
    // number, then a hold.
    if (fixedVoltage)
        return Waveform::hold(fixedMv);
    if (protocols->isCustom(r))
        return protocols->customWaveform(r);
    const double n = r.protocol;
    // The bound keeps the int conversion in range. Fractional or huge protocol numbers fall
    // through to the hold.
    if (n == std::floor(n) && std::abs(n) < 1e9) {
        const auto it = shapes.constFind(int(n));
        if (it != shapes.constEnd())
            return it->kind == ProtocolShape::Custom ? protocols->customWaveform(r) : it->waveform(r.parameters);
    }
    // A protocol without a declared shape holds the holding voltage.
    const int h = protocols->holdingParameter();
    // The hold uses the holding parameter when the decoder names one the reading has, and 0 mV
    // otherwise.
    return Waveform::hold(h >= 0 && h < int(r.parameters.size()) ? r.parameters[size_t(h)] : 0.0);
}

void SimulatedSetup::receive(const QByteArray &bytes, qint64 atInstant)
{
    Change c;
    c.instant = atInstant;
    c.rangePa = rangePa;
    if (!ranges.pa.isEmpty()) {
        const int key = ranges.byte >= 0 && ranges.byte < bytes.size() ? quint8(bytes[ranges.byte]) & ranges.mask : 0;
        // A range key with no entry keeps the range in force when the write arrives.
        c.rangePa = ranges.pa.value(key, rangePa);
    }
    c.enabled.assign(size_t(currents), 1);
    if (enableBit >= 0)
        for (int k = 0; k < currents; ++k) {
            const qint64 bit = qint64(enableBit) + k;
            // Bits count from the least significant bit of each byte. A bit past the written bytes
            // disables its channel. With no enable bit set, every channel stays on.
            c.enabled[size_t(k)] = bit / 8 < bytes.size() && ((quint8(bytes[int(bit / 8)]) >> (bit % 8)) & 1);
        }
    if (protocols && !fixedVoltage) {
        const ProtocolDecoder::Reading r = protocols->read(bytes);
        // The protocol changes only when the apply strobe is set. Other writes change just the
        // range and enables.
        if (r.strobe) {
            c.protocol = true;
            c.waveform = waveformFor(r);
        }
    }
    // upper_bound places the change after any others with the same instant, so those are applied
    // in arrival order.
    auto at = std::upper_bound(pending.begin(), pending.end(), c.instant,
                               [](qint64 i, const Change &x) { return i < x.instant; });
    pending.insert(at, std::move(c));
}

void SimulatedSetup::schedule(CellEvent event, int channel, qint64 atInstant, double ohms)
{
    const Event e{atInstant, event, channel, ohms};
    // Events are kept sorted the same way as pending changes.
    auto at = std::upper_bound(events.begin(), events.end(), atInstant,
                               [](qint64 i, const Event &x) { return i < x.instant; });
    events.insert(at, e);
}

void SimulatedSetup::apply(const Change &c)
{
    setRangePa(c.rangePa);
    // The enables are replaced as a whole. A change always carries every channel's flag.
    enabled = c.enabled;
    if (c.protocol)
        player.play(c.waveform, c.instant);
}

void SimulatedSetup::beginInstant(qint64 now, double amplifierHoldMv)
{
    instant = now;
    // Due changes are applied before cell events, and both before seek. That way makeCodes sees
    // this instant's range, enables and voltage.
    while (!pending.empty() && pending.front().instant <= now) {
        apply(pending.front());
        pending.pop_front();
    }
    while (!events.empty() && events.front().instant <= now) {
        const Event &e = events.front();
        if (e.event == CellEvent::BreakIn)
            cell.breakIn(e.channel);
        else
            cell.loseSeal(e.channel, e.ohms);
        events.erase(events.begin());
    }
    // The amplifier's holding voltage drives the voltage only when nothing else does. It is
    // replayed only when it changes, so an unchanged hold does not restart the waveform.
    if (!protocols && !fixedVoltage && !shapes.contains(0) && amplifierHoldMv != holdMv) {
        holdMv = amplifierHoldMv;
        player.play(Waveform::hold(holdMv), now);
    }
    player.seek(now);
    makeCodes();
}

void SimulatedSetup::makeCodes()
{
    const bool patch = kind == SimulatedKind::PatchClamp;
    // A patch-clamp cell takes the whole player, while a pore takes only the present voltage.
    if (patch)
        cell.prepare(player);
    else
        pore.prepare(player.voltage());
    // Locals, so the loop does not reload them after every store.
    quint64 *out = codes.data();
    const char *on = enabled.data();
    const double perPa = codesPerPa, zero = zeroCodes, noisy = noiseCodes, low = lowCode, high = highCode;
    for (int c = 0; c < currents; ++c) {
        if (!on[c]) {
            // Disabled channels read the zero code with no noise and draw no random numbers.
            out[c] = zeroCode;
            continue;
        }
        const double pa = patch ? cell.current(c) : pore.current(c, instant, random);
        // For example, 10 pA × 163.84 + 32767.5 gives 34405.9, which rounds to 34406 after
        // clamping.
        double x = pa * perPa + zero;
        if (noisy > 0)
            x += noisy * random.gaussian();
        x = x < low ? low : (x > high ? high : x);
        out[c] = quint64(x + 0.5);
    }
}
