/*
 * Finds the configuration folder, reads its device table and picks the configuration file for a
 * device, either from its version, subversion and firmware codes or from its serial number and
 * subversion name. readTable loads the table's bytes, and cleanRow splits each non-empty line into
 * comma-separated fields. versionRow or serialRow then walk the rows in order and stop at the
 * first match whose file passes fileInConfigFolder. selectConfig logs its inputs and its result,
 * while lookUpConfig runs the same search without logging. Each call finds the folder and rereads
 * the table afresh, so no state is kept between calls.
 */
#include "acquisition/config/ConfigFolder.h"

#include "common/pipeline/BoundedRead.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// Rows need the device key, the subversion key, the firmware key and the file.
const int rowFields = 4;

// The table's bytes up to the first NUL; false when it cannot be read whole.
bool readTable(const QString &dir, QByteArray *bytes)
{
    // Only a too-large table gets a message here. Any other result besides Ok also returns false,
    // which every caller in this file turns into an empty path.
    const utils::BoundedRead r = utils::readBounded(dir + utils::deviceTableName, utils::MaxTableFileBytes, bytes);
    if (r == utils::BoundedRead::TooLarge)
        qCritical().noquote() << "Device table too large:" << dir + utils::deviceTableName;
    if (r != utils::BoundedRead::Ok)
        return false;
    // Everything from the first NUL onward is dropped, so a row written after it is never seen.
    const int nul = bytes->indexOf('\0');
    if (nul >= 0)
        bytes->truncate(nul);
    return true;
}

// A row's file, or empty (with a message) when it names one outside the folder.
QString rowFile(const QString &dir, const QString &name)
{
    const QString path = utils::fileInConfigFolder(dir, name);
    if (path.isEmpty())
        qCritical().noquote() << "Device table row ignored: its file is outside the configuration folder:" << name;
    return path;
}

QStringList tableLines(const QString &text)
{
    // Blank lines vanish here. A line holding only a carriage return survives, but cleanRow then
    // gives it one field, so the row loops skip it.
    return text.split('\n', Qt::SkipEmptyParts);
}

// Carriage returns and blanks never belong to a field.
QStringList cleanRow(QString line)
{
    // Example: "Mira, 1, 3, a b.cfg\r" becomes the fields Mira, 1, 3 and ab.cfg, so spaces inside
    // a file name are removed too. Empty fields are kept so that positions stay fixed.
    line.remove('\r');
    line.remove(' ');
    line.remove('\t');
    return line.split(',', Qt::KeepEmptyParts);
}

// The table's first row for a device that reports its version: the folder
// followed by the row's file, or the folder alone when no row matches.
QString versionRow(const QString &dir, const QByteArray &table, DviDeviceVersion_t version,
                   DviDeviceSubversion_t subversion, int firmware)
{
    // The device key may be a case-insensitive prefix of the version's display name or its number:
    // for DviMira, "mi", "MIRA" and "1" all match. Subversion and firmware must equal their
    // decimal codes exactly.
    const QString versionName = utils::DeviceVersionToString(version);
    const QString versionCode = QString::number(version);
    const QString subversionCode = QString::number(subversion);
    const QString firmwareCode = QString::number(firmware);
    // Rows are read as Latin-1 here, while serialRow reads the same bytes as UTF-8.
    for (const QString &line : tableLines(QString::fromLatin1(table))) {
        const QStringList fields = cleanRow(line);
        if (fields.size() < rowFields)
            continue;
        const bool deviceMatches =
            versionName.startsWith(fields[0], Qt::CaseInsensitive) || fields[0] == versionCode;
        if (deviceMatches && fields[1] == subversionCode && fields[2] == firmwareCode) {
            const QString path = rowFile(dir, fields[3]);
            // A matching row whose file is refused does not end the search, so later rows may
            // still match.
            if (!path.isEmpty())
                return path;
        }
    }
    // Returning the folder itself, rather than an empty string, marks that no row matched. The
    // empty string is kept for an unreadable table.
    return dir;
}

