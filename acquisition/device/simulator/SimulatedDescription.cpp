/*
 * Reads a text description of simulated amplifiers, one amplifier per line, and builds a
 * SimulatedAmplifier for each line. readDescription strips comments and splits each line into
 * words. The first word is the serial, and the rest become key=value pairs, each key checked as
 * known and unique. makeAmplifier builds the base amplifier from config= or from layout=. The
 * Steps table then applies the remaining keys in a fixed order. Most steps do nothing when their
 * key is absent, but identity, calibration and voltageOffsets always write their defaults. The
 * first failure stops the read with a line-numbered reason.
 */
#include "acquisition/device/simulator/SimulatedDescription.h"

#include "acquisition/config/ConfigFolder.h"
#include "acquisition/config/Converters.h"
#include "acquisition/device/DeviceDetector.h"
#include "acquisition/device/simulator/SimulatedAmplifierFactory.h"
#include "acquisition/device/simulator/SimulatedSetup.h"

#include <QDir>
#include <QMap>
#include <QStringList>
#include <QVector>
#include <cmath>
#include <limits>

namespace {

using Keys = QMap<QString, QString>;
using Amp = SimulatedAmplifier;

// The keys of the amplifier itself; the set-up's are SimulatedSetup's.
const char *const AmplifierKeys[] = {"config", "layout",   "version", "subversion", "firmware", "kind",
                                     "rate",   "clock",    "ratebyte", "rates",     "vhold",    "vc",
                                     "interface", "chunk", "gain",    "offset",     "vcoffsets"};

bool isKnownKey(const QString &key)
{
    // The keys arrive lowercased, so they match the lowercase names in the table.
    for (const char *k : AmplifierKeys)
        if (key == QLatin1String(k))
            return true;
    return SimulatedSetup::isSetupKey(key);
}

// Numbers through the configuration's converters: words in decimal, "0x" or
// "0b"; reals finite only, as every value goes on into arithmetic.
bool toWord(const QString &text, qulonglong *out)
{
    // A conversion failure reaches this function as a ConversionException and is turned into
    // false.
    try {
        *out = utils::stringToULong(text);
        return true;
    } catch (const utils::ConversionException &) {
        return false;
    }
}

bool toNumber(const QString &text, double *out)
{
    // Prefixed text goes through the word parser, so "0x10" yields 16.0. The prefix test is
    // case-sensitive.
    if (text.startsWith("0x") || text.startsWith("0b")) {
        qulonglong v = 0;
        const bool ok = toWord(text, &v);
        *out = static_cast<double>(v);
        return ok;
    }
    try {
        *out = utils::stringToDouble(text);
        return true;
    } catch (const utils::ConversionException &) {
        return false;
    }
}

bool toInt(const QString &text, int *out)
{
    double d;
    // Fractions and values beyond the int magnitude are rejected. For example, "3.5" fails and
    // "0x10" gives 16; -2147483648 also fails because its magnitude exceeds the bound.
    if (!toNumber(text, &d) || d != std::floor(d) || std::abs(d) > 2147483647.0)
        return false;
    *out = static_cast<int>(d);
    return true;
}

bool toPair(const QString &text, int *a, int *b)
{
    // The text must contain exactly one colon, so "1:2:3" fails.
    const QStringList p = text.split(':');
    return p.size() == 2 && toInt(p[0], a) && toInt(p[1], b);
}

// Setting the reason and returning false lets each step end with a single return refuse(...).
bool refuse(QString *why, const QString &reason)
{
    *why = reason;
    return false;
}

// A value the on-board memory field it goes to cannot hold.
bool beyondField(QString *why, const QString &key, const QString &value, const QString &lowest,
                 const QString &highest)
{
    return refuse(why, QString("%1=%2 does not fit its memory field (%3 to %4)").arg(key, value, lowest, highest));
}

// --- the frame: config= or layout=

std::shared_ptr<Amp> fromConfiguration(const QString &serial, const QString &value, QString *why)
{
    QString path = value;
    // A relative name is joined directly to the configuration folder's path.
    if (QDir::isRelativePath(path))
        path = utils::getConfigDir() + path;
    return simulated::amplifierForConfiguration(serial, path, why);
}

std::shared_ptr<Amp> fromLayout(const QString &serial, const QString &value, QString *why)
{
    Amp::Layout layout;
    const QStringList f = value.split(',');
    // Seven fields give the frame only; eleven add the voltage channel, its bounds and its scale;
    // twelve add the no-dither position.
    if (f.size() != 7 && f.size() != 11 && f.size() != 12) {
        *why = "layout needs 7, 11 or 12 numbers";
        return nullptr;
    }
    // Every field must fit the record it goes to; the sync word keeps its low 32 bits.
    int *const ints[] = {&layout.channels, &layout.channelBytes, &layout.minVal, &layout.maxVal,
                         &layout.syncBytes, nullptr, &layout.syncEvery, &layout.vcPosition,
                         &layout.vcLow, &layout.vcHigh, nullptr, &layout.noDitherPosition};
    // ints is indexed by field position. Positions 5 (the sync word) and 10 (the scale) are null
    // and have their own branches.
    for (int i = 0; i < f.size(); ++i) {
        bool ok = true;
        if (i == 5) {
            qulonglong word = 0;
            ok = toWord(f[i], &word);
            // For example, 0x1234567890 keeps 0x34567890.
            layout.syncWord = static_cast<quint32>(word & 0xFFFFFFFFull);
        } else if (i == 10) {
            double scale = 0;
            // The bound keeps the narrowing to float in range.
            ok = toNumber(f[i], &scale) && std::abs(scale) <= std::numeric_limits<float>::max();
            layout.vcScale = static_cast<float>(scale);
        } else {
            ok = toInt(f[i], ints[i]);
        }
        if (!ok) {
            *why = "bad number in layout: " + f[i];
            return nullptr;
        }
    }
    // The reason names the offending field the way layout= names it.
    const QString undecodable = layout.undecodableReason();
    if (!undecodable.isEmpty()) {
        *why = "the frame layout cannot be decoded: " + undecodable;
        return nullptr;
    }
    return std::make_shared<Amp>(serial, layout);
}

std::shared_ptr<Amp> makeAmplifier(const QString &serial, const Keys &kv, QString *why)
{
    // Giving both keys is an error; neither one takes precedence.
    if (kv.contains("config") && kv.contains("layout")) {
        *why = "config= and layout= exclude each other";
        return nullptr;
    }
    if (kv.contains("config"))
        return fromConfiguration(serial, kv.value("config"), why);
    if (kv.contains("layout"))
        return fromLayout(serial, kv.value("layout"), why);
    *why = "no config= or layout=";
    return nullptr;
}

// --- the keys that shape the amplifier made, each on its own, in this order

bool rate(const Keys &kv, Amp &amp, QString *why)
{
    if (!kv.contains("rate"))
        return true;
    double hz;
    if (!toNumber(kv.value("rate"), &hz) || !Amp::isUsableRate(hz))
        return refuse(why, "rate must be above 0 and at most 100 MHz");
    amp.setRate(hz);
    return true;
}

bool sampleClock(const Keys &kv, Amp &amp, QString *why)
{
    if (!kv.contains("clock"))
        return true;
    double ppm;
    if (!toNumber(kv.value("clock"), &ppm) || !Amp::isUsableClockPpm(ppm))
        return refuse(why, QString("clock is the sample clock's offset in ppm, at most %1 either way")
                               .arg(Amp::MaxClockPpm));
    amp.setClockPpm(ppm);
    return true;
}

bool kind(const Keys &kv, Amp &amp, QString *why)
{
    if (!kv.contains("kind"))
        return true;
    // Values are matched regardless of case, so "Nanopore" is accepted.
    const QString text = kv.value("kind").toLower();
    if (text != "patch" && text != "nanopore")
        return refuse(why, "kind is patch or nanopore");
    amp.setKind(text == "nanopore" ? Amp::Kind::Nanopore : Amp::Kind::PatchClamp);
    return true;
}

bool dataInterface(const Keys &kv, Amp &amp, QString *why)
{
    if (!kv.contains("interface"))
        return true;
    const QString l = kv.value("interface").toUpper();
    if (l != "A" && l != "B")
        return refuse(why, "interface is A or B");
    // l is exactly "A" or "B" at this point, so its first character is the whole value.
    amp.setDataInterface(l[0]);
    return true;
}

// The row of the configuration folder's device table the program chooses the
// amplifier by, as its detector looks it up: an amplifier no row names would
// be listed as undefined, or not at all. Without a table there is nothing to
// check (the program says so itself).
bool listed(const Amp &amp, int version, int subversion, int firmware, QString *why)
{
    const QString dir = utils::getConfigDir();
    QString found;
    QString row;
    // An amplifier without an identity is looked up by its serial under the unidentified
    // subversion name.
    if (DeviceDetector::carriesNoIdentity(version, subversion, unsigned(firmware))) {
        found = utils::lookUpConfig(amp.serial(), DeviceDetector::UnidentifiedSubversionName);
        row = QString("serial %1, subversion %2 (without version=, subversion= and firmware= it goes by its serial)")
                  .arg(amp.serial(), DeviceDetector::UnidentifiedSubversionName);
    } else {
        found = utils::lookUpConfig(DviDeviceVersion_t(version), DviDeviceSubversion_t(subversion), firmware);
        row = QString("version %1 (%2), subversion %3, firmware %4")
                  .arg(version)
                  .arg(utils::DeviceVersionToString(DviDeviceVersion_t(version)))
                  .arg(subversion)
                  .arg(firmware);
    }
    // A lookup that returns the folder itself counts as finding no row.
    if (found != dir)
        return true;
    return refuse(why, QString("no row for %1 in %2").arg(row, dir + utils::deviceTableName));
}

// version=, subversion=, firmware=: the memory's identity, 0 when not given.
bool identity(const Keys &kv, Amp &amp, QString *why)
{
    // Fields that are not given stay 0, and the table check below still runs with those zeros.
    int version = 0, subversion = 0, firmware = 0;
    const struct {
        const char *key;
        int highest;
        int *out;
    } fields[] = {{"version", Amp::MaxVersion, &version},
                  {"subversion", Amp::MaxSubversion, &subversion},
                  {"firmware", Amp::MaxFirmware, &firmware}};
    for (const auto &f : fields) {
        if (!kv.contains(f.key))
            continue;
        const QString text = kv.value(f.key);
        double x;
        // Fractional values fail here; the range check against each field's maximum follows.
        if (!toNumber(text, &x) || x != std::floor(x))
            return refuse(why, "bad version, subversion or firmware");
        if (x < 0 || x > f.highest)
            return beyondField(why, f.key, text, "0", QString::number(f.highest));
        *f.out = static_cast<int>(x);
    }
    if (!listed(amp, version, subversion, firmware, why))
        return false;
    // The identity is written only after a table row is found for it.
    amp.setIdentity(version, subversion, firmware);
    return true;
}

// gain=, offset=: every calibration pair of the memory (floats), 1 and 0 when not given.
bool calibration(const Keys &kv, Amp &amp, QString *why)
{
    double gain = 1.0, offset = 0.0;
    // A larger magnitude would overflow the narrowing to float below.
    const double largest = std::numeric_limits<float>::max();
    const struct {
        const char *key;
        double *out;
    } fields[] = {{"gain", &gain}, {"offset", &offset}};
    for (const auto &f : fields) {
        if (!kv.contains(f.key))
            continue;
        const QString text = kv.value(f.key);
        if (!toNumber(text, f.out))
            return refuse(why, "bad gain or offset");
        if (std::abs(*f.out) > largest)
            return beyondField(why, f.key, text, QString::number(-largest), QString::number(largest));
    }
    // Four channels, two per g and two per k give sixteen pairs, all with the same gain and
    // offset.
    for (int c = 0; c < 4; ++c)
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 2; ++k)
                amp.setCalibrationPair(c, g, k, float(gain), float(offset));
    return true;
}

