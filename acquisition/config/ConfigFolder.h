#pragma once

#include <QString>
#include <cstdint>

// Device version code: the high byte of the on-board memory's version word.
enum DviDeviceVersion_t : int32_t {
    DviOldDevice = 0,
    DviMira = 1,
    DviTessa = 2,
    DviZenob = 3,
    DviQuil = 4,
    DviSolvia = 5,
    DviBenchCard = 6,
    DviPintra = 7,
    DviPoreline = 8,
    DviOrlo = 9,
    DviPreseries = 254,
    DviUndefinedVersion = 255
};

// Device subversion code: the low byte of the memory's version word, or the
// code of a subversion name for devices keyed by their serial number.
enum DviDeviceSubversion_t : int32_t {
    DviSubversionB = 1,
    DviSubversionVp = 2,
    DviSubversionHs = 3,
    DviUndefinedSubversion = 255
};

namespace utils {

// Every amplifier serial number starts with this letter, followed by the model
// name ("CMira0042"). The detector ignores any other chip; the device table's
// serial-prefix rows and the memory's channel count rely on it.
constexpr char serialFamilyLetter = 'C';

// True when the serial number starts with the family letter (case counts).
bool hasSerialFamilyLetter(const QString &serial);

// The device table's name in the configuration folder.
constexpr const char *deviceTableName = "configs.csv";

// The configuration folder, always ending with "/".
QString getConfigDir();

// The path of a file named in "configs.csv": `dir` + name when the name stays
// inside the folder (subfolders allowed), empty otherwise.
QString fileInConfigFolder(const QString &dir, const QString &name);

// Whether "configs.csv" of the configuration folder can be used.
bool checkValidConfigsCsv();

// Path of the configuration file of a device that reports its version; empty
// when "configs.csv" cannot be opened, the folder alone when no row matches.
QString selectConfig(DviDeviceVersion_t version, DviDeviceSubversion_t subversion, int firmware);

// Same for a device keyed by its serial number and subversion name; also gives
// the codes of the last row examined.
QString selectConfig(QString name, QString subversionName, DviDeviceVersion_t &version,
                     DviDeviceSubversion_t &subversion);

// The file both would select, without their log lines: for a check that
// selects nothing.
QString lookUpConfig(DviDeviceVersion_t version, DviDeviceSubversion_t subversion, int firmware);
QString lookUpConfig(const QString &name, const QString &subversionName);

QString DeviceVersionToString(DviDeviceVersion_t version);
DviDeviceVersion_t DeviceOldNameToVersion(QString name);
DviDeviceSubversion_t DeviceOldNameToSubversion(QString name);

// The on-board memory kind the memory loader understands.
QString selectEeprom();

} // namespace utils