// The same for a device keyed by its serial number and subversion name, with
// the codes of the last row examined.
QString serialRow(const QString &dir, const QByteArray &table, const QString &name, const QString &subversionName,
                  DviDeviceVersion_t *version, DviDeviceSubversion_t *subversion)
{
    // Both names are lowercased, so the prefix test ignores case, but the subversion name must
    // match exactly. For "CMira0042" and "B", the row "cmira,B,0,m.cfg" matches and
    // "CMira,b,0,m.cfg" does not. The third field is never compared.
    const QString lowerName = name.toLower();
    QString result = dir;
    QString lastDevice;
    QString lastSubversion;
    for (const QString &line : tableLines(QString::fromUtf8(table))) {
        const QStringList fields = cleanRow(line);
        if (fields.size() < rowFields)
            continue;
        // These are recorded before the match test. After the loop they hold the matched row; when
        // none matched, the last row with enough fields. With no such row they stay empty, which
        // gives the undefined codes.
        lastDevice = fields[0].toLower();
        lastSubversion = fields[1];
        if (lowerName.startsWith(lastDevice) && lastSubversion == subversionName) {
            const QString path = rowFile(dir, fields[3]);
            if (path.isEmpty())
                continue;
            result = path;
            break;
        }
    }
    *version = utils::DeviceOldNameToVersion(lastDevice);
    *subversion = utils::DeviceOldNameToSubversion(lastSubversion);
    return result;
}

} // namespace