bool voltageOffsets(const Keys &kv, Amp &amp, QString *why)
{
    // Channel 0 defaults to -10 mV and the others to 0. A shorter list keeps the defaults for
    // later channels, so "vcoffsets=1.5" gives 1.5, 0, 0, 0.
    QVector<double> vco{-10.0, 0.0, 0.0, 0.0};
    if (kv.contains("vcoffsets")) {
        const QStringList f = kv.value("vcoffsets").split(',');
        if (f.size() > 4)
            return refuse(why, "at most 4 vcoffsets");
        // Each is a signed 16-bit word in hundredths of a mV.
        for (int c = 0; c < f.size(); ++c) {
            if (!toNumber(f[c], &vco[c]))
                return refuse(why, "bad vcoffsets");
            // Values are checked after rounding. For example, 327.675 rounds to 32768, which
            // exceeds 32767 and is refused.
            const double hundredths = std::round(vco[c] * 100.0);
            if (hundredths < std::numeric_limits<qint16>::min() || hundredths > std::numeric_limits<qint16>::max())
                return beyondField(why, "vcoffsets", f[c], "-327.68", "327.67");
        }
    }
    for (int c = 0; c < 4; ++c)
        amp.setVoltageOffsetHundredths(c, static_cast<qint16>(std::round(vco[c] * 100.0)));
    return true;
}

