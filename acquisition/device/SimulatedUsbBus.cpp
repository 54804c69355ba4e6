/*
 * Simulates a USB bus of amplifiers. Each plugged amplifier shows two interfaces, its serial plus
 * A and its serial plus B, and opening one yields a numbered handle that maps to a weak reference
 * to the amplifier and the interface letter. Every public call takes the one mutex, and log and
 * lookup rely on the caller already holding it. Amplifiers arrive through plug, from description
 * text (one amplifier per line, built from a configuration file or an explicit frame layout and
 * then adjusted by key=value settings), or from the sample table in the configuration folder.
 * defaultBus chooses among these once per process.
 */
#include "acquisition/device/SimulatedUsbBus.h"

#include "common/pipeline/BoundedRead.h"
#include "acquisition/config/ConfigFolder.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "acquisition/device/EEProm.h"
#include "acquisition/device/SimulatedSetup.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <cmath>
#include <limits>

SimulatedUsbBus::SimulatedUsbBus(SimulatedClock *clock)
{
    // With no clock given, the bus owns a wall clock, so clk is never null afterwards and every
    // nowNs call below can rely on it.
    if (!clock) {
        ownClock = std::make_unique<WallClock>();
        clock = ownClock.get();
    }
    clk = clock;
}

SimulatedUsbBus::~SimulatedUsbBus() = default;

void SimulatedUsbBus::plug(std::shared_ptr<SimulatedAmplifier> amplifier)
{
    // Null, the same object again, or another amplifier with an equal serial are all ignored
    // without a report, so at most one amplifier per serial is ever listed.
    if (!amplifier)
        return;
    pipelinesync::Locker lock(mutex);
    for (const auto &a : amps)
        if (a == amplifier || a->serial() == amplifier->serial())
            return;
    amps.push_back(std::move(amplifier));
}

bool SimulatedUsbBus::unplug(const QString &baseSerial)
{
    pipelinesync::Locker lock(mutex);
    // Only the first amplifier with the serial is removed; plug keeps serials unique, so there is
    // at most one.
    for (auto it = amps.begin(); it != amps.end(); ++it) {
        if ((*it)->serial() != baseSerial)
            continue;
        // The amplifier keeps sampling. Open handles stay in the table, dead:
        // calls fail until they are closed.
        for (auto h = handles.begin(); h != handles.end(); ++h)
            if (h->amplifier.lock() == *it)
                h->amplifier.reset();
        amps.erase(it);
        return true;
    }
    return false;
}

std::shared_ptr<SimulatedAmplifier> SimulatedUsbBus::amplifier(const QString &baseSerial) const
{
    pipelinesync::Locker lock(mutex);
    for (const auto &a : amps)
        if (a->serial() == baseSerial)
            return a;
    return nullptr;
}

QStringList SimulatedUsbBus::baseSerials() const
{
    pipelinesync::Locker lock(mutex);
    QStringList out;
    for (const auto &a : amps)
        out << a->serial();
    return out;
}

void SimulatedUsbBus::setCallLogging(bool on)
{
    pipelinesync::Locker lock(mutex);
    logging = on;
}

QStringList SimulatedUsbBus::callLog() const
{
    pipelinesync::Locker lock(mutex);
    return calls;
}

void SimulatedUsbBus::clearCallLog()
{
    pipelinesync::Locker lock(mutex);
    calls.clear();
}

void SimulatedUsbBus::log(const QString &line)
{
    // Caller holds the mutex; calls are only collected while setCallLogging(true) is in effect.
    if (logging)
        calls << line;
}

// Shared first step of the per-handle calls, run with the mutex held. An unknown handle gives
// InvalidHandle and an unplugged amplifier gives IoError. Otherwise the amplifier's takeFailure
// may supply a status for this call, and Ok means the caller may act on amp and letter.
UsbLink::Status SimulatedUsbBus::lookup(Handle handle, SimulatedAmplifier::Call call,
                                        std::shared_ptr<SimulatedAmplifier> *amp, QChar *letter)
{
    auto it = handles.constFind(handle);
    if (it == handles.constEnd())
        return InvalidHandle;
    *amp = it->amplifier.lock();
    if (!*amp)
        return IoError;           // unplugged under an open handle
    if (letter)
        *letter = it->letter;
    Status injected;
    if ((*amp)->takeFailure(call, &injected))
        return injected;
    return Ok;
}

UsbLink::Status SimulatedUsbBus::interfaceCount(quint32 *count)
{
    pipelinesync::Locker lock(mutex);
    log("count");
    *count = static_cast<quint32>(amps.size() * 2);
    return Ok;
}

