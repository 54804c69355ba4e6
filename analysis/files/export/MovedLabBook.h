#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// A recording's lab book moved onto the time line of a recording made from
// part of it (an exported range, a merge): each entry at its time there, and
// an entry whose time falls outside it kept as a head line, so no note is lost.
namespace movedlabbook {

// An entry line and its time in the new recording, in ms.
struct Timed
{
    qint64 ms;
    QString line;
};

struct Moved
{
    QStringList head;           // head lines, and the entries outside, in reading order
    std::vector<Timed> entries; // in reading order (a gap's entry may follow later ones)
};

// Rewrites a part of an entry line outside its quoted note.
using Rewrite = std::function<QString(const QString &)>;

// The new recording's start in the source, in whole ms, as the lab books say it;
// at most 2^62 ms either way (a rate no recording has, down to 0 or not a
// number, gives that bound).
qint64 shiftMs(long long offset, double rateHz);

// That shift as the head lines say it: seconds with the milliseconds it has
// and no trailing zeros ("75704.833", "3", "0.5"), so the text gives back
// the exact shift whatever its size.
QString shiftText(long long offset, double rateHz);

// The lines of a lab book whose new recording holds samples offset to
// offset + length - 1 of its own: relative times less the offset, days
// counted as the marker store counts them (LabBookFormat::RelativeDays); an
// entry before the new start or after its end becomes
// "_Outside the <what> time: <line>". An entry without a relative
// time keeps it and the time of the one before. rewrite, when given, is
// applied to the parts outside the note.
Moved move(const QStringList &lines, long long offset, long long length, double rateHz, const QString &what,
           const Rewrite &rewrite = {});

// The lab book of samples offset to offset + length - 1 of a recording
// (named name) whose lab book has these lines: one head line saying the
// shift, then the moved lines.
QString ofRange(const QStringList &lines, const QString &name, long long offset, long long length, double rateHz);

// The lines of the lab book file at path; none when it cannot be read (an
// empty file has one empty line).
QStringList readLines(const QString &path);

// What an export of that range writes as its lab book instead of a copy of
// the file at path; none for the whole recording (its lab book is copied as
// it is) or when there is no lab book to read.
std::optional<QString> forExport(const QString &path, const QString &name, long long offset, long long length,
                                 long long size, double rateHz);

} // namespace movedlabbook