// ratebyte= with rates=: the rate the configuration bytes select.
bool rateTable(const Keys &kv, Amp &amp, QString *why)
{
    // Either key alone starts the step. A missing ratebyte= fails in toPair, and a missing rates=
    // leaves the table empty.
    if (!kv.contains("ratebyte") && !kv.contains("rates"))
        return true;
    Amp::RateRule r;
    int mask;
    // The mask must fit one byte, so it lies from 0 to 255.
    if (!toPair(kv.value("ratebyte"), &r.byte, &mask) || r.byte < 0 || mask < 0 || mask > 255)
        return refuse(why, "ratebyte is <byte>:<mask>");
    r.mask = static_cast<quint8>(mask);
    // Empty entries, such as one left by a trailing comma, are skipped. A repeated value keeps its
    // last rate.
    for (const QString &e : kv.value("rates").split(',', Qt::SkipEmptyParts)) {
        const QStringList p = e.split(':');
        int key;
        double hz;
        if (p.size() != 2 || !toInt(p[0], &key) || !toNumber(p[1], &hz) || !Amp::isUsableRate(hz))
            return refuse(why, "rates is <value>:<Hz>,...");
        r.rates.insert(key, hz);
    }
    if (r.rates.isEmpty())
        return refuse(why, "ratebyte needs rates");
    amp.setRateRule(r);
    return true;
}