UsbLink::Status SimulatedUsbBus::interfaceSerial(int index, QByteArray *serial)
{
    pipelinesync::Locker lock(mutex);
    log(QString("serial %1").arg(index));
    // Even indexes are interface A and odd ones B: with two amplifiers, index 3 gives the second
    // amplifier's serial followed by "B".
    if (index < 0 || static_cast<size_t>(index) >= amps.size() * 2)
        return NotFound;
    *serial = (amps[static_cast<size_t>(index / 2)]->serial() + (index % 2 ? "B" : "A")).toLatin1();
    return Ok;
}

UsbLink::Status SimulatedUsbBus::openBySerial(const QByteArray &serial, Handle *handle)
{
    pipelinesync::Locker lock(mutex);
    log("open " + QString::fromLatin1(serial));
    for (const auto &a : amps) {
        const QByteArray base = a->serial().toLatin1();
        // The serial must be exactly one base serial plus one character; for a base "S1", "S1A"
        // and "S1B" match and "S1" or "S1AB" do not.
        if (serial.size() != base.size() + 1 || !serial.startsWith(base))
            continue;
        const QChar letter = QLatin1Char(serial.back());
        if (letter != QLatin1Char('A') && letter != QLatin1Char('B'))
            continue;
        Status injected;
        // The injected failure is checked before the AlreadyOpen test, so it is consumed even when
        // the interface is already open.
        if (a->takeFailure(SimulatedAmplifier::Call::Open, &injected))
            return injected;
        for (const auto &h : handles)
            if (h.amplifier.lock() == a && h.letter == letter)
                return AlreadyOpen;
        // Handle numbers only grow, so a closed handle's number is not handed out again while
        // nextHandle does not wrap.
        const Handle h = nextHandle++;
        handles.insert(h, {a, letter});
        // Only opening the amplifier's data interface starts its stream, timed from the bus clock;
        // the other interface carries writes only.
        if (letter == a->dataInterface())
            a->startStream(clk->nowNs());
        *handle = h;
        return Ok;
    }
    return NotFound;
}

UsbLink::Status SimulatedUsbBus::setLatencyTimer(Handle handle, quint8 ms)
{
    pipelinesync::Locker lock(mutex);
    log(QString("latency %1").arg(ms));
    std::shared_ptr<SimulatedAmplifier> a;
    // Nothing is set on the amplifier; the call only validates the handle and lets an injected
    // failure through.
    return lookup(handle, SimulatedAmplifier::Call::Latency, &a, nullptr);
}

UsbLink::Status SimulatedUsbBus::setTransferSizes(Handle handle, quint32 inBytes, quint32 outBytes)
{
    pipelinesync::Locker lock(mutex);
    log(QString("transfer sizes %1 %2").arg(inBytes).arg(outBytes));
    std::shared_ptr<SimulatedAmplifier> a;
    return lookup(handle, SimulatedAmplifier::Call::TransferSizes, &a, nullptr);
}

UsbLink::Status SimulatedUsbBus::purge(Handle handle, quint32 what)
{
    pipelinesync::Locker lock(mutex);
    log(QString("purge %1").arg(what));
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    const Status s = lookup(handle, SimulatedAmplifier::Call::Purge, &a, &letter);
    // Received data is discarded only when the purge flags include PurgeRx and the handle is the
    // data interface; any other purge returns the lookup status and changes nothing.
    if (s == Ok && (what & PurgeRx) && letter == a->dataInterface())
        a->purgeReceived();
    return s;
}

UsbLink::Status SimulatedUsbBus::queueStatus(Handle handle, quint32 *bytes)
{
    pipelinesync::Locker lock(mutex);
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    const Status s = lookup(handle, SimulatedAmplifier::Call::QueueStatus, &a, &letter);
    if (s != Ok)
        return s;
    *bytes = letter == a->dataInterface() ? a->queued(clk->nowNs()) : 0;
    return Ok;
}

// Neither read nor queueStatus is logged, so the call log lists only the other calls.
UsbLink::Status SimulatedUsbBus::read(Handle handle, char *buffer, quint32 toRead, quint32 *got)
{
    pipelinesync::Locker lock(mutex);
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    *got = 0;
    const Status s = lookup(handle, SimulatedAmplifier::Call::Read, &a, &letter);
    if (s != Ok)
        return s;
    // A read on the non-data interface succeeds with zero bytes rather than failing.
    if (letter == a->dataInterface())
        *got = a->take(buffer, toRead);
    return Ok;
}

UsbLink::Status SimulatedUsbBus::write(Handle handle, const char *buffer, quint32 toWrite, quint32 *written)
{
    pipelinesync::Locker lock(mutex);
    log(QString("write %1").arg(toWrite));
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    *written = 0;
    const Status s = lookup(handle, SimulatedAmplifier::Call::Write, &a, &letter);
    if (s != Ok)
        return s;
    // Writes go to the amplifier with their interface letter and time on either interface, and are
    // always reported as fully written.
    a->receiveWrite(letter, QByteArray(buffer, static_cast<int>(toWrite)), clk->nowNs());
    *written = toWrite;
    return Ok;
}