namespace utils {

QString fileInConfigFolder(const QString &dir, const QString &name)
{
    // cleanPath resolves "." and ".." first. "sub/../a.cfg" yields dir + "a.cfg", while
    // "a/../../x" cleans to "../x" and is refused, as are absolute names and the folder itself.
    const QString clean = QDir::cleanPath(name);
    if (name.isEmpty() || QDir::isAbsolutePath(clean) || clean == QLatin1String(".") || clean == QLatin1String("..")
        || clean.startsWith(QLatin1String("../")))
        return QString();
    return dir + clean;
}

bool hasSerialFamilyLetter(const QString &serial)
{
    return serial.startsWith(QLatin1Char(serialFamilyLetter), Qt::CaseSensitive);
}

QString getConfigDir()
{
    // Candidates are tried in a fixed order and the first that exists wins. Relative entries
    // resolve against the process's working directory, so the result depends on where the program
    // is started.
    const QString fixed = "/Applications/twk3/configs/";
    if (QFileInfo::exists(fixed))
        return fixed;

    const QString local = QDir::currentPath() + "/" + "configs/";
    if (QFileInfo::exists(local))
        return local;

    // An install location taken from the environment. It is used only when it is set and exists on
    // disk.
    const QString install = QString::fromLatin1(qgetenv("CORVIDA_INSTALL"));
    if (!install.isEmpty() && QFileInfo::exists(install))
        return install + "/" + "configs/";

    const char *const relative[] = {"configs/", "../twk3/configs/", "../../../../twk3/configs/",
                                    "../../../twk3/configs/", "../../../configs/", "../../configs/"};
    for (const char *candidate : relative) {
        if (QFileInfo::exists(QString::fromLatin1(candidate)))
            return QString::fromLatin1(candidate);
    }
    // When no candidate exists, the last one is still returned. Callers then learn of the failure
    // only when the table cannot be read.
    return "../../configs/";
}

bool checkValidConfigsCsv()
{
    const QString dir = getConfigDir();
    qInfo().noquote() << "Config files directory:" << dir;
    QByteArray bytes;
    if (!readTable(dir, &bytes))
        return false;
    const QStringList lines = tableLines(QString::fromLatin1(bytes));
    if (lines.isEmpty())
        return false;
    // The first line must split into more than four fields, which is one more than a lookup row
    // needs.
    return cleanRow(lines.first()).size() > rowFields;
}

QString selectConfig(DviDeviceVersion_t version, DviDeviceSubversion_t subversion, int firmware)
{
    qInfo().noquote() << "Selecting config file";
    const QString dir = getConfigDir();
    QByteArray bytes;
    if (!readTable(dir, &bytes)) {
        qInfo().noquote() << "Could not open config file";
        return QString();
    }
    qInfo().noquote() << "Device version:" << DeviceVersionToString(version);
    qInfo().noquote() << "Subversion:" << QString::number(subversion);
    qInfo().noquote() << "Firmware version:" << QString::number(firmware);
    const QString result = versionRow(dir, bytes, version, subversion, firmware);
    qInfo().noquote() << "Config selected:" << result;
    return result;
}

QString selectConfig(QString name, QString subversionName, DviDeviceVersion_t &version,
                     DviDeviceSubversion_t &subversion)
{
    const QString dir = getConfigDir();
    QByteArray bytes;
    if (!readTable(dir, &bytes)) {
        qDebug().noquote() << "Could not open config file";
        return QString();
    }
    // serialRow fills version and subversion even when no row matches, so the log lines below
    // always have codes to print.
    const QString result = serialRow(dir, bytes, name, subversionName, &version, &subversion);
    qInfo().noquote() << "Device version:" << DeviceVersionToString(version);
    qInfo().noquote() << "Subversion:" << QString::number(subversion);
    // Serial-keyed rows carry no firmware code, so 0 is logged.
    qInfo().noquote() << "Firmware version: 0";
    qInfo().noquote() << "Config selected:" << result;
    return result;
}

QString lookUpConfig(DviDeviceVersion_t version, DviDeviceSubversion_t subversion, int firmware)
{
    const QString dir = getConfigDir();
    QByteArray bytes;
    // Uses the same reading and matching as the logging overload, so both give the same file for
    // the same table.
    return readTable(dir, &bytes) ? versionRow(dir, bytes, version, subversion, firmware) : QString();
}

QString lookUpConfig(const QString &name, const QString &subversionName)
{
    const QString dir = getConfigDir();
    QByteArray bytes;
    // serialRow needs somewhere to write these codes; they are then dropped.
    DviDeviceVersion_t version;
    DviDeviceSubversion_t subversion;
    return readTable(dir, &bytes) ? serialRow(dir, bytes, name, subversionName, &version, &subversion) : QString();
}

QString DeviceVersionToString(DviDeviceVersion_t version)
{
    // versionRow matches table keys against these names by prefix. Any code outside the listed
    // ones, including DviUndefinedVersion, gives "Undefined device".
    switch (version) {
    case DviOldDevice: return "old device";
    case DviMira: return "Mira";
    case DviTessa: return "Tessa";
    case DviZenob: return "Zenob";
    case DviQuil: return "Quil";
    case DviSolvia: return "Solvia";
    case DviBenchCard: return "Bench card";
    case DviPintra: return "Pintra";
    case DviPoreline: return "Poreline";
    case DviOrlo: return "Orlo";
    case DviPreseries: return "preseries";
    default: return "Undefined device";
    }
}

DviDeviceVersion_t DeviceOldNameToVersion(QString name)
{
    name = name.toLower();
    // Keys are the family letter plus the model name, in any case: "CMira" and "cmira" give
    // DviMira, while "Mira" alone gives DviUndefinedVersion.
    const QString family = QString(QLatin1Char(serialFamilyLetter)).toLower();
    if (name == family + "mira")
        return DviMira;
    if (name == family + "tessa")
        return DviTessa;
    return DviUndefinedVersion;
}

DviDeviceSubversion_t DeviceOldNameToSubversion(QString name)
{
    name = name.toLower();
    // Case is ignored, so "VP" and "vp" both give DviSubversionVp. Anything else, including empty
    // text, is undefined.
    if (name == "b")
        return DviSubversionB;
    if (name == "vp")
        return DviSubversionVp;
    if (name == "hs")
        return DviSubversionHs;
    return DviUndefinedSubversion;
}

QString selectEeprom()
{
    return "93C56";
}

} // namespace utils
