#pragma once

#include <QLatin1String>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>

// The lab-book line as the acquisition program writes it and the analysis
// program reads it back: entry lines are fields joined by the separator (two
// times, then the type word, then the kind's items); head lines start with the
// head-line prefix and are never entries. Both sides use these words only.
namespace LabBookFormat {

constexpr QLatin1String Separator(", ");
// Absolute and relative times, 24-hour clock; the relative one wraps after a day.
constexpr QLatin1String TimeForm("hh:mm:ss.zzz");
// The relative time of an entry made while nothing is recorded.
constexpr QLatin1String NotRecording("Not Recording");
constexpr QLatin1Char HeadLinePrefix('_');
// A recording's lab book is its base name followed by this.
constexpr QLatin1String FileSuffix("_lab_book.txt");

// Type words, the third field of an entry line.
constexpr QLatin1String WrittenNote("Written Note");
constexpr QLatin1String DisplayFilter("Display Filter");
constexpr QLatin1String MembraneMonitor("Membrane Monitor");
constexpr QLatin1String NoiseReport("Noise Report");
constexpr QLatin1String RCEstimation("RC Estimation");
constexpr QLatin1String Histogram("Histogram");
constexpr QLatin1String EventsDetection("Events Detection");
constexpr QLatin1String IVGraph("I/V graph");

// Items the reader looks for by their whole name.
constexpr QLatin1String ChannelItem("Channel: ");
constexpr QLatin1String ChannelSwitchedOffItem("Channel switched off: ");
constexpr QLatin1String NoFilterItem("No Filter");

inline QString timeText(const QTime &time)
{
    // C locale: the digits are read back by programs, whatever the user's locale.
    return QLocale::c().toString(time, TimeForm);
}

// Invalid for any text that is no time ("Not Recording" included).
inline QTime readTime(const QString &text)
{
    return QTime::fromString(text, TimeForm);
}

inline QString headLine(const QString &text)
{
    return HeadLinePrefix + text;
}

inline bool isHeadLine(const QString &line)
{
    return line.startsWith(HeadLinePrefix);
}

// Fields of a line; empty ones stay and nothing is trimmed.
inline QStringList fields(const QString &line)
{
    return line.split(Separator);
}

inline QString joinFields(const QStringList &items)
{
    return items.join(Separator);
}

// The type word of an entry line; empty for a line of fewer than three fields.
inline QString typeWord(const QString &line)
{
    return fields(line).value(2);
}

constexpr int MsPerDay = 24 * 60 * 60 * 1000;

// How far b lies after a on a 24-hour clock, in [0, a day).
inline int msAfter(const QTime &a, const QTime &b)
{
    const int d = b.msecsSinceStartOfDay() - a.msecsSinceStartOfDay();
    return d < 0 ? d + MsPerDay : d;
}

// The whole days a lab book's relative clock has wrapped, entry by entry in
// file order. An earlier relative time than the one before starts the next
// day, unless the absolute time went back as well (each by less than half a
// day on the 24-hour clock): a gap's entry is written once the files hold a
// second beyond it, after entries made meanwhile, and its absolute time is
// the recording's start plus its samples' time, where at a real wrap the
// absolute time moves on. Such a late entry stands before the entry it
// follows and leaves the count of the next ones alone.
class RelativeDays
{
public:
    // The days before this entry's relative time (a valid one); its absolute
    // time may be invalid, and then the relative times alone decide.
    int next(const QTime &absolute, const QTime &relative)
    {
        if (lastRelative.isValid()) {
            const int fell = msAfter(relative, lastRelative);
            const int wentBack = absolute.isValid() && lastAbsolute.isValid() ? msAfter(absolute, lastAbsolute) : 0;
            if (fell > 0 && fell < MsPerDay / 2 && wentBack > 0 && wentBack < MsPerDay / 2)
                // Made shortly before the last one, maybe on its day's eve.
                return relative > lastRelative && days > 0 ? days - 1 : days;
            if (relative < lastRelative)
                ++days;
        }
        lastAbsolute = absolute;
        lastRelative = relative;
        return days;
    }

private:
    QTime lastAbsolute;
    QTime lastRelative;
    int days = 0;
};

} // namespace LabBookFormat
