/*
 * Holds what every lab-book entry shares: the two stamped times, the separator taken from the
 * shared format, and the number forms and joining helpers that each kind uses to build its line
 * and its short tag text.
 */
#include "acquisition/recording/LabBookEvent.h"

#include "common/writers/LabBookFormat.h"

#include <QStringList>

LabBookEvent::LabBookEvent(LbkEventType_t t)
    : type(t)
    , separator(LabBookFormat::Separator)
{
}

QString LabBookEvent::buildString()
{
    return absoluteTime + separator + relativeTime;
}

QString LabBookEvent::buildShortString()
{
    return QString();
}

void LabBookEvent::copyContent(LabBookEvent *target) const
{
    target->absoluteTime = absoluteTime;
    target->relativeTime = relativeTime;
    target->mark = mark;
}

QString LabBookEvent::g6(double value)
{
    // Six significant digits, so 1234567.0 becomes "1.23457e+06"; f2 gives two decimals, so
    // 3.14159 becomes "3.14".
    return QString::number(value, 'g', 6);
}

QString LabBookEvent::f2(double value)
{
    return QString::number(value, 'f', 2);
}

QString LabBookEvent::integer(int value)
{
    return QString::number(value);
}

QString LabBookEvent::valueItem(const QString &name, double value, const QString &unit)
{
    return name + g6(value) + " [" + unit + "]";
}

QString LabBookEvent::join(const QStringList &items) const
{
    return items.join(separator);
}

QString LabBookEvent::line(const QStringList &items)
{
    // Calls the base buildString by name, not virtually, because a subclass override that calls
    // line() would otherwise call itself again.
    return LabBookEvent::buildString() + separator + join(items);
}
