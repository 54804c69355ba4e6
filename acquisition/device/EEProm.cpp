/*
 * Reads one amplifier's identity and calibration, either from its on-board memory over the USB
 * link or from a calibration file named after its serial. EEProm gets its channel count from the
 * serial. FtdiEEProm opens the interface named by the serial plus a letter and reads 16-bit words,
 * throwing EEPromException when the link fails. FtdiEEProm56 turns fixed word addresses into
 * calibration floats, voltage offsets, a firmware number and a version. A file is parsed whole
 * into a copy first, so a refused file leaves the channels as the memory left them.
 */
#include "acquisition/device/EEProm.h"

#include "common/pipeline/BoundedRead.h"
#include "acquisition/config/Converters.h"

#include <QDebug>
#include <QFile>
#include <cstring>

// The text and its UTF-8 bytes are built once here, so what() can hand out a pointer that stays
// valid for as long as the exception lives.
EEPromException::EEPromException(quint32 status, quint32 address)
    : status(status), address(address),
      text(QString("ERROR IN EEPROM READING %1 %2").arg(status).arg(address)), utf8(text.toUtf8())
{
}

const char *EEPromException::what() const noexcept
{
    return utf8.constData();
}

// --- EEProm

EEProm::EEProm(const QString &serial)
    : serial(serial), channelCount(channelCountForSerial(serial))
{
    // One Channel per channel the serial implies; the memory or file load fills these slots, and
    // the device reads them through getChannels().
    channels.resize(static_cast<size_t>(channelCount));
}

EEProm::~EEProm() = default;

int EEProm::channelCountForSerial(const QString &serial)
{
    // The family letter comes first: a serial made of the letter followed by "Tessa…" gives 4. A
    // serial without the letter, or with another model name, also gives 4.
    const QString family{QLatin1Char(utils::serialFamilyLetter)};
    if (serial.startsWith(family + "Mira"))
        return 1;
    if (serial.startsWith(family + "Tessa"))
        return 4;
    if (serial.startsWith(family + "Zenob"))
        return 16;
    return 4;
}

bool EEProm::isSafeSerial(const QString &serial)
{
    if (serial.isEmpty())
        return false;
    for (QChar c : serial) {
        const ushort u = c.unicode();
        // Only ASCII digits and letters pass; any other character, including a non-ASCII letter,
        // is refused.
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')))
            return false;
    }
    return true;
}

// --- FtdiEEProm

FtdiEEProm::FtdiEEProm(const QString &serial)
    : EEProm(serial)
{
}

FtdiEEProm::~FtdiEEProm()
{
    // A memory object destroyed while open (a read threw) must not keep the interface.
    if (open)
        UsbLink::instance().close(handle);
}

// While the connection is open, a call with another letter keeps the interface already open.
// interfaceSerial is set before the attempt, so after a failure it names the interface that
// failed.
bool FtdiEEProm::openConnection(QChar letter)
{
    if (open)
        return true;
    interfaceSerial = serial + letter;
    UsbLink::Handle h = 0;
    open = UsbLink::instance().openBySerial(interfaceSerial.toLatin1(), &h) == UsbLink::Ok;
    if (open)
        handle = h;
    qInfo().noquote() << "FTDI open result:" << (open ? "Success" : "Fail");
    return open;
}

// When the link's close fails, open and the handle stay as they were, so the destructor tries the
// close again.
bool FtdiEEProm::closeConnection()
{
    if (!open)
        return true;
    if (UsbLink::instance().close(handle) != UsbLink::Ok)
        return false;
    qInfo().noquote() << "FTDI close result:" << "Success";
    open = false;
    handle = 0;
    return true;
}

// When not open, *value is left unchanged; callers zero their word first, as
// loadFirmwareAndVersion and floatAt do.
void FtdiEEProm::readEE(unsigned int address, unsigned short *value)
{
    if (!open) {
        qCritical().noquote() << "FTDI CONNECTION NOT OPENED";
        return;
    }
    quint16 v = 0;
    const UsbLink::Status s = UsbLink::instance().readMemoryWord(handle, address, &v);
    if (s != UsbLink::Ok)
        throw EEPromException(s, address);
    *value = v;
}

