/*
 * Reads one settings key through a check that returns why the stored value is unusable. value()
 * returns the stored variant when the check gives empty text; otherwise it logs the reason and
 * returns the fallback. The typed readers wrap value() with checks for colours, whole and finite
 * numbers, flags, text and rectangles, then convert the result. Rejections are logged once per
 * file and line through a mutex-guarded set shared by the whole process.
 */
#include "common/widgets/StoredSetting.h"

#include "common/widgets/SettingsGuard.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>

#include <cmath>

namespace {

// What a value is, as a line names it: text quoted, anything else its kind.
QString shown(const QVariant &value)
{
    // Text is cut to 40 characters so a long value cannot flood the log line.
    if (value.userType() == QMetaType::QString)
        return QStringLiteral("\"%1\"").arg(value.toString().left(40));
    return QLatin1String(value.typeName());
}

// Only integer kinds: a stored bool, char or double is not taken as a whole number.
bool isWholeType(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isNumberType(int type)
{
    return isWholeType(type) || type == QMetaType::Double || type == QMetaType::Float;
}

QString rangeWhy(const QString &number, double least, double most)
{
    return QStringLiteral("%1, not from %2 to %3").arg(number).arg(least).arg(most);
}

// Said once per file, key and value in a run: the plot colours are read at every redraw of the pens.
void sayOnce(const QSettings &settings, const QString &key, const QString &why)
{
    // Function-local statics, so one set serves every caller; the mutex keeps concurrent readers
    // from racing on it.
    static QMutex mutex;
    static QSet<QString> said;
    // One line, whatever the key or the value holds.
    const QString line = settingsguard::oneLine(QStringLiteral("Setting \"%1\" holds %2: its default in use").arg(key, why));
    {
        QMutexLocker locker(&mutex);
        // The entry is the file name plus the escaped line, so the same key with another bad
        // value, or in another file, is logged again.
        if (said.contains(settings.fileName() + '\n' + line))
            return;
        said.insert(settings.fileName() + '\n' + line);
    }
    qInfo().noquote() << line;
}

} // namespace

namespace storedsetting {

QVariant value(const QSettings &settings, const QString &key, const QVariant &fallback, const Check &check)
{
    // An absent key gives an invalid variant: fallback, with no check and no log line.
    const QVariant stored = settings.value(key);
    if (!stored.isValid())
        return fallback;
    const QString why = check(stored);
    if (why.isEmpty())
        return stored;
    // The logged key carries the current group: group "plot" and key "pen" give "plot/pen".
    sayOnce(settings, settings.group().isEmpty() ? key : settings.group() + '/' + key, why);
    return fallback;
}

QString colourWhy(const QVariant &value)
{
    // A colour or brush is judged by its spec byte first, since an unknown spec cannot be loaded.
    // A known spec that still yields no valid colour is refused too.
    const int colourSpec = settingsguard::storedColourSpec(value);
    const int brushSpec = settingsguard::storedBrushColourSpec(value);
    if (colourSpec >= 0 || brushSpec >= 0) {
        const bool brush = colourSpec < 0;
        const int spec = brush ? brushSpec : colourSpec;
        if (!settingsguard::isKnownColourSpec(spec))
            return QStringLiteral("a %1 of spec %2").arg(brush ? "brush" : "colour").arg(spec);
        // An invalid QColor fallback makes an unusable value show as invalid rather than as some
        // default colour.
        if (!settingsguard::colourValue(value, QColor()).isValid())
            return brush ? QStringLiteral("a brush that gives no colour") : QStringLiteral("an invalid colour");
        return QString();
    }
    if (value.userType() == QMetaType::QString && QColor::isValidColor(value.toString()))
        return QString();
    return QStringLiteral("no colour (%1)").arg(shown(value));
}

QString textWhy(const QVariant &value)
{
    return value.userType() == QMetaType::QString ? QString() : QStringLiteral("no text (%1)").arg(shown(value));
}

QColor colour(const QSettings &settings, const QString &key, const QColor &fallback)
{
    return settingsguard::colourValue(value(settings, key, fallback, colourWhy), fallback);
}

int integer(const QSettings &settings, const QString &key, int fallback, int least, int most)
{
    return value(settings, key, fallback, [least, most](const QVariant &v) {
               bool ok = false;
               qlonglong n = 0;
               // Only text and integer kinds convert, so 2.5 or a bool is refused, not truncated.
               // The range test runs on the 64-bit value before toInt: 5000000000 with most 100 is
               // refused instead of wrapping.
               if (v.userType() == QMetaType::QString || isWholeType(v.userType()))
                   n = v.toLongLong(&ok);
               if (!ok)
                   return QStringLiteral("no whole number (%1)").arg(shown(v));
               return n < least || n > most ? rangeWhy(QString::number(n), least, most) : QString();
           })
        .toInt();
}

double number(const QSettings &settings, const QString &key, double fallback, double least, double most)
{
    return value(settings, key, fallback, [least, most](const QVariant &v) {
               bool ok = false;
               double n = 0;
               if (v.userType() == QMetaType::QString || isNumberType(v.userType()))
                   n = v.toDouble(&ok);
               // A stored double can be infinite or NaN, and NaN would pass both range
               // comparisons, so isfinite refuses them.
               if (!ok || !std::isfinite(n))
                   return QStringLiteral("no number (%1)").arg(shown(v));
               return n < least || n > most ? rangeWhy(QString::number(n), least, most) : QString();
           })
        .toDouble();
}

bool flag(const QSettings &settings, const QString &key, bool fallback)
{
    return value(settings, key, fallback, [](const QVariant &v) {
               if (v.userType() == QMetaType::Bool)
                   return QString();
               static const QStringList words{"true", "false", "1", "0"};
               // Words in any case, or an integer 0 or 1. A value such as "yes" or 2 is refused so
               // toBool does not turn it into a flag.
               if ((v.userType() == QMetaType::QString && words.contains(v.toString().toLower()))
                   || (isWholeType(v.userType()) && (v.toLongLong() == 0 || v.toLongLong() == 1)))
                   return QString();
               return QStringLiteral("no true or false (%1)").arg(shown(v));
           })
        .toBool();
}

QString text(const QSettings &settings, const QString &key, const QString &fallback)
{
    // A number stored at a text key falls back instead of being converted.
    return value(settings, key, fallback, textWhy).toString();
}

QRect rect(const QSettings &settings, const QString &key, const QRect &fallback)
{
    return value(settings, key, fallback, [](const QVariant &v) {
               // Only a real QRect passes; text or a list of numbers gives the fallback.
               return v.userType() == QMetaType::QRect ? QString() : QStringLiteral("no rectangle (%1)").arg(shown(v));
           })
        .toRect();
}

} // namespace storedsetting