UsbLink::Status SimulatedUsbBus::status(Handle handle, quint32 *rxBytes, quint32 *txBytes, quint32 *events)
{
    pipelinesync::Locker lock(mutex);
    log("status");
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    const Status s = lookup(handle, SimulatedAmplifier::Call::Status, &a, &letter);
    if (s != Ok)
        return s;
    *rxBytes = letter == a->dataInterface() ? a->queued(clk->nowNs()) : 0;
    *txBytes = 0;
    *events = 0;
    return Ok;
}

UsbLink::Status SimulatedUsbBus::close(Handle handle)
{
    pipelinesync::Locker lock(mutex);
    log("close");
    auto it = handles.find(handle);
    if (it == handles.end())
        return InvalidHandle;
    auto a = it->amplifier.lock();
    if (a) {
        Status injected;
        // An injected close failure returns before the erase, so the handle stays open and a later
        // close can succeed.
        if (a->takeFailure(SimulatedAmplifier::Call::Close, &injected))
            return injected;
        if (it->letter == a->dataInterface())
            a->stopStream();
    }
    handles.erase(it);
    return Ok;
}

UsbLink::Status SimulatedUsbBus::readMemoryWord(Handle handle, quint32 address, quint16 *value)
{
    pipelinesync::Locker lock(mutex);
    log(QString("memory %1").arg(address));
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    const Status s = lookup(handle, SimulatedAmplifier::Call::MemoryRead, &a, &letter);
    if (s != Ok)
        return s;
    // Memory words are served only through interface A, whichever interface carries data.
    if (letter != QLatin1Char('A'))
        return NotSupported;
    if (address >= static_cast<quint32>(SimulatedAmplifier::MemoryWords))
        return InvalidArgument;
    *value = a->memory()[address];
    return Ok;
}

// --- amplifier descriptions

namespace {
// "0x" prefixes read as hexadecimal and "0b" as binary, everything else as decimal: "0x1F" gives
// 31 and "0b101" gives 5.
bool toWord(const QString &text, qulonglong *out)
{
    bool ok = false;
    if (text.startsWith("0x") || text.startsWith("0b"))
        *out = text.mid(2).toULongLong(&ok, text[1] == 'x' ? 16 : 2);
    else
        *out = text.toULongLong(&ok, 10);
    return ok;
}

// Finite numbers only: every value goes on into arithmetic.
bool toNumber(const QString &text, double *out)
{
    bool ok = false;
    if (text.startsWith("0x") || text.startsWith("0b")) {
        qulonglong v = 0;
        ok = toWord(text, &v);
        *out = static_cast<double>(v);
    } else {
        *out = text.toDouble(&ok);
    }
    return ok && std::isfinite(*out);
}

bool toFloat(const QString &text, double *out)
{
    // Keeps values that survive the later conversion to float.
    return toNumber(text, out) && std::abs(*out) <= std::numeric_limits<float>::max();
}

bool toInt(const QString &text, int *out)
{
    double d;
    // The value must be a whole number within plus or minus 2147483647: "3.0" gives 3, while "2.5"
    // and -2147483648 are rejected.
    if (!toNumber(text, &d) || d != std::floor(d) || std::abs(d) > 2147483647.0)
        return false;
    *out = static_cast<int>(d);
    return true;
}

bool toPair(const QString &text, int *a, int *b)
{
    // Exactly one colon: "4:255" yields 4 and 255, while "4" or "1:2:3" fail.
    const QStringList p = text.split(':');
    return p.size() == 2 && toInt(p[0], a) && toInt(p[1], b);
}
}

bool SimulatedUsbBus::loadDescription(const QString &path, QString *error)
{
    QByteArray bytes;
    // The size bound turns an oversized file into a "too large" error instead of reading it in.
    const utils::BoundedRead read = utils::readBounded(path, utils::MaxTableFileBytes, &bytes);
    if (read != utils::BoundedRead::Ok) {
        *error = (read == utils::BoundedRead::TooLarge ? "too large: " : "cannot open ") + path;
        return false;
    }
    return loadDescriptionText(QString::fromUtf8(bytes), error);
}

