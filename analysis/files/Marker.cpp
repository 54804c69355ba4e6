/*
 * Holds one lab-book entry's type, absolute and relative clock times and channel, and turns them
 * into text. relativeDays is set only by MarkerStore as a friend; it adds whole days to the
 * relative clock, which wraps daily.
 */
#include "analysis/files/Marker.h"

#include "common/writers/LabBookFormat.h"

namespace {

constexpr double SecondsPerDay = 24 * 60 * 60;

} // namespace

Marker::Marker(MarkerType t, QTime absolute, QTime relative, int ch)
    : type(t)
    , absoluteTime(absolute)
    , relativeTime(relative)
    , channel(ch)
{
}

// An invalid time gives empty text, not a formatted invalid value.
QString Marker::timeText(const QTime &time)
{
    return time.isValid() ? LabBookFormat::timeText(time) : QString();
}

double Marker::GetRelativeSeconds() const
{
    if (!relativeTime.isValid())
        return 0;
    // Example: 1 day and 00:30:00 gives 86400 + 1800 = 88200 seconds.
    return relativeDays * SecondsPerDay + relativeTime.msecsSinceStartOfDay() / 1000.0;
}

QString Marker::GetRelativeTimeText() const
{
    // Qt::TextDate writes the clock as "hh:mm:ss".
    const QString time = relativeTime.toString(Qt::TextDate);
    // The clock alone reads the same every day.
    return relativeDays > 0 && relativeTime.isValid() ? QStringLiteral("%1 d %2").arg(relativeDays).arg(time) : time;
}

QString Marker::ToString() const
{
    return "abs time: " + timeText(absoluteTime) + ", rel time " + timeText(relativeTime) + ", type "
        + QString::number(type) + ", channel: " + QString::number(channel);
}

QList<QStringList> Marker::ToStringBase() const
{
    QList<QStringList> rows{{timeText(absoluteTime)}, {timeText(relativeTime)}};
    // The first name listed for the type; a type with no entry gives no row.
    const QString word = MARKER_TYPE_NAMES.value(type).value(0);
    if (!word.isEmpty())
        rows.append({word});
    // A channel of 0 or below gives no Channel row.
    if (channel > 0)
        rows.append({QStringLiteral("Channel"), QString::number(channel)});
    return rows;
}