// --- FtdiEEProm56

namespace {
constexpr int MemoryCalibratedChannels = 4;
constexpr int FirstCalibrationWord = 11;
constexpr int WordsPerChannel = 8;
constexpr int WordsPerGroup = 32;
constexpr int WordsPerPair = 4;
constexpr int VersionWord = 116;
constexpr int FirmwareWord = 117;
constexpr int FirstVoltageOffsetWord = 123;
}

FtdiEEProm56::FtdiEEProm56(const QString &serial)
    : FtdiEEProm(serial)
{
}

// Reads two groups of two pairs of calibration and then the version words; all of it must be read
// while interface A is open.
bool FtdiEEProm56::loadData()
{
    if (!openConnection(QLatin1Char('A'))) {
        emit onErrorMessage("open connection didn't work on " + serial + " channel: " + interfaceSerial);
        return false;
    }
    try {
        loadGainAndOffset(2, 2, false);
        loadFirmwareAndVersion();
    } catch (...) {
        // The caller gets the exception; interface A is not left open behind it.
        closeConnection();
        throw;
    }
    closeConnection();
    return true;
}

bool FtdiEEProm56::loadGainAndOffsetFromFile()
{
    return loadGainAndOffset(2, 2, true);
}

bool FtdiEEProm56::loadGainAndOffset(int groups, int pairsPerGroup, bool fromFile)
{
    return fromFile ? loadFromFile(groups) : loadFromMemory(groups, pairsPerGroup);
}

void FtdiEEProm56::loadFirmwareAndVersion()
{
    unsigned short w = 0;
    readEE(FirmwareWord, &w);
    firmwareVersion = w;
    w = 0;
    readEE(VersionWord, &w);
    // High byte is the version and low byte the subversion: a word of 0x0203 gives version 2,
    // subversion 3.
    deviceVersion = static_cast<DviDeviceVersion_t>(w >> 8);
    deviceSubversion = static_cast<DviDeviceSubversion_t>(w & 0xFF);
}