// Each line is built, checked and plugged before the next line is read, so a failure leaves
// earlier lines' amplifiers plugged and stops at the first bad line with its one-based number.
bool SimulatedUsbBus::loadDescriptionText(const QString &text, QString *error)
{
    const QStringList lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        const int hash = line.indexOf('#');
        // A '#' starts a comment to the end of the line; lines that are empty after this are
        // skipped.
        if (hash >= 0)
            line.truncate(hash);
        const QStringList words = line.simplified().split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        auto fail = [&](const QString &why) {
            *error = QString("line %1: %2").arg(n + 1).arg(why);
            return false;
        };
        const QString serial = words[0];
        QMap<QString, QString> kv;
        for (int i = 1; i < words.size(); ++i) {
            const int eq = words[i].indexOf('=');
            // A word with no '=' (index -1) or with an empty key (index 0) is rejected. Keys are
            // lowercased and values keep their case; a repeated key keeps its last value.
            if (eq <= 0)
                return fail("expected key=value: " + words[i]);
            kv.insert(words[i].left(eq).toLower(), words[i].mid(eq + 1));
        }

        std::shared_ptr<SimulatedAmplifier> amp;
        if (kv.contains("config") && kv.contains("layout"))
            return fail("config= and layout= exclude each other");
        if (kv.contains("config")) {
            QString path = kv.value("config");
            if (QDir::isRelativePath(path))
                path = utils::getConfigDir() + path;
            QString why;
            amp = amplifierForConfiguration(serial, path, &why);
            if (!amp)
                return fail(why);
        } else if (kv.contains("layout")) {
            SimulatedAmplifier::Layout layout;
            const QStringList f = kv.value("layout").split(',');
            // Seven fields reach syncEvery and eleven reach vcScale. Fields not given keep the
            // Layout defaults.
            if (f.size() != 7 && f.size() != 11 && f.size() != 12)
                return fail("layout needs 7, 11 or 12 numbers");
            // Every field must fit the record it goes to; the sync word keeps its low 32 bits.
            int *const ints[] = {&layout.channels, &layout.channelBytes, &layout.minVal, &layout.maxVal,
                                 &layout.syncBytes, nullptr, &layout.syncEvery, &layout.vcPosition,
                                 &layout.vcLow, &layout.vcHigh, nullptr, &layout.noDitherPosition};
            for (int i = 0; i < f.size(); ++i) {
                bool ok = true;
                // Field 5 is the sync word and field 10 the float scale, which is why ints has
                // null entries at those places.
                if (i == 5) {
                    qulonglong word = 0;
                    ok = toWord(f[i], &word);
                    layout.syncWord = static_cast<quint32>(word & 0xFFFFFFFFull);
                } else if (i == 10) {
                    double scale = 0;
                    ok = toNumber(f[i], &scale) && std::abs(scale) <= std::numeric_limits<float>::max();
                    layout.vcScale = static_cast<float>(scale);
                } else {
                    ok = toInt(f[i], ints[i]);
                }
                if (!ok)
                    return fail("bad number in layout: " + f[i]);
            }
            // Checked after all fields are read, since decodability depends on their combination.
            if (!layout.decodable())
                return fail("the frame layout cannot be decoded");
            amp = std::make_shared<SimulatedAmplifier>(serial, layout);
        } else {
            return fail("no config= or layout=");
        }

        if (kv.contains("rate")) {
            double rate;
            // Every rate, including the ones in rates= below, must pass isUsableRate; the message
            // states the bounds it is meant to enforce.
            if (!toNumber(kv.value("rate"), &rate) || !SimulatedAmplifier::isUsableRate(rate))
                return fail("rate must be above 0 and at most 100 MHz");
            amp->setRate(rate);
        }
        if (kv.contains("kind")) {
            const QString kindText = kv.value("kind").toLower();
            if (kindText != "patch" && kindText != "nanopore")
                return fail("kind is patch or nanopore");
            amp->setKind(kindText == "nanopore" ? SimulatedAmplifier::Kind::Nanopore
                                                : SimulatedAmplifier::Kind::PatchClamp);
        }
        if (kv.contains("interface")) {
            const QString l = kv.value("interface").toUpper();
            if (l != "A" && l != "B")
                return fail("interface is A or B");
            // The value is already uppercased, so "b" selects interface B.
            amp->setDataInterface(l[0]);
        }

        int version = 0, subversion = 0, firmware = 0;
        if ((kv.contains("version") && !toInt(kv.value("version"), &version))
            || (kv.contains("subversion") && !toInt(kv.value("subversion"), &subversion))
            || (kv.contains("firmware") && !toInt(kv.value("firmware"), &firmware)))
            return fail("bad version, subversion or firmware");
        // Missing identity fields stay 0.
        amp->setIdentity(version, subversion, firmware);

        double gain = 1.0, offset = 0.0;
        if ((kv.contains("gain") && !toFloat(kv.value("gain"), &gain))
            || (kv.contains("offset") && !toFloat(kv.value("offset"), &offset)))
            return fail("bad gain or offset");
        // One gain and offset fill all sixteen calibration pairs (4 channels × 2 × 2); without
        // them each pair is gain 1 and offset 0.
        for (int c = 0; c < 4; ++c)
            for (int g = 0; g < 2; ++g)
                for (int k = 0; k < 2; ++k)
                    amp->setCalibrationPair(c, g, k, float(gain), float(offset));
        // Channel 0 defaults to -10.0 and the rest to 0. A list shorter than four replaces only
        // the leading channels.
        QVector<double> vco{-10.0, 0.0, 0.0, 0.0};
        if (kv.contains("vcoffsets")) {
            const QStringList f = kv.value("vcoffsets").split(',');
            if (f.size() > 4)
                return fail("at most 4 vcoffsets");
            for (int c = 0; c < f.size(); ++c)
                if (!toNumber(f[c], &vco[c]) || std::abs(vco[c]) > 327.0)
                    return fail("bad vcoffsets");
        }
        for (int c = 0; c < 4; ++c)
            amp->setVoltageOffsetHundredths(c, static_cast<qint16>(std::lround(vco[c] * 100.0)));

        // Either key requires both. With only rates, the empty ratebyte value fails toPair; with
        // only ratebyte, the empty rate table fails below. Repeated rate values keep their last
        // Hz.
        if (kv.contains("ratebyte") || kv.contains("rates")) {
            SimulatedAmplifier::RateRule r;
            int mask;
            if (!toPair(kv.value("ratebyte"), &r.byte, &mask) || r.byte < 0 || mask < 0 || mask > 255)
                return fail("ratebyte is <byte>:<mask>");
            r.mask = static_cast<quint8>(mask);
            for (const QString &e : kv.value("rates").split(',', Qt::SkipEmptyParts)) {
                const QStringList p = e.split(':');
                int key;
                double hz;
                if (p.size() != 2 || !toInt(p[0], &key) || !toNumber(p[1], &hz) || !SimulatedAmplifier::isUsableRate(hz))
                    return fail("rates is <value>:<Hz>,...");
                r.rates.insert(key, hz);
            }
            if (r.rates.isEmpty())
                return fail("ratebyte needs rates");
            amp->setRateRule(r);
        }
        if (kv.contains("vc")) {
            double mv;
            if (!toNumber(kv.value("vc"), &mv))
                return fail("bad vc");
            // The empty rule is installed before the constant voltage, and vhold, which is handled
            // next, replaces it when both keys are present.
            amp->setVoltageRule(SimulatedAmplifier::VoltageRule());
            amp->setConstantVoltage(mv);
        }
        if (kv.contains("vhold")) {
            const QStringList p = kv.value("vhold").split(':');
            SimulatedAmplifier::VoltageRule r;
            if (p.size() != 4 || !toInt(p[0], &r.firstBit) || !toInt(p[1], &r.bits) || !toNumber(p[3], &r.mvPerStep))
                return fail("vhold is <first bit>:<bits>:<offset|signabs|twos>:<mV per step>");
            const QString enc = p[2].toLower();
            if (enc == "offset")
                r.encoding = SimulatedAmplifier::VoltageRule::OffsetBinary;
            else if (enc == "signabs")
                r.encoding = SimulatedAmplifier::VoltageRule::SignMagnitude;
            else if (enc == "twos")
                r.encoding = SimulatedAmplifier::VoltageRule::TwosComplement;
            else
                return fail("vhold encoding is offset, signabs or twos");
            // Range checking of first bit and bit count is left to isSet, after the encoding is
            // known.
            if (!r.isSet())
                return fail("vhold field out of range");
            amp->setVoltageRule(r);
        }
        if (kv.contains("chunk")) {
            int lo, hi;
            // Chunk sizes need 1 <= min <= max, for example "chunk=16:64".
            if (!toPair(kv.value("chunk"), &lo, &hi) || lo < 1 || hi < lo)
                return fail("chunk is <min>:<max>");
            amp->setChunking(lo, hi);
        }
        QString setupWhy;
        // The whole key map goes to the amplifier, so keys not handled above can still configure
        // its setup; an error there rejects the line.
        if (!amp->configureSetup(kv, &setupWhy))
            return fail(setupWhy);
        plug(amp);
    }
    return true;
}