bool constantVoltage(const Keys &kv, Amp &amp, QString *why)
{
    if (!kv.contains("vc"))
        return true;
    double mv;
    if (!toNumber(kv.value("vc"), &mv))
        return refuse(why, "bad vc");
    // Clearing the voltage rule keeps the configured holding voltage from being decoded over the
    // constant.
    amp.setVoltageRule(Amp::VoltageRule());
    amp.setConstantVoltage(mv);
    return true;
}

bool holdingVoltage(const Keys &kv, Amp &amp, QString *why)
{
    if (!kv.contains("vhold"))
        return true;
    const QStringList p = kv.value("vhold").split(':');
    Amp::VoltageRule r;
    if (p.size() != 4 || !toInt(p[0], &r.firstBit) || !toInt(p[1], &r.bits) || !toNumber(p[3], &r.mvPerStep))
        return refuse(why, "vhold is <first bit>:<bits>:<offset|signabs|twos>:<mV per step>");
    const QString enc = p[2].toLower();
    if (enc == "offset")
        r.encoding = Amp::VoltageRule::OffsetBinary;
    else if (enc == "signabs")
        r.encoding = Amp::VoltageRule::SignMagnitude;
    else if (enc == "twos")
        r.encoding = Amp::VoltageRule::TwosComplement;
    else
        return refuse(why, "vhold encoding is offset, signabs or twos");
    // isSet judges whether the bit span and the step are usable.
    if (!r.isSet())
        return refuse(why, "vhold field out of range");
    amp.setVoltageRule(r);
    return true;
}

bool chunking(const Keys &kv, Amp &amp, QString *why)
{
    if (!kv.contains("chunk"))
        return true;
    int lo, hi;
    // For example, "64:64" asks for fixed chunks of 64.
    if (!toPair(kv.value("chunk"), &lo, &hi) || lo < 1 || hi < lo)
        return refuse(why, "chunk is <min>:<max>");
    amp.setChunking(lo, hi);
    return true;
}

// The protocol shapes and the model cell or pore.
bool setUp(const Keys &kv, Amp &amp, QString *why)
{
    // The set-up keys are handled by the amplifier's set-up, which writes its own reason on
    // failure.
    return amp.configureSetup(kv, why);
}

using Step = bool (*)(const Keys &, Amp &, QString *);
// vc= before vhold=: a line with both plays the rule vhold= gives.
const Step Steps[] = {rate,      sampleClock,     kind,           dataInterface, identity,       calibration,
                      voltageOffsets, rateTable, constantVoltage, holdingVoltage, chunking, setUp};

} // namespace

namespace simulated {

bool readDescription(const QString &text, std::vector<std::shared_ptr<SimulatedAmplifier>> *made, QString *error)
{
    const QStringList lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Everything after the first '#' is dropped, including a '#' inside a value.
        const int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        // simplified() collapses tabs and runs of spaces, so any whitespace separates words.
        const QStringList words = line.simplified().split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        auto fail = [&](const QString &why) {
            *error = QString("line %1: %2").arg(n + 1).arg(why);
            return false;
        };
        Keys kv;
        for (int i = 1; i < words.size(); ++i) {
            const int eq = words[i].indexOf('=');
            // A word with no '=' or with an empty key, such as "=5", is refused. An empty value,
            // as in "rate=", passes on to its step.
            if (eq <= 0)
                return fail("expected key=value: " + words[i]);
            // Only the key is lowercased; the value keeps its case for paths and names.
            const QString key = words[i].left(eq).toLower();
            // A misspelt key would otherwise leave its default in silence.
            if (!isKnownKey(key))
                return fail(words[i].left(eq) + "= is not a known key");
            // A key given twice is a slip in the file, not a choice of the later value.
            if (kv.contains(key))
                return fail(key + "= is given twice");
            kv.insert(key, words[i].mid(eq + 1));
        }
        QString why;
        // The first word is the serial, even when it contains '='.
        std::shared_ptr<SimulatedAmplifier> amp = makeAmplifier(words[0], kv, &why);
        if (!amp)
            return fail(why);
        // The steps run in Steps order, and the first refusal ends the whole read.
        for (Step step : Steps)
            if (!step(kv, *amp, &why))
                return fail(why);
        // An amplifier is added only after every step has accepted its line.
        made->push_back(std::move(amp));
    }
    return true;
}

} // namespace simulated
