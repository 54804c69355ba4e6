#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

// A settings file is outside input: a crash during a write, a disk error or a
// hand edit can damage it, and the toolkit's loader aborts the process on some
// damaged stored values (at the first read of any key, since it parses whole
// sections at once), its writer on others (at every save). So before the
// program's first read a child process reads every value as the program
// reads it (its GUI types loadable: a texture brush is a pixmap) and writes
// each back into memory as a save writes it. A file that child cannot read
// or write, or whose values fail the checks, is read again by another child
// once the toolkit's lock on it is held, or cannot be made at all (another
// program may have been writing it); one that still fails is moved aside and the program starts
// with defaults. A damaged file that cannot be moved, or one the child
// could not read at all, stays as it is, and the run neither reads nor writes
// it. The check itself never writes the file.
namespace settingsguard {

// A program's own check of one stored value: why it cannot be used, or empty.
using ValueCheck = std::function<QString(const QString &key, const QVariant &value)>;

// Why the settings file at path cannot be read and written back safely; empty
// when it can, or when there is no such file. Every value is read, checked
// (stored colours always, and `check` when given) and written into memory as
// the toolkit's save writes it. When no child could read it (none could be
// made, or it could not make its application, or it was not ready in time)
// the answer is empty and `unread`, when given, says why; otherwise `unread`
// is emptied.
QString damage(const QString &path, const ValueCheck &check = {}, QString *unread = nullptr);

// How long a reader child has to get ready and read the file: a file of any
// sane size is read in milliseconds. Tests shorten it.
constexpr int DefaultReaderWaitMs = 30000;
void setReaderWaitMs(int ms);

// Renames the file beside itself with the date and time ("<name>.damaged-
// yyyyMMdd-hhmmss.<suffix>", never over another file). A link stays: the
// file it leads to is renamed beside that file. The new path, or empty when
// the file could not be moved.
QString moveAside(const QString &path, const QDateTime &now = QDateTime::currentDateTime());

// What a program's start did with its settings file: why it was not used
// (empty when it was sound or missing; why it could not be read when
// `unread`), where it went (empty when it stayed) and, for a damaged one that
// stayed, why it did.
struct StartCheck {
    QString path;
    QString damage;
    bool unread = false;
    QString movedTo;
    QString keptBecause;

    // A damaged or unread file stayed where it is: this run uses a store of its own.
    bool keptAway() const { return !damage.isEmpty() && movedTo.isEmpty(); }
};
// Checks the file before anything reads it and moves a damaged one aside, so
// that the program starts with defaults. A file is moved only when it still
// fails once the toolkit's lock on it is held (another program may be writing
// it), or when no lock can be made there (then nobody writes it). An empty
// lock a killed writer left, which would hold every save for half a minute,
// goes first. A damaged file that stays (the lock not had in time, the file
// not movable) or one no child could read is kept away from the run: every
// QSettings of this process that names no file of its own reads and writes a
// store in a private temporary folder from then on, so the run starts with
// defaults and never touches that file. That folder is held by a lock file
// beside it while the run lives and removed at its end; one a killed run
// left, its lock held by nobody, is removed by the next start. Both programs
// start this way, before their application object exists.
StartCheck checkAtStart(const QString &path, const ValueCheck &check = {});
// The one log line that tells what became of a damaged or unread file; empty when there was none.
QString notice(const StartCheck &outcome);

// The text with what would break a log line escaped, so that one message
// stays one line: a newline as \n, a carriage return as \r, a tab as \t, a
// NUL as \0, any other control or line-separating character as \x.. or \u....
// Keys and values read from a file can hold any of them.
QString oneLine(const QString &text);

// The QColor::Spec byte of the colour a stored value holds (0 to 255), read
// without copying the colour (a damaged file can hold one outside that
// enumeration, which a copy would load); -1 when the value holds no colour.
int storedColourSpec(const QVariant &value);
// The same of the colour of a stored brush (which the toolkit converts to that
// colour where one is read); -1 when the value holds no brush.
int storedBrushColourSpec(const QVariant &value);
// A colour spec the toolkit knows, invalid included.
bool isKnownColourSpec(int spec);

// Why a value stored at a key a program reads as a colour cannot even be
// loaded: a colour or a brush whose spec lies outside the enumeration (loaded
// as no colour can be). Empty for anything else: a value that gives no
// colour reads as the key's default (storedsetting::colour). Both programs'
// start checks call it for their colour keys.
QString colourValueDamage(const QVariant &value);

// The colour a program takes from a value stored at a colour key. A colour or
// a brush that gives no valid colour (an invalid colour, what a start writes
// back of a value it could not read; a brush of any style but solid, of which
// the toolkit gives no colour) gives `fallback`, the key's default, so that
// neither program draws it black nor writes it back. Text converts by name or
// "#rrggbb"; anything else is an invalid colour.
QColor colourValue(const QVariant &value, const QColor &fallback);

} // namespace settingsguard
