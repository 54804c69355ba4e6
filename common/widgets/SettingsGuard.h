#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

// A settings file is outside input: a crash during a write, a disk error or a
// hand edit can damage it, and the toolkit's loader aborts the process on some
// damaged stored values (at the first read of any key, since it parses whole
// sections at once). So the file is read once, whole, in a child process
// before the program's first read; a file that child cannot read, or whose
// values fail the checks, is moved aside and the program starts with defaults.
namespace settingsguard {

// A program's own check of one stored value: why it cannot be used, or empty.
using ValueCheck = std::function<QString(const QString &key, const QVariant &value)>;

// Why the settings file at path cannot be read safely; empty when it can, or
// when there is no such file. Every value is read and checked: stored colours
// always, and `check` when given.
QString damage(const QString &path, const ValueCheck &check = {});

// Renames the file beside itself with the date and time ("<name>.damaged-
// yyyyMMdd-hhmmss.<suffix>", never over another file). The new path, or
// empty when the file could not be moved.
QString moveAside(const QString &path, const QDateTime &now = QDateTime::currentDateTime());

// The spec of the colour a stored value holds, read without copying the colour
// (a damaged file can hold one outside the spec enumeration); -1 when the
// value holds no colour.
int storedColourSpec(const QVariant &value);
// A colour spec the toolkit knows, invalid included.
bool isKnownColourSpec(int spec);

} // namespace settingsguard
