/*
 * Moves lab-book lines onto the time line of a recording cut from a source. shiftMs() turns a
 * sample offset into whole milliseconds. move() splits each line around its quoted note, subtracts
 * that shift from the relative time, and sorts the lines into head lines and timed entries.
 * ofRange() puts the result under one head line that states the shift as shiftText() writes it.
 * forExport() reads the file with readLines() and skips all of this for the whole recording.
 */
#include "analysis/files/export/MovedLabBook.h"

#include "common/writers/LabBookFormat.h"

#include <QFile>
#include <QTime>

#include <cmath>

namespace movedlabbook {

namespace {

constexpr qint64 MsPerDay = LabBookFormat::MsPerDay;
// 2^62 ms: far beyond any recording, and a lab-book time less it cannot overflow.
constexpr double MostShiftMs = 4611686018427387904.0;

} // namespace

qint64 shiftMs(long long offset, double rateHz)
{
    // The first sample starts at 0 at any rate.
    if (offset == 0)
        return 0;
    // Example: offset 48000 at 48000 Hz gives 1000 ms. A rate of 0 gives an infinity that qBound
    // clamps to the 2^62 bound. A NaN rate fails every comparison, so it is caught before the
    // clamp.
    const double ms = double(offset) * 1000.0 / rateHz;
    // A rate that places no sample in time puts every entry outside.
    if (std::isnan(ms))
        return qint64(MostShiftMs);
    // llround rounds halves away from zero, so 0.5 ms becomes 1 and -0.5 ms becomes -1.
    return std::llround(qBound(-MostShiftMs, ms, MostShiftMs));
}

QString shiftText(long long offset, double rateHz)
{
    const qint64 ms = shiftMs(offset, rateHz);
    // The text is built from the magnitude so the sign goes in front only once: -1500 ms gives "1"
    // and "500", then "-1.5".
    const qint64 size = ms < 0 ? -ms : ms;
    QString text = QString::number(size / 1000);
    // Whole seconds get no fraction: 3000 ms gives "3".
    if (size % 1000 != 0) {
        // The fraction is padded to three digits before trailing zeros go, so 1005 ms gives
        // "1.005" and 1500 ms gives "1.5".
        QString fraction = QStringLiteral("%1").arg(size % 1000, 3, 10, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        text += QLatin1Char('.') + fraction;
    }
    return ms < 0 ? QLatin1Char('-') + text : text;
}

Moved move(const QStringList &lines, long long offset, long long length, double rateHz, const QString &what,
           const Rewrite &rewrite)
{
    const qint64 shift = shiftMs(offset, rateHz);
    // End of the new recording in ms, left unrounded. An entry exactly at it is kept; one past it
    // goes outside.
    const double endMs = double(length) * 1000.0 / rateHz;
    const QString outside = QStringLiteral("Outside the %1 time: ").arg(what);
    const auto rewritten = [&rewrite](const QString &part) { return rewrite ? rewrite(part) : part; };
    Moved moved;
    LabBookFormat::RelativeDays days;
    qint64 lastMs = 0;
    for (const QString &read : lines) {
        // As the reader takes it.
        const QString line = read.simplified();
        if (line.isEmpty())
            continue;
        if (LabBookFormat::isHeadLine(line)) {
            moved.head << line;
            continue;
        }
        // Nothing inside the note is touched.
        const int open = line.indexOf(QLatin1Char('\''));
        // The note runs from the first quote to the last, both included. Text after the last quote
        // is rewritten like the fields before the note. A line with no quote is all fields.
        const int close = line.lastIndexOf(QLatin1Char('\''));
        const QString before = open < 0 ? line : line.left(open);
        const QString note = open < 0 ? QString() : line.mid(open, close - open + 1);
        const QString after = open < 0 ? QString() : line.mid(close + 1);
        QStringList fields = LabBookFormat::fields(before);
        // Field 1 holds the relative time. A line whose field 1 is not a time takes lastMs and
        // keeps its fields unchanged.
        const QTime relative = LabBookFormat::readTime(fields.value(1));
        qint64 ms = lastMs;
        if (relative.isValid()) {
            // days.next() is called for every timed line in reading order, including those then
            // set outside, so the day count sees the full sequence of timed entries.
            const qint64 day =
                days.next(LabBookFormat::readTime(fields.value(0)), relative, LabBookFormat::isGapEntry(line));
            // Example: with a shift of 1000 ms, day 0 and relative time 00:00:05, ms is 4000 and
            // field 1 becomes 00:00:04.
            ms = day * MsPerDay + relative.msecsSinceStartOfDay() - shift;
            // Outside entries join the head as head lines and leave lastMs unchanged.
            if (ms < 0 || double(ms) > endMs) {
                moved.head << LabBookFormat::headLine(outside + line);
                continue;
            }
            // ms % MsPerDay keeps only the time of day; the remainder is under a day, so it fits
            // an int.
            fields[1] = LabBookFormat::timeText(QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay)));
        }
        lastMs = ms;
        moved.entries.push_back({ms, rewritten(LabBookFormat::joinFields(fields)) + note + rewritten(after)});
    }
    return moved;
}

QString ofRange(const QStringList &lines, const QString &name, long long offset, long long length, double rateHz)
{
    const Moved moved = move(lines, offset, length, rateHz, QStringLiteral("exported"));
    QStringList out{LabBookFormat::headLine(QStringLiteral("Lab book of %1 (exported time = its time - %2 s)")
                                                .arg(name, shiftText(offset, rateHz)))};
    out << moved.head;
    for (const Timed &e : moved.entries)
        out << e.line;
    // Every line, the last included, ends with a newline.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    // An empty path counts as no lab book, and no open is attempted.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

std::optional<QString> forExport(const QString &path, const QString &name, long long offset, long long length,
                                 long long size, double rateHz)
{
    // Whole recording: nothing to move.
    if (offset <= 0 && length >= size)
        return std::nullopt;
    const QStringList lines = readLines(path);
    // readLines() is empty only when the file cannot be read. An empty file yields one empty line,
    // which gives an output of just the shift head line.
    if (lines.isEmpty())
        return std::nullopt;
    return ofRange(lines, name, offset, length, rateHz);
}

} // namespace movedlabbook
