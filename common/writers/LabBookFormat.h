#pragma once

#include <QLatin1String>
#include <QLocale>
#include <QRegularExpression>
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

// Whether an entry line is the one a recording writes where its files lack
// samples: a Written Note "[At least ]N samples (S s) are missing before this
// point: <why>" (older lab books may lack the why). Its absolute time is the
// recording's start plus its sample's time, not the moment it was written.
inline bool isGapEntry(const QString &line)
{
    static const QRegularExpression note(
        QStringLiteral("^'(At least )?\\d+ samples \\([^)]*\\) are missing before this point"));
    return typeWord(line) == WrittenNote && note.match(line.section(Separator, 3)).hasMatch();
}

// The whole days a lab book's relative clock has wrapped, entry by entry in
// file order. Each entry is placed against the furthest one read so far: up
// to 12 h ahead on the relative clock, it is that far after it (the next day
// past midnight). Less than 12 h behind, it is either a late entry that far
// before it or, in a recording longer than a day, the step ahead after it (a
// daily note a little before the hour of the last). Entries more than a day
// apart read whole days closer: neither clock tells whole days.
//
// Only a gap's entry is written late: once the files hold a second beyond it
// (later from a starved window or a writer behind), and by older versions up
// to minutes after a later note, or behind notes they placed by the clock
// since the start, which ran ahead of the files by what was lost. Any other
// entry is written once its place is known, in time order but for moments:
// up to LateWindowMs behind it is late, further behind the next day's,
// whatever the absolute times say (samples lost before a daily note, the
// clock set forward or a slow amplifier clock carry its stretch past a day,
// to where a late entry's would be).
//
// A gap's entry's absolute time is its place's, not when it was written: up
// to GapLateWindowMs behind, it is late. Further behind, the absolute times
// decide. An older version's late gap entry lies a moment from the notes made
// during its gap; the next day's lies the step ahead later, give or take the
// amplifier's clock running up to 1 % off the computer's, or later still
// (samples lost meanwhile). Each reading asks the computer's clock to have
// been set back or forward by however much the stretch misses it; the one
// asking less holds, the late one on a tie. Without absolute times the entry
// is the next day's. Nothing lies before the first sample.
class RelativeDays
{
public:
    // How far behind any entry is late, and how soon after the furthest one
    // an older version's late gap entry is written.
    static constexpr int LateWindowMs = 10 * 1000;
    // How far behind a gap's entry is late whatever the absolute times say.
    static constexpr int GapLateWindowMs = 10 * 60 * 1000;

    // The days before this entry's relative time (a valid one); its absolute
    // time may be invalid, and then the relative times alone decide.
    // gapEntry: the line is a gap's entry (isGapEntry).
    int next(const QTime &absolute, const QTime &relative, bool gapEntry = false)
    {
        const qint64 time = relative.msecsSinceStartOfDay();
        if (furthest < 0) {
            take(time, absolute);
            return 0;
        }
        const int ahead = int((time - furthest % MsPerDay + MsPerDay) % MsPerDay);
        const int behind = MsPerDay - ahead;
        const qint64 late = furthest - behind;
        if (ahead > behind && late >= 0 && isLate(ahead, behind, absolute, gapEntry))
            return int(late / MsPerDay);
        take(furthest + ahead, absolute);
        return int(furthest / MsPerDay);
    }

private:
    bool isLate(int ahead, int behind, const QTime &absolute, bool gapEntry) const
    {
        if (behind <= LateWindowMs)
            return true;
        if (!gapEntry)
            return false;
        if (behind <= GapLateWindowMs)
            return true;
        if (!absolute.isValid() || !furthestAbsolute.isValid())
            return false;
        const int stretch = msAfter(furthestAbsolute, absolute);
        // Written a moment after the furthest entry.
        const int lateSetting = qMax(0, qMin(stretch, MsPerDay - stretch) - LateWindowMs);
        // How far the stretch runs past the step, within half a day either
        // way: past it (samples lost meanwhile) asks nothing; short of it by
        // more than the drift asks for the clock set back.
        int past = int((qint64(stretch) - ahead + MsPerDay) % MsPerDay);
        if (past > MsPerDay / 2)
            past -= MsPerDay;
        const int drift = ahead / 100 + 1000;
        const int aheadSetting = qMax(0, -past - drift);
        return lateSetting <= aheadSetting;
    }

    void take(qint64 time, const QTime &absolute)
    {
        furthest = time;
        furthestAbsolute = absolute;
    }

    // The furthest full relative time read, in ms (a late entry leaves it),
    // and its entry's absolute time.
    qint64 furthest = -1;
    QTime furthestAbsolute;
};

} // namespace LabBookFormat