namespace {
// Bit index of a mask that sets exactly one bit, else -1.
int singleBit(const CONF_MASK &m)
{
    // Only a pure OR of exactly one bit qualifies: orMask must be nonzero and a power of two (x &
    // (x-1) is zero), and andMask must clear nothing.
    if (m.orMask == 0 || (m.orMask & (m.orMask - 1)) != 0 || m.andMask != ~uint64_t(0))
        return -1;
    int b = 0;
    while (!((m.orMask >> b) & 1u))
        ++b;
    // Bit numbers count across bytes from orStart: orStart 2 with orMask 0x10 gives 2 * 8 + 4 =
    // 20.
    return static_cast<int>(m.orStart) * 8 + b;
}

bool isEmptyMask(const CONF_MASK &m)
{
    // A mask that neither sets nor clears any bit; a rate choice with this mask stands for value
    // 0.
    return m.orMask == 0 && m.andMask == ~uint64_t(0);
}

// Groups of the settings tabs, then of the voltage-protocol tab.
QList<GroupConfig *> allGroups(const Config &c)
{
    QList<GroupConfig *> out;
    // A null settings or trial configuration is skipped.
    for (const GuiConfig *gui : {static_cast<const GuiConfig *>(c.getGuiConfig()),
                                 static_cast<const GuiConfig *>(c.getTrialConfig())})
        if (gui)
            for (const TabConfig *t : gui->tabs)
                out += t->groups;
    return out;
}

// The sampling-rate group (the radio group with fast-mode flags): each choice
// sets a value in one byte; the configuration's rates follow the choices.
SimulatedAmplifier::RateRule rateRuleOf(const Config &c)
{
    // An empty rule is returned when there is no such group, no sampling rates, or when the
    // choices cannot be told apart by one byte.
    SimulatedAmplifier::RateRule rule;
    const QList<GroupConfig *> groups = allGroups(c);
    const GroupConfig *rates = nullptr;
    // Only the first radio group with fast flags given is used.
    for (const GroupConfig *g : groups)
        if (g->getType() == "radio" && g->fastFlags != GroupConfig::FlagsNotGiven) {
            rates = g;
            break;
        }
    if (!rates || c.samplingRates.isEmpty())
        return rule;
    int byte = -1;
    quint8 mask = 0;
    QMap<int, double> table;
    // Only as many choices are read as the group, the rate list and the mask array all provide.
    const int n = std::min<int>(rates->componentCount, std::min<int>(c.samplingRates.size(), GroupConfig::MaskCount));
    for (int k = 0; k < n; ++k) {
        const CONF_MASK &m = rates->masks[static_cast<size_t>(k)];
        int value = 0;
        if (!isEmptyMask(m)) {
            // Each non-empty choice must be a pure OR inside one byte, and all of them must share
            // the same byte.
            if (m.andMask != ~uint64_t(0) || m.orMask > 0xFF || (byte >= 0 && int(m.orStart) != byte))
                return SimulatedAmplifier::RateRule();
            byte = static_cast<int>(m.orStart);
            value = static_cast<int>(m.orMask);
        }
        mask |= static_cast<quint8>(value);
        // Two choices with the same value could not be told apart, so the whole rule is dropped.
        // For example, masks empty, 0x01 and 0x02 at byte 5 with rates 10000, 20000 and 50000 give
        // byte 5, mask 0x03 and the table {0: 10000, 1: 20000, 2: 50000}.
        if (table.contains(value))
            return SimulatedAmplifier::RateRule();
        table.insert(value, c.samplingRates[k]);
    }
    // When every choice had an empty mask there is no byte to read, so the rule stays empty.
    if (byte < 0)
        return rule;
    rule.byte = byte;
    rule.mask = mask;
    rule.rates = table;
    // Choices whose bit is set in the inhibition flags ignore oversampling.
    for (int k = 0; k < n && k < 32; ++k)
        if (rates->oversamplingInhibition != GroupConfig::FlagsNotGiven && ((rates->oversamplingInhibition >> k) & 1u)) {
            const CONF_MASK &m = rates->masks[static_cast<size_t>(k)];
            rule.inhibitedKeys << (isEmptyMask(m) ? 0 : static_cast<int>(m.orMask));
        }
    // Oversampling items come from every group, not only the rate group. Each needs a valid
    // component whose mask is a nonzero pure OR within one byte, and a positive factor; other
    // items are skipped.
    for (const GroupConfig *g : groups)
        for (const GcfOversamplingItem_t &o : g->oversamplingItems) {
            if (o.component < 0 || o.component >= GroupConfig::MaskCount)
                continue;
            const CONF_MASK &m = g->masks[static_cast<size_t>(o.component)];
            if (m.andMask != ~uint64_t(0) || m.orMask == 0 || m.orMask > 0xFF || o.factor <= 0)
                continue;
            rule.oversampling << SimulatedAmplifier::RateRule::Oversampling{static_cast<int>(m.orStart),
                                                                            static_cast<quint8>(m.orMask), o.factor};
        }
    return rule;
}

// The holding-voltage group (the value group marked as the applied voltage):
// one mask per bit, the bits consecutive.
SimulatedAmplifier::VoltageRule voltageRuleOf(const Config &c)
{
    // Only the first value group marked isVc is considered; whether it yields a rule or an empty
    // one, no later group is tried.
    for (const GroupConfig *g : allGroups(c)) {
        if (g->getType() != "value" || !g->isVc)
            continue;
        const auto *v = static_cast<const ValueGroupConfig *>(g);
        // The !(step > 0) form also rejects a NaN step.
        if (v->numBits < 1 || v->numBits > 32 || !(v->step > 0))
            return {};
        const int first = singleBit(v->masks[0]);
        if (first < 0)
            return {};
        // Bit i must sit exactly i places above the first, so the field is one contiguous run of
        // bits.
        for (int i = 1; i < v->numBits; ++i)
            if (singleBit(v->masks[static_cast<size_t>(i)]) != first + i)
                return {};
        SimulatedAmplifier::VoltageRule r;
        r.firstBit = first;
        r.bits = v->numBits;
        if (c.vholdSignAbs) {
            if (v->minMultiplier != v->maxMultiplier)
                return {};               // a decade field: not read back
            // needed is the bit count for the magnitude. With min -100, max 100 and step 1: steps
            // = 100, trunc(101), log2 is about 6.66, so needed = 7. A sign bit is assumed when min
            // is negative or numBits exceeds needed; with min 0, max 100 and 7 bits there is none,
            // and the rule stays empty.
            const double steps = std::max(std::abs(double(v->min)), std::abs(double(v->max))) / double(v->step);
            const int needed = static_cast<int>(std::ceil(std::log2(std::trunc(steps + 1))));
            const bool signBit = v->min < 0 || v->numBits > needed;
            if (!signBit)
                return {};
            r.encoding = SimulatedAmplifier::VoltageRule::SignMagnitude;
            // The value is read back at the minimum multiplier, which equals the maximum here.
            r.mvPerStep = double(v->step) * v->minMultiplier;
        } else {
            r.encoding = SimulatedAmplifier::VoltageRule::OffsetBinary;
            r.mvPerStep = double(v->step);
            // zeroAt is the raw value meaning 0 mV. With min -200 and step 2 it is 100; a positive
            // min gives a negative zeroAt and so no rule.
            r.zeroAt = std::llround(-double(v->min) / double(v->step));
            if (r.zeroAt < 0)
                return {};
        }
        return r;
    }
    return {};
}
}

