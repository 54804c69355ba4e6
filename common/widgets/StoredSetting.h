#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>

class QSettings;

// Both programs' reads of their settings. A value the toolkit reads and
// writes back, but of the wrong kind or out of range for its key (a hand
// edit, an older program), costs that key only: it reads as the key's
// default and one line names the key (once per key and value in a run); the
// rest of the file is kept. A key that is absent reads as its default
// silently. Damage the toolkit cannot load or write back is the start
// check's (SettingsGuard).
namespace storedsetting {

// Why a stored value cannot be used at its key; empty when it can.
using Check = std::function<QString(const QVariant &value)>;

// The value at key (within the settings' group), or `fallback` when it is
// absent or `check` refuses it.
QVariant value(const QSettings &settings, const QString &key, const QVariant &fallback, const Check &check);

// A colour, a solid brush's colour, or text that names a colour ("#102030", "darkred").
QColor colour(const QSettings &settings, const QString &key, const QColor &fallback);
// A whole number from least to most.
int integer(const QSettings &settings, const QString &key, int fallback, int least, int most);
// A finite number from least to most.
double number(const QSettings &settings, const QString &key, double fallback, double least, double most);
// true or false (also 1 or 0).
bool flag(const QSettings &settings, const QString &key, bool fallback);
// Text.
QString text(const QSettings &settings, const QString &key, const QString &fallback);
// A rectangle.
QRect rect(const QSettings &settings, const QString &key, const QRect &fallback);

// The checks behind those, for reads that add a rule of their own.
QString colourWhy(const QVariant &value);
QString textWhy(const QVariant &value);

} // namespace storedsetting
