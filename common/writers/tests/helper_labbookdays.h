#pragma once

// The day table: lab books whose entries are not in time order or span days,
// and the time each entry stands at in its recording. The day rule, the
// marker store, a range export and a merge must all read them so. Each line:
// "absolute, relative, ...".
#include "common/writers/LabBookFormat.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <vector>

namespace labbookdays {

struct Case
{
    const char *name;
    QStringList lines;
    QList<double> seconds; // of each line, in file order
};

inline QString note(const char *absolute, const char *relative, const char *text)
{
    return QStringLiteral("%1, %2, Written Note, '%3'").arg(absolute, relative, text);
}

// The line as a recording where it stands at ms writes it.
inline QString movedTo(const QString &line, qint64 ms)
{
    QStringList fields = LabBookFormat::fields(line);
    fields[1] = LabBookFormat::timeText(QTime::fromMSecsSinceStartOfDay(int(ms % LabBookFormat::MsPerDay)));
    return LabBookFormat::joinFields(fields);
}

inline const std::vector<Case> &cases()
{
    static const std::vector<Case> all{
        // The outage's entry stands where the files stopped, after a note made meanwhile.
        {"a note during a link outage, then the outage's entry",
         {note("10:15:01.645", "00:00:01.300", "USB connection lost"),
          note("10:15:02.245", "00:00:01.000",
               "9001 samples (0.900 s) are missing before this point: the USB link was lost")},
         {1.3, 1.0}},
        // Older versions placed notes by the clock since the start, a gap's
        // entry at the start plus its samples' time.
        {"an older version's notes during gaps, then the gaps' entries",
         {note("11:20:05.000", "00:00:05.000", "during the gap"),
          note("11:20:02.499", "00:00:02.499", "2501 samples (2.501 s) are missing before this point"),
          note("11:20:07.000", "00:00:07.000", "after the gap"),
          note("11:20:10.000", "00:00:10.000", "USB connection lost"),
          note("11:20:11.200", "00:00:09.949",
               "1251 samples (1.251 s) are missing before this point: the USB link was lost")},
         {5, 2.499, 7, 10, 9.949}},
        {"a note, an earlier note, an earlier gap entry",
         {note("09:30:02.172", "00:00:02.172", "first"), note("09:30:02.300", "00:00:01.613", "second"),
          note("09:30:02.450", "00:00:01.121", "1000 samples (1.000 s) are missing before this point")},
         {2.172, 1.613, 1.121}},
        // The computer's clock set back between a note and the late entry.
        {"the clock set back 2 s before a late entry",
         {note("14:00:05.000", "00:00:05.000", "before"),
          note("14:00:03.100", "00:00:04.000", "500 samples (0.500 s) are missing before this point"),
          note("14:00:04.000", "00:00:06.000", "after")},
         {5, 4, 6}},
        {"the clock set back 1 h before a late entry",
         {note("14:00:05.000", "00:00:05.000", "before"),
          note("13:00:05.100", "00:00:04.000", "500 samples (0.500 s) are missing before this point"),
          note("13:00:06.000", "00:00:06.000", "after")},
         {5, 4, 6}},
        // An older version wrote a gap's entry up to the samples lost so far late.
        {"a gap's entry 15 min late",
         {note("09:00:00.000", "01:00:00.000", "during the gap"),
          note("09:00:02.000", "00:45:00.000", "9000000 samples (900.000 s) are missing before this point"),
          note("09:00:03.000", "01:00:03.000", "after the gap")},
         {3600, 2700, 3603}},
        {"a gap's entry 5 min late",
         {note("09:00:00.000", "01:00:00.000", "during the gap"),
          note("09:00:02.000", "00:55:00.000", "3000000 samples (300.000 s) are missing before this point"),
          note("09:00:03.000", "01:00:03.000", "after the gap")},
         {3600, 3300, 3603}},
        // Recordings longer than a day, started at 08:00.
        {"17 h between notes",
         {note("18:00:00.000", "10:00:00.000", "evening"), note("11:00:00.000", "03:00:00.000", "next morning")},
         {36000, 97200}},
        // The amplifier's clock ran 10 s ahead over the 19 h.
        {"19 h, then 5.5 h between notes",
         {note("09:00:00.000", "01:00:00.000", "start"), note("03:59:50.000", "20:00:00.000", "night"),
          note("09:29:50.000", "01:30:00.000", "next morning")},
         {3600, 72000, 91800}},
        {"midnight of the relative clock",
         {note("07:59:59.000", "23:59:59.000", "before midnight"),
          note("08:00:01.000", "00:00:01.000", "after midnight")},
         {86399, 86401}},
        {"midnight of the relative clock, the clock set back 1 h",
         {note("07:59:59.000", "23:59:59.000", "before midnight"),
          note("07:00:01.000", "00:00:01.000", "after midnight")},
         {86399, 86401}},
        // 13 h on the relative clock while the computer's clock moved on less:
        // set back (the end of daylight-saving time, a time sync), or slower
        // than the amplifier's (the simulator's clock=10000).
        {"13 h between notes, the clock set back 1 h, then 1 h",
         {note("04:00:00.000", "20:00:00.000", "evening"), note("16:00:00.000", "09:00:00.000", "next morning"),
          note("17:00:00.000", "10:00:00.000", "an hour on")},
         {72000, 118800, 122400}},
        {"13 h between notes, the clock set back 2 min",
         {note("04:00:00.000", "20:00:00.000", "evening"), note("16:58:00.000", "09:00:00.000", "next morning")},
         {72000, 118800}},
        {"13 h between notes, the amplifier's clock 1 % fast",
         {note("04:00:00.000", "20:00:00.000", "evening"), note("16:52:16.634", "09:00:00.000", "next morning")},
         {72000, 118800}},
        // A daily note a little before the hour of the last one.
        {"23 h 55 min, then 3 h between notes",
         {note("09:00:00.000", "01:00:00.000", "day one"), note("08:55:00.000", "00:55:00.000", "day two"),
          note("12:00:00.000", "04:00:00.000", "day two, later")},
         {3600, 89700, 100800}},
        {"23 h 50 min between notes, the amplifier's clock 1 % fast",
         {note("04:00:00.000", "20:00:00.000", "day one"), note("03:35:50.495", "19:50:00.000", "day two")},
         {72000, 157800}},
        {"23 h 55 min between notes, the amplifier's clock 1 % slow",
         {note("18:00:00.000", "10:00:00.000", "day one"), note("18:09:21.000", "09:55:00.000", "day two")},
         {36000, 122100}},
        {"23 h 59 min 30 s between notes, the clock set back 2 min",
         {note("04:00:00.000", "20:00:00.000", "day one"), note("03:57:30.000", "19:59:30.000", "day two")},
         {72000, 158370}},
        // Samples lost between two entries lengthen the absolute stretch.
        {"a gap's entry 20 h after a note, 3 h lost",
         {note("13:00:00.000", "05:00:00.000", "morning"),
          note("12:00:00.000", "01:00:00.000",
               "108000000 samples (10800.000 s) are missing before this point: the USB link was lost"),
          note("12:00:01.000", "01:00:01.000", "after the outage")},
         {18000, 90000, 90001}},
        // An older version's gap entry after an outage overnight.
        {"a gap's entry 11 h late",
         {note("20:00:00.000", "12:00:00.000", "during the gap"),
          note("20:00:02.000", "01:00:00.000", "396000000 samples (39600.000 s) are missing before this point"),
          note("20:00:03.000", "12:00:03.000", "after the gap")},
         {43200, 3600, 43203}},
        // A window starved of the event loop writes a gap's entry well after
        // the notes placed beyond it; its absolute time is its place's.
        {"a gap's entry 15 s late, after a starved window",
         {note("09:00:30.410", "00:00:30.000", "during the stall"),
          note("09:00:15.410", "00:00:15.000",
               "At least 4096 samples (0.410 s) are missing before this point: the program could not keep up with "
               "the data stream"),
          note("09:00:45.410", "00:00:45.000", "after the stall")},
         {30, 15, 45}},
        {"a gap's entry 30 s late, no absolute times",
         {note("--", "00:01:00.000", "a note"),
          note("--", "00:00:30.000", "30000 samples (3.000 s) are missing before this point: the USB link was lost"),
          note("--", "00:01:05.000", "after")},
         {60, 30, 65}},
        {"the clock set back 1 h before a gap's entry 30 s late",
         {note("14:00:35.000", "00:00:35.000", "before"),
          note("13:00:05.100", "00:00:05.000", "500 samples (0.500 s) are missing before this point"),
          note("13:00:36.000", "00:00:36.000", "after")},
         {35, 5, 36}},
        // A daily note's stretch runs past a day, to where a late entry's would
        // be: samples lost before it, the clock set forward, a slow crystal.
        {"23 h 50 min between notes, 15 min lost before the second",
         {note("18:00:00.000", "10:00:00.000", "day one"), note("18:05:00.000", "09:50:00.000", "day two"),
          note("18:04:59.000", "09:49:59.000",
               "9000000 samples (900.000 s) are missing before this point: the USB link was lost")},
         {36000, 121800, 121799}},
        {"23 h 50 min between notes, the clock set forward 1 h",
         {note("18:00:00.000", "10:00:00.000", "day one"), note("18:50:00.000", "09:50:00.000", "day two")},
         {36000, 121800}},
        {"23 h 55 min between notes, the amplifier's crystal at 99 % of its rate",
         {note("18:00:00.000", "10:00:00.000", "day one"), note("18:09:29.697", "09:55:00.000", "day two")},
         {36000, 122100}},
        // 23 h apart by the samples, the clock set forward an hour between.
        {"daily notes at 09:00 across the start of daylight-saving time",
         {note("09:00:00.000", "01:00:00.000", "day one"), note("09:00:00.000", "00:00:00.000", "day two"),
          note("12:00:00.000", "03:00:00.000", "day two, later")},
         {3600, 86400, 97200}},
        {"a gap's entry 23 h 30 min after a note, 45 min lost",
         {note("18:00:00.000", "10:00:00.000", "day one"),
          note("18:15:00.000", "09:30:00.000",
               "27000000 samples (2700.000 s) are missing before this point: the USB link was lost"),
          note("18:15:01.000", "09:30:01.000", "after the outage")},
         {36000, 120600, 120601}},
        {"a gap's entry 20 h after a note, 5 h lost, the wall clock past midnight",
         {note("23:30:00.000", "05:00:00.000", "evening"),
          note("00:30:00.000", "01:00:00.000",
               "180000000 samples (18000.000 s) are missing before this point: the USB link was lost"),
          note("00:30:01.000", "01:00:01.000", "after the outage")},
         {18000, 90000, 90001}},
        // An older version's late gap entry, a moment before the note on a
        // clock set back across midnight.
        {"a gap's entry 15 min late, the clock set back 2 s across midnight",
         {note("00:00:01.000", "01:00:00.000", "during the gap"),
          note("23:59:59.000", "00:45:00.000", "9000000 samples (900.000 s) are missing before this point"),
          note("00:00:04.000", "01:00:03.000", "after the gap")},
         {3600, 2700, 3603}},
        // 13 h back on the relative clock is 11 h ahead, whatever the rest says.
        {"a gap's entry 11 h after a note, 13 h lost",
         {note("04:00:00.000", "20:00:00.000", "evening"),
          note("04:00:00.000", "07:00:00.000",
               "468000000 samples (46800.000 s) are missing before this point: the USB link was lost"),
          note("04:00:01.000", "07:00:01.000", "after the outage")},
         {72000, 111600, 111601}},
    };
    return all;
}

} // namespace labbookdays