std::shared_ptr<SimulatedAmplifier> SimulatedUsbBus::amplifierForConfiguration(const QString &serial,
                                                                               const QString &path, QString *why)
{
    ConfigParser parser(path);
    std::unique_ptr<Config> c(parser.parse());
    // The configuration must parse with status "SUCCESS"; any other status text is returned as the
    // reason.
    if (c->status != QLatin1String("SUCCESS")) {
        *why = path + ": " + c->status;
        return nullptr;
    }
    const SimulatedAmplifier::Layout layout = SimulatedAmplifier::Layout::fromProtocol(c->protocols[0]);
    // The frame layout comes from the first protocol, which must have id 0 and be decodable.
    if (c->protocols[0].id != 0 || !layout.decodable()) {
        *why = path + ": the frame layout cannot be decoded";
        return nullptr;
    }
    const bool nanopore = c->header.contains("nanopore", Qt::CaseInsensitive);
    // The first configured sampling rate is the starting rate; 10000 is used when there are none
    // or the first one is not positive.
    const double firstRate = c->samplingRates.isEmpty() ? 10000.0 : c->samplingRates.first();
    auto amp = std::make_shared<SimulatedAmplifier>(
        serial, layout, firstRate > 0 ? firstRate : 10000.0,
        nanopore ? SimulatedAmplifier::Kind::Nanopore : SimulatedAmplifier::Kind::PatchClamp);
    // Driver interface 0 makes A the data interface; any other value makes it B.
    amp->setDataInterface(c->getDriver().ftdiInterface == 0 ? QLatin1Char('A') : QLatin1Char('B'));
    amp->setRateRule(rateRuleOf(*c));
    amp->setVoltageRule(voltageRuleOf(*c));
    amp->attachSetup(std::make_shared<SimulatedSetup>(c.get(), layout, amp->kind()));
    const std::vector<unsigned char> base = c->copyBaseBytes();
    // The configuration's base bytes are applied as though they had been written to the amplifier,
    // so it starts in the configured state.
    amp->applyConfigurationBytes(QByteArray(reinterpret_cast<const char *>(base.data()), static_cast<int>(base.size())));
    // Memory: gain 1, offset 0, and the placeholder voltage offsets.
    for (int ch = 0; ch < 4; ++ch)
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 2; ++k)
                amp->setCalibrationPair(ch, g, k, 1.0f, 0.0f);
    // Channel 0 gets -1000 hundredths, which matches the -10.0 default of vcoffsets in the
    // description text.
    amp->setVoltageOffsetHundredths(0, -1000);
    return amp;
}

