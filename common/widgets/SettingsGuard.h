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

// What a program's start did with its settings file: why it was not used
// (empty when it was sound or missing) and where it went (empty when it stayed).
struct StartCheck {
    QString damage;
    QString movedTo;
};
// Checks the file before anything reads it and moves a damaged one aside, so
// that the program starts with defaults. Both programs start this way.
StartCheck checkAtStart(const QString &path, const ValueCheck &check = {});
// The one log line that tells what became of a damaged file; empty when there was none.
QString notice(const StartCheck &outcome, const QString &path);

// The QColor::Spec byte of the colour a stored value holds (0 to 255), read
// without copying the colour (a damaged file can hold one outside that
// enumeration, which a copy would load); -1 when the value holds no colour.
int storedColourSpec(const QVariant &value);
// The same of the colour of a stored brush (which the toolkit converts to that
// colour where one is read); -1 when the value holds no brush.
int storedBrushColourSpec(const QVariant &value);
// A colour spec the toolkit knows, invalid included.
bool isKnownColourSpec(int spec);

// Why a value stored at a key a program reads as a colour gives it none:
// empty for a valid colour, a brush of one, and text that names a colour
// ("#102030", "darkred"); anything else would be drawn as an invalid colour
// (black) or, with an unknown spec, be loaded as no colour can be. Both
// programs' start checks call it for their colour keys.
QString colourValueDamage(const QVariant &value);

} // namespace settingsguard
