#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

// A settings file is outside input: a crash during a write, a disk error or a
// hand edit can damage it, and the toolkit's loader aborts the process on some
// damaged stored values (at the first read of any key, since it parses whole
// sections at once). So the file is read once, whole, in a child process
// before the program's first read; a file that child cannot read, or whose
// values fail the checks, is moved aside and the program starts with defaults.
// One kind of value is taken out instead, keeping the rest of the file: one at
// a colour key that the loader can read only once the application exists (a
// texture brush), which both programs' first reads come before.
namespace settingsguard {

// A program's own check of one stored value: why it cannot be used, or empty.
using ValueCheck = std::function<QString(const QString &key, const QVariant &value)>;
// Whether the program reads the key as a colour.
using KeyTest = std::function<bool(const QString &key)>;

// Why the settings file at path cannot be read safely; empty when it can, or
// when there is no such file. Every value is read and checked: stored colours
// always, and `check` when given.
QString damage(const QString &path, const ValueCheck &check = {});

// Renames the file beside itself with the date and time ("<name>.damaged-
// yyyyMMdd-hhmmss.<suffix>", never over another file). The new path, or
// empty when the file could not be moved.
QString moveAside(const QString &path, const QDateTime &now = QDateTime::currentDateTime());

// What a program's start did with its settings file: why it was not used
// (empty when it was sound or missing) and where it went (empty when it
// stayed); the colour keys taken out of it (they read as their defaults).
struct StartCheck {
    QString damage;
    QString movedTo;
    QStringList removed;
};
// Checks the file before anything reads it and moves a damaged one aside, so
// that the program starts with defaults. A file that fails because of a
// texture brush at a colour key has that key taken out instead, line by line,
// when the rest then reads whole and as before: the file is rewritten beside
// itself and renamed over the old one.
// Both programs start this way.
StartCheck checkAtStart(const QString &path, const ValueCheck &check = {}, const KeyTest &colourKey = {});
// The one log line that tells what became of a damaged file or of the keys
// taken out; empty when there was none.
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

// Why a value stored at a key a program reads as a colour cannot be used:
// empty for a colour or a brush of a known spec (one that gives no valid
// colour reads as the key's default: see colourValue) and for text that names
// a colour ("#102030", "darkred"); a spec outside the enumeration would be
// loaded as no colour can be, and anything else would be drawn as an invalid
// colour (black). Both programs' start checks call it for their colour keys.
QString colourValueDamage(const QVariant &value);

// The colour a program takes from a value stored at a colour key. A colour or
// a brush that gives no valid colour (an invalid colour, what a start writes
// back of a value it could not read; a brush of any style but solid, of which
// the toolkit gives no colour) gives `fallback`, the key's default, so that
// neither program draws it black nor writes it back. Text converts by name or
// "#rrggbb"; anything else is an invalid colour.
QColor colourValue(const QVariant &value, const QColor &fallback);

} // namespace settingsguard