SimulatedUsbBus &SimulatedUsbBus::defaultBus()
{
    // Built once, on first use, by a thread-safe static initialiser. The bus is never deleted, so
    // it stays valid for the whole process.
    static SimulatedUsbBus *bus = [] {
        auto *b = new SimulatedUsbBus;
        // Priority is the environment variable, then the sample description file in the
        // configuration folder, then the sample amplifier table.
        QString path = qEnvironmentVariable(DescriptionVariable);
        if (path.isEmpty() && QFile::exists(utils::getConfigDir() + SampleDescription))
            path = utils::getConfigDir() + SampleDescription;
        QString error;
        if (!path.isEmpty()) {
            // A failing description is reported, and the bus keeps the amplifiers from the lines
            // that loaded before the failure.
            if (!b->loadDescription(path, &error))
                qCritical().noquote() << "Simulated amplifiers:" << error;
        } else {
            b->plugSampleAmplifiers();
        }
        return b;
    }();
    return *bus;
}

void SimulatedUsbBus::plugSampleAmplifiers()
{
    const QString dir = utils::getConfigDir();
    QByteArray bytes;
    if (utils::readBounded(dir + "configs.csv", utils::MaxTableFileBytes, &bytes) != utils::BoundedRead::Ok)
        return;
    // Everything from the first NUL byte onward is dropped before the bytes are read as Latin-1
    // text.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // The name-sorted list of .csv files in the folder; the first matching file supplies a
    // calibrated serial below.
    const QStringList calibrated = QDir(dir).entryList({"*.csv"}, QDir::Files, QDir::Name);
    const QString family{QLatin1Char(utils::serialFamilyLetter)};
    QStringList done;
    for (QString line : QString::fromLatin1(bytes).split('\n', Qt::SkipEmptyParts)) {
        line.remove('\r');
        line.remove(' ');
        const QStringList f = line.split(',');
        // Rows need at least four fields and a configuration name in the fourth. Each
        // configuration is built at most once, and rows marked notfound are skipped.
        if (f.size() < 4 || f[3].isEmpty() || done.contains(f[3]) || f[0].compare("notfound", Qt::CaseInsensitive) == 0)
            continue;
        // A row keyed by version gives the memory's identity; one keyed by a
        // serial prefix gives the serial and an empty identity.
        bool numeric = false;
        const int subversion = f[1].toInt(&numeric);
        QString model;
        int version = 0, firmware = 0;
        if (numeric) {
            bool isCode = false;
            // An integer first field is taken as the version code; otherwise it must be the start
            // of a known device version's name (codes 0 to 9 and 254 are tried in order), or the
            // row is skipped.
            version = f[0].toInt(&isCode);
            if (!isCode) {
                version = -1;
                for (int v : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 254})
                    if (!f[0].isEmpty()
                        && utils::DeviceVersionToString(DviDeviceVersion_t(v)).startsWith(f[0], Qt::CaseInsensitive)) {
                        version = v;
                        break;
                    }
                if (version < 0)
                    continue;
            }
            model = utils::DeviceVersionToString(DviDeviceVersion_t(version));
            firmware = f[2].toInt();
        } else {
            // The first field must start with the family letter and have at least one more
            // character. The model is the next character uppercased plus the rest lowercased, so
            // the family letter followed by "aBC" gives "Abc".
            if (!f[0].startsWith(family, Qt::CaseInsensitive) || f[0].size() < 2)
                continue;
            model = f[0].mid(1, 1).toUpper() + f[0].mid(2).toLower();
        }
        if (!EEProm::isSafeSerial(model))
            continue;
        // The default serial ends in 0001. A file named family + model + digits + ".csv" replaces
        // it with the file's name minus ".csv".
        QString serial = family + model + "0001";
        const QRegularExpression own("^" + QRegularExpression::escape(family + model) + "[0-9]+\\.csv$");
        for (const QString &file : calibrated)
            if (own.match(file).hasMatch()) {
                serial = file.chopped(4);
                break;
            }
        const QString path = utils::fileInConfigFolder(dir, f[3]);
        // Rows whose configuration file cannot be located in the folder are skipped without a
        // message.
        if (path.isEmpty())
            continue;
        QString why;
        auto amp = amplifierForConfiguration(serial, path, &why);
        if (!amp) {
            qCritical().noquote() << "Simulated amplifier not made:" << why;
            continue;
        }
        // Only version-keyed rows set the memory identity; serial-keyed rows keep the empty one.
        if (numeric)
            amp->setIdentity(version, subversion, firmware);
        // The configuration is marked done only after its amplifier was made, so a later row
        // naming the same file is tried only if this one failed. plug still drops a repeated
        // serial.
        done << f[3];
        plug(amp);
    }
}