// Only the first four channels are calibrated from memory; on a 16-channel serial, channels 4 to
// 15 keep whatever values they had before.
bool FtdiEEProm56::loadFromMemory(int groups, int pairsPerGroup)
{
    if (channelCount < 1)
        return true;
    // A float spans two words, low word first; memcpy reinterprets the 32 bits as a float.
    auto floatAt = [this](int w) {
        unsigned short lo = 0, hi = 0;
        readEE(static_cast<unsigned>(w), &lo);
        readEE(static_cast<unsigned>(w + 1), &hi);
        const quint32 bits = quint32(lo) | (quint32(hi) << 16);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    for (int c = 0; c < channelCount && c < MemoryCalibratedChannels; ++c) {
        Channel &ch = channels[static_cast<size_t>(c)];
        ch.setCalibDataSize(groups * pairsPerGroup * 2);
        for (int g = 0; g < groups; ++g)
            for (int k = 0; k < pairsPerGroup; ++k) {
                // Example: channel 1, group 1, pair 1 gives word 11+8+32+4 = 55. Words 55–56 go to
                // values[6] and words 57–58 to values[7].
                const int w = FirstCalibrationWord + WordsPerChannel * c + WordsPerGroup * g + WordsPerPair * k;
                const int v = 2 * (g * pairsPerGroup + k);
                ch.values[v] = floatAt(w);
                ch.values[v + 1] = floatAt(w + 2);
            }
        unsigned short vo = 0;
        readEE(static_cast<unsigned>(FirstVoltageOffsetWord + c), &vo);
        // The word is read as a signed count of hundredths: 250 gives 2.5 and 0xFF38 (−200) gives
        // −2.0.
        ch.vOffset = static_cast<float>(static_cast<qint16>(vo) / 100.0);
    }
    return true;
}

// Text after the first NUL is ignored, empty lines are skipped and a leading "SERIAL" header is
// dropped. The data lines are grouped by group first: line g·channelCount+c belongs to channel c
// in group g. One further line carries the voltage offsets.
QString FtdiEEProm56::parseCalibration(const QByteArray &contents, int groups, int channelCount,
                                       std::vector<Channel> *out)
{
    const int nul = contents.indexOf('\0');
    const QString text = QString::fromLatin1(nul >= 0 ? contents.left(nul) : contents);
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.first().startsWith("SERIAL"))
        lines.removeFirst();
    auto fieldsOf = [](QString line) {
        line.remove('\r');
        line.remove(' ');
        return line.split(',');
    };
    if (groups < 1 || channelCount < 0)
        return "no calibration groups";
    // With 4 channels and 2 groups, 8 data lines plus the offset line are needed, so at least 9
    // lines; any extra lines are ignored.
    const int dataLines = groups * channelCount;
    if (lines.size() < dataLines + 1)
        return QString("%1 lines found, %2 expected").arg(lines.size()).arg(dataLines + 1);
    // The first line sets the pair count: 4 fields with 2 groups gives 2 pairs. Each line must
    // then supply 4 values, which go to values[4g..4g+3].
    const int pairs = fieldsOf(lines.first()).size() / groups;
    if (pairs < 1)
        return "fewer fields than groups in the first line";

    // Built apart from *out, so a refusal at any step, including a conversion exception returned
    // as its message, leaves *out untouched.
    std::vector<Channel> result(static_cast<size_t>(channelCount));
    try {
        for (int g = 0; g < groups; ++g)
            for (int c = 0; c < channelCount; ++c) {
                const int n = g * channelCount + c;
                const QStringList f = fieldsOf(lines[n]);
                if (f.size() < 2 * pairs)
                    return QString("line %1 has %2 fields, %3 expected").arg(n + 1).arg(f.size()).arg(2 * pairs);
                Channel &ch = result[static_cast<size_t>(c)];
                ch.setCalibDataSize(groups * pairs * 2);
                for (int i = 0; i < 2 * pairs; ++i)
                    ch.values[2 * pairs * g + i] = static_cast<float>(utils::stringToDouble(f[i]));
            }
        const QStringList vo = fieldsOf(lines[dataLines]);
        if (vo.size() < channelCount)
            return QString("%1 voltage offsets found, %2 expected").arg(vo.size()).arg(channelCount);
        for (int c = 0; c < channelCount; ++c)
            result[static_cast<size_t>(c)].vOffset = static_cast<float>(utils::stringToDouble(vo[c]));
    } catch (const utils::ConversionException &e) {
        return e.message;
    }
    *out = std::move(result);
    return QString();
}

bool FtdiEEProm56::loadFromFile(int groups)
{
    // Checked first because the serial becomes part of the file path.
    if (!isSafeSerial(serial)) {
        qCritical().noquote() << "Calibration file not read: unsafe serial number" << serial;
        return false;
    }
    const QString path = utils::getConfigDir() + serial + ".csv";
    QByteArray contents;
    // The read is bounded by size. CannotOpen and TooLarge are refused separately below and keep
    // the memory calibration.
    const utils::BoundedRead read = utils::readBounded(path, utils::MaxTableFileBytes, &contents);
    if (read == utils::BoundedRead::CannotOpen) {
        qCritical().noquote() << "Calibration file not present. Please Contact Corvida";
        return false;
    }
    if (read == utils::BoundedRead::TooLarge) {
        qCritical().noquote() << "Calibration file not valid, memory calibration kept:" << path << "too large";
        return false;
    }
    // Parsed whole into a copy: a short or malformed file leaves the memory calibration in force.
    std::vector<Channel> parsed;
    const QString why = parseCalibration(contents, groups, channelCount, &parsed);
    if (!why.isEmpty()) {
        qCritical().noquote() << "Calibration file not valid, memory calibration kept:" << path << why;
        return false;
    }
    // Both vectors hold channelCount entries, so every channel is replaced.
    for (size_t c = 0; c < channels.size() && c < parsed.size(); ++c)
        channels[c] = parsed[c];
    return true;
}
