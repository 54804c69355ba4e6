#pragma once

#include <QByteArray>
#include <QString>

// Small files from outside (configuration files, "configs.csv", calibration and
// offsets files, recording headers) are read whole, but never more than a bound:
// a path that names a device or an endless file must end in an error, not in a
// read that never ends.
namespace utils {

// A scrambled configuration: two bytes per character.
constexpr qint64 MaxConfigFileBytes = 4 << 20;
// The device table, calibration and offsets files, amplifier descriptions.
constexpr qint64 MaxTableFileBytes = 1 << 20;
// A recording header (".glv"): a few hundred bytes as written.
constexpr qint64 MaxHeaderFileBytes = 1 << 20;

enum class BoundedRead { Ok, CannotOpen, TooLarge };

// The whole file into `bytes` when it holds at most `maxBytes` bytes.
BoundedRead readBounded(const QString &path, qint64 maxBytes, QByteArray *bytes);

} // namespace utils
