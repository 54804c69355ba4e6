// The merge's rules without a window: which recordings go together, where
// each is cut, how long the result is and what its header says.
#include "analysis/shell/MergePlan.h"

#include "analysis/files/GlvHeader.h"
#include "common/writers/tests/helper_labbookdays.h"

#include <QtTest>

#include <algorithm>

using Offsets = std::vector<long long>;
// These declarations let QTest::addColumn and QFETCH carry the vector and Offsets types.
Q_DECLARE_METATYPE(QVector<merge::Entry>)
Q_DECLARE_METATYPE(Offsets)
Q_DECLARE_METATYPE(QVector<merge::LabBook>)

namespace {

// Only the three fields these rows vary are set; the rest keep their defaults.
merge::Entry entry(const QString &start, double cursorS, long long samples)
{
    merge::Entry e;
    e.acquisitionTime = start;
    e.firstCursorS = cursorS;
    e.samples = samples;
    return e;
}

// Only rate, range and unit are set, which are the values the mismatch rows vary.
MfrHeader_t header(double rateHz, int range, const QString &unit)
{
    MfrHeader_t h;
    h.samplingRateHz = rateHz;
    h.range = range;
    h.rangeUnit = unit;
    return h;
}

} // namespace

class TestMergePlan : public QObject
{
    Q_OBJECT

private slots:
    void plan_data()
    {
        // offsets is the number of samples each recording loses from its start, length is the
        // merged sample count, and latest is the index of the recording that starts last, whose
        // offset is 0.
        QTest::addColumn<QVector<merge::Entry>>("entries"); // current-only ones, then the reference
        QTest::addColumn<double>("rateHz");
        QTest::addColumn<Offsets>("offsets");
        QTest::addColumn<long long>("length");
        QTest::addColumn<int>("latest");

        const QString day = QStringLiteral("13/12/2026 10:00:00.000");
        // The side started 5 s and the reference 2 s before their cursors, so the reference starts
        // last. The side loses (5 - 2) × 10000 = 30000 samples, and length is min(60000 - 30000,
        // 40000) = 30000.
        QTest::newRow("cursors 5 s and 2 s, same day")
            << QVector<merge::Entry>{entry(day, 5.0, 60000), entry(day, 2.0, 40000)} << 10000.0
            << Offsets{30000, 0} << 30000LL << 1;
        // min(90000 - 30000, 40000) = 40000, so the reference sets the length.
        QTest::newRow("reference the shorter after its cut")
            << QVector<merge::Entry>{entry(day, 5.0, 90000), entry(day, 2.0, 40000)} << 10000.0
            << Offsets{30000, 0} << 40000LL << 1;
        // A lone recording is not cut: its offset is 0 and its length is its own sample count.
        QTest::newRow("reference alone") << QVector<merge::Entry>{entry(day, 1.5, 1234)} << 10000.0 << Offsets{0}
                                         << 1234LL << 0;
        // At 1 kHz, the smallest cursor, 0.5 s, starts last. The offsets are (1.0 - 0.5) × 1000 =
        // 500 and (1.25 - 0.5) × 1000 = 750, and length is min(4500, 5000, 4250) = 4250.
        QTest::newRow("reference cut, three recordings")
            << QVector<merge::Entry>{entry(day, 1.0, 5000), entry(day, 0.5, 5000), entry(day, 1.25, 5000)}
            << 1000.0 << Offsets{500, 0, 750} << 4250LL << 1;
        // The clock times of later headers do not count: their cursors place them.
        QTest::newRow("later header times ignored")
            << QVector<merge::Entry>{entry(day, 1.0, 5000), entry(QStringLiteral("13/12/2026 11:00:00.000"), 1.0, 5000)}
            << 1000.0 << Offsets{0, 0} << 5000LL << 1;
        // With equal cursors and dates nobody is cut, and latest goes to the last entry, the
        // reference.
        QTest::newRow("full tie: the reference is the latest")
            << QVector<merge::Entry>{entry(day, 2.0, 100), entry(day, 2.0, 100)} << 10.0 << Offsets{0, 0} << 100LL
            << 1;
        // (5.3 - 2.1) × 10000 must give exactly 32000, not one sample less through floating-point
        // error. Length is 100000 - 32000 = 68000.
        QTest::newRow("cursors 3.2 s apart: whole samples")
            << QVector<merge::Entry>{entry(day, 5.3, 100000), entry(day, 2.1, 100000)} << 10000.0
            << Offsets{32000, 0} << 68000LL << 1;
        // The next day's date puts the first recording last. The reference loses 86400 s × 10 Hz =
        // 864000 samples, leaving 136000, so length is min(100, 136000) = 100.
        QTest::newRow("next day adds a day")
            << QVector<merge::Entry>{entry(QStringLiteral("14/12/2026 00:00:01.000"), 1.0, 100),
                                     entry(day, 1.0, 1000000)}
            << 10.0 << Offsets{0, 864000} << 100LL << 0;
        // The reference's 1000 samples minus 864000 leave -863000. The length is returned as it
        // is, even at or below 0.
        QTest::newRow("next day, no overlap")
            << QVector<merge::Entry>{entry(QStringLiteral("14/12/2026 00:00:01.000"), 1.0, 100),
                                     entry(day, 1.0, 1000)}
            << 10.0 << Offsets{0, 864000} << -863000LL << 0;
        // An unreadable date is the latest date read: no offset below 0.
        QTest::newRow("unreadable date")
            << QVector<merge::Entry>{entry(QStringLiteral("garbage"), 2.0, 100), entry(day, 1.0, 100),
                                     entry(QStringLiteral("12/12/2026 23:59:00.000"), 1.0, 1000000)}
            << 10.0 << Offsets{10, 0, 864000} << 90LL << 1;
        // With no dates, the cursors alone decide: (3.0 - 1.0) × 10 = 20, and length is 100 - 20 =
        // 80.
        QTest::newRow("no date at all")
            << QVector<merge::Entry>{entry(QString(), 3.0, 100), entry(QString(), 1.0, 100)} << 10.0
            << Offsets{20, 0} << 80LL << 1;
    }

    void plan()
    {
        QFETCH(QVector<merge::Entry>, entries);
        QFETCH(double, rateHz);
        QFETCH(Offsets, offsets);
        QFETCH(long long, length);
        QFETCH(int, latest);

        const merge::Plan p = merge::plan(entries, rateHz);
        QCOMPARE(p.offsets, offsets);
        QCOMPARE(p.length, length);
        QCOMPARE(p.latest, latest);
    }

    // Starts further apart than any sample index reaches at the rate: no overlap, no negative offset.
    void farApart_data()
    {
        QTest::addColumn<QVector<merge::Entry>>("entries");
        QTest::addColumn<double>("rateHz");
        const QString early = QStringLiteral("01/01/0100 00:00:00.000");
        const QString late = QStringLiteral("31/12/9999 23:59:59.000");
        // Nearly 9900 years at 100 MHz is about 3.1e18 samples. Whichever entry is the reference,
        // every offset must stay at or above 0 and the length must not come out positive.
        QTest::newRow("reference millennia earlier, 100 MHz")
            << QVector<merge::Entry>{entry(late, 1.0, 1000000), entry(early, 1.0, 1000000)} << 100e6;
        QTest::newRow("reference millennia later, 100 MHz")
            << QVector<merge::Entry>{entry(early, 1.0, 1000000), entry(late, 1.0, 1000000)} << 100e6;
        QTest::newRow("three, one far, 100 MHz") << QVector<merge::Entry>{
            entry(late, 1.0, 1000000), entry(late, 2.0, 1000000), entry(early, 1.0, 1000000)} << 100e6;
    }
    void farApart()
    {
        QFETCH(QVector<merge::Entry>, entries);
        QFETCH(double, rateHz);
        const merge::Plan p = merge::plan(entries, rateHz);
        // There is one offset per entry.
        QCOMPARE(int(p.offsets.size()), entries.size());
        for (long long offset : p.offsets)
            QVERIFY2(offset >= 0, QByteArray::number(offset).constData());
        QVERIFY2(p.length <= 0, QByteArray::number(p.length).constData());
    }

    void mismatch_data()
    {
        QTest::addColumn<double>("rateHz");
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");

        // An empty text means the two headers agree.
        QTest::newRow("same") << 10000.0 << 20 << "nA" << QString();
        QTest::newRow("rate") << 20000.0 << 20 << "nA" << "Merged projects must have the same sampling frequency";
        // Rates are compared exactly, so a millionth of a hertz is enough to refuse.
        QTest::newRow("rate barely") << 10000.000001 << 20 << "nA"
                                     << "Merged projects must have the same sampling frequency";
        // Both rate and range differ here, and the rate message is the one given.
        QTest::newRow("rate before range") << 20000.0 << 2 << "pA"
                                           << "Merged projects must have the same sampling frequency";
        QTest::newRow("range") << 10000.0 << 2 << "nA" << "Merged projects must have the same current range";
        // A different unit with the same number still counts as a range mismatch.
        QTest::newRow("unit") << 10000.0 << 20 << "pA" << "Merged projects must have the same current range";
    }

    void mismatch()
    {
        QFETCH(double, rateHz);
        QFETCH(int, range);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        // The first header is always 10 kHz and 20 nA; only the second varies by row.
        QCOMPARE(merge::mismatch(header(10000, 20, "nA"), header(rateHz, range, unit)), text);
    }

    void headerText_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("currents");
        QTest::addColumn<QString>("merged");

        // The blank line goes, and the model line keeps its first word with "Merge" after it. The
        // count becomes 6, and the list names every merged channel.
        QTest::newRow("2.0 with its list")
            << "GLV Version: 2.0\n\nCorvida Tessa four-channel nanopore amplifier\nChannels: 4\nRange: 200 pA\n"
               "Acquisition start time: 13/12/2026 10:00:00.000\nActive channels: 1 3\n"
            << 6
            << "GLV Version: 2.0\nCorvida Merge\nChannels: 6\nRange: 200 pA\n"
               "Acquisition start time: 13/12/2026 10:00:00.000\nActive channels: 1 2 3 4 5 6\n";
        // The last line has no trailing newline, and the list is added on a line of its own.
        QTest::newRow("2.0 without a list: appended")
            << "GLV Version: 2.0\nCorvida Quil\nChannels: 2\nRange: 20 nA" << 3
            << "GLV Version: 2.0\nCorvida Merge\nChannels: 3\nRange: 20 nA\nActive channels: 1 2 3\n";
        // Converted as a copy of it is; its own words kept as they are.
        const QString oneLine = "Corvida Zenob Range: 2 nA (SR): 10 kHz Acquisition time: 13/12/2026 10:00:00.000";
        // The single line is rebuilt as version 2.0 lines: its "10 kHz" is written as 9.765625
        // kHz, and the line itself is kept after "Version 1.0 header: ".
        QTest::newRow("1.0") << oneLine + "\n" << 3
                             << "GLV Version: 2.0\nCorvida Merge\nChannels: 3\nRange: 2 nA\n"
                                "Sampling frequency (SR): 9.765625 kHz\n"
                                "Acquisition start time: 13/12/2026 10:00:00.000\n"
                                "Version 1.0 header: " + oneLine + "\nActive channels: 1 2 3\n";
        // Lines are what the reader takes them for by their first words: a
        // keyword further on makes no line of its kind; a count missing is added.
        QTest::newRow("Corvida and Channels: past a line's start")
            << "GLV Version: 2.0\nMade by Corvida\nDevice Channels: 16\n" << 3
            << "GLV Version: 2.0\nMade by Corvida\nDevice Channels: 16\nChannels: 3\nActive channels: 1 2 3\n";
        // Only the line that starts with "Channels:" has its count changed; the rate line's copy
        // is left alone.
        QTest::newRow("a rate line holding Channels:")
            << "GLV Version: 2.0\n\nCorvida Tessa\nChannels: 4\nSampling frequency (SR): 10 kHz Channels: 4\n"
               "Active channels: 1 2\n"
            << 6
            << "GLV Version: 2.0\nCorvida Merge\nChannels: 6\nSampling frequency (SR): 10 kHz Channels: 4\n"
               "Active channels: 1 2 3 4 5 6\n";
        // Keywords match in any letter case, and the model's first word keeps its own case.
        // "CHANNELS 4" counts even without a colon. The early list is dropped, and a new one is
        // appended at the end.
        QTest::newRow("any letter case, a list before the count")
            << "GLV Version: 2.0\nactive channels: 1\ncorvida tessa\nCHANNELS 4\nRange: 2 nA\n" << 2
            << "GLV Version: 2.0\ncorvida Merge\nCHANNELS 2\nRange: 2 nA\nActive channels: 1 2\n";
    }

    void headerText()
    {
        QFETCH(QString, source);
        QFETCH(int, currents);
        QFETCH(QString, merged);
        QCOMPARE(merge::headerText(source, currents), merged);
        // Read back: every merged current recorded, the source's other values kept.
        const MfrHeader_t in = glv::parse(source), out = glv::parse(merged);
        QCOMPARE(out.channelsNumber, currents);
        QCOMPARE(out.activeChannels, merge::channels(currents));
        QCOMPARE(out.switchedOff, QVector<bool>(currents, false));
        // A source with no model gives no model in the merged header either.
        QCOMPARE(out.model, in.model.isEmpty() ? QString() : QString("Merge"));
        QCOMPARE(out.samplingRateHz, in.samplingRateHz);
        QCOMPARE(out.range, in.range);
        QCOMPARE(out.rangeUnit, in.rangeUnit);
        QCOMPARE(out.acquisitionTime, in.acquisitionTime);
    }

    // The merged lab book: each recording's head lines after one naming it,
    // its entries shifted by its offset (3 s for the side recording) onto
    // its merged channels, the entries of all in time order (equal times in
    // recording order); outside the merged 3 s an entry is a head line. A
    // channel the recording did not record (main's 2) becomes none; nothing
    // inside a note changes.
    void labBook_data()
    {
        // Each LabBook holds a file name, its lines, the recording's own zero-based channels in
        // merged order, and the zero-based merged channel its first channel takes; main's 2 gives
        // "merged channels 3 to 4".
        QTest::addColumn<QVector<merge::LabBook>>("books");
        QTest::addColumn<Offsets>("offsets");
        QTest::addColumn<long long>("length");
        QTest::addColumn<QString>("merged");

        const QString values = ", Mean Current: 1 [pA], Mean Voltage: 2 [mV]";
        // Side's trailing empty line does not appear in the result.
        merge::LabBook side{"side.glv",
                            {"_Session lab book file: s", "_Lab book notes:",
                             "10:00:00.500, 00:00:00.500, Written Note, 'side early', Channel: 1" + values,
                             "10:00:04.000, 00:00:04.000, Written Note, 'side seal', Channel: 2" + values, ""},
                            {0, 1},
                            0};
        // Main recorded only channels 1 and 3 ({0, 2}): its 1 becomes merged 3, its 3 becomes
        // merged 4, and its 2 becomes 0.
        merge::LabBook main{"main.glv",
                            {"_Lab book notes:",
                             "10:00:00.500, 00:00:00.500, Written Note, 'main start', Channel: 1" + values,
                             "10:00:01.000, 00:00:01.000, Membrane Monitor, Channel switched off: 3",
                             "10:00:02.000, 00:00:02.000, Noise Report, Channel: 2, Mean Current: 1 [pA], "
                             "Current Rms: 2 [pA]",
                             "10:00:02.500, 00:00:02.500, Written Note, 'Channel: 9, seal ok', Channel: 3" + values,
                             "10:00:03.500, 00:00:03.500, Written Note, 'main late', Channel: 1" + values},
                            {0, 2},
                            2};
        // "side early" (0.5 s - 3 s) falls before the merged start and "main late" (3.5 s) after
        // its end, so both become "_Outside" head lines. The other entries sort by shifted
        // relative time, with side's 4 s entry, now at 1 s, ahead of main's equal 1 s entry. Only
        // the second column shifts.
        QTest::newRow("two recordings")
            << QVector<merge::LabBook>{side, main} << Offsets{30000, 0} << 30000LL
            << "_Lab book of side.glv (merged channels 1 to 2; merged time = its time - 3 s)\n"
               "_Session lab book file: s\n_Lab book notes:\n"
               "_Outside the merged time: 10:00:00.500, 00:00:00.500, Written Note, 'side early', Channel: 1" + values + "\n"
               "_Lab book of main.glv (merged channels 3 to 4; merged time = its time - 0 s)\n_Lab book notes:\n"
               "_Outside the merged time: 10:00:03.500, 00:00:03.500, Written Note, 'main late', Channel: 1" + values + "\n"
               "10:00:00.500, 00:00:00.500, Written Note, 'main start', Channel: 3" + values + "\n"
               "10:00:04.000, 00:00:01.000, Written Note, 'side seal', Channel: 2" + values + "\n"
               "10:00:01.000, 00:00:01.000, Membrane Monitor, Channel switched off: 4\n"
               "10:00:02.000, 00:00:02.000, Noise Report, Channel: 0, Mean Current: 1 [pA], Current Rms: 2 [pA]\n"
               "10:00:02.500, 00:00:02.500, Written Note, 'Channel: 9, seal ok', Channel: 4" + values + "\n";
        // Over a day: the relative clock wraps, the order keeps the days; an
        // entry without a relative time stays after the one before it.
        merge::LabBook days{"days.glv",
                            {"23:59:59.000, 23:59:59.000, Written Note, 'late'",
                             "00:00:01.000, Not Recording, Written Note, 'no time'",
                             "00:00:03.000, 00:00:03.000, Written Note, 'next day'"},
                            {0},
                            0};
        // An offset of 20000 at 10 kHz is 2 s, so 23:59:59 becomes 23:59:57 and 00:00:03 becomes
        // 00:00:01, still placed after it. The billion-sample length keeps every entry inside.
        QTest::newRow("a day wraps") << QVector<merge::LabBook>{days} << Offsets{20000} << 1000000000LL
                                     << "_Lab book of days.glv (merged channels 1 to 1; merged time = its time - 2 s)\n"
                                        "23:59:59.000, 23:59:57.000, Written Note, 'late'\n"
                                        "00:00:01.000, Not Recording, Written Note, 'no time'\n"
                                        "00:00:03.000, 00:00:01.000, Written Note, 'next day'\n";
        // A gap's entry is written after a note made meanwhile; merged, it
        // keeps its time and takes its place in time order.
        merge::LabBook late{"late.glv",
                            {"10:00:05.000, 00:00:05.000, Written Note, 'meanwhile'",
                             "10:00:02.500, 00:00:02.500, Written Note, '612 samples (0.061 s) are missing'",
                             "10:00:07.000, 00:00:07.000, Written Note, 'after'"},
                            {0},
                            0};
        // 10000 samples is 1 s. The gap entry at 2.5 s moves ahead of "meanwhile" at 5 s.
        QTest::newRow("a gap's entry written late")
            << QVector<merge::LabBook>{late} << Offsets{10000} << 100000LL
            << "_Lab book of late.glv (merged channels 1 to 1; merged time = its time - 1 s)\n"
               "10:00:02.500, 00:00:01.500, Written Note, '612 samples (0.061 s) are missing'\n"
               "10:00:05.000, 00:00:04.000, Written Note, 'meanwhile'\n"
               "10:00:07.000, 00:00:06.000, Written Note, 'after'\n";
        // The head line gives the shift to the millisecond.
        merge::LabBook seal{"seal.glv", {"21:01:45.000, 21:01:45.000, Written Note, 'seal'"}, {0}, 0};
        // 757048330 / 10000 = 75704.833 s. The note at 21:01:45, which is 75705 s, lands at 0.167
        // s.
        QTest::newRow("from 75704.833 s")
            << QVector<merge::LabBook>{seal} << Offsets{757048330} << 10000LL
            << "_Lab book of seal.glv (merged channels 1 to 1; merged time = its time - 75704.833 s)\n"
               "21:01:45.000, 00:00:00.167, Written Note, 'seal'\n";
        // Entries out of time order or days apart, each at its own time less
        // 0.5 s, in time order; the merged time ends at the last, so an entry
        // read a day late falls outside.
        for (const labbookdays::Case &c : labbookdays::cases()) {
            std::vector<std::pair<qint64, QString>> timed;
            for (int i = 0; i < c.lines.size(); ++i) {
                // An offset of 5000 at 10 kHz is 0.5 s, so each entry's merged time is its own
                // time in ms less 500.
                const qint64 ms = qRound64(c.seconds.at(i) * 1000) - 500;
                timed.emplace_back(ms, labbookdays::movedTo(c.lines.at(i), ms));
            }
            // stable_sort keeps lines with equal times in their given order, as the merge does.
            std::stable_sort(timed.begin(), timed.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            QString merged = "_Lab book of days.glv (merged channels 1 to 1; merged time = its time - 0.5 s)\n";
            for (const auto &t : timed)
                merged += t.second + "\n";
            QTest::newRow(c.name) << QVector<merge::LabBook>{{"days.glv", c.lines, {0}, 0}} << Offsets{5000}
                                  << (timed.back().first * 10 + 1) << merged;
        }
        // Books with no lines give an empty text, not even a head line.
        QTest::newRow("no lab books") << QVector<merge::LabBook>{{"a.glv", {}, {0}, 0}, {"b.glv", {}, {0}, 1}}
                                      << Offsets{0, 0} << 100LL << QString();
    }
    void labBook()
    {
        QFETCH(QVector<merge::LabBook>, books);
        QFETCH(Offsets, offsets);
        QFETCH(long long, length);
        QFETCH(QString, merged);
        merge::Plan plan;
        plan.offsets = offsets;
        plan.length = length;
        // Only offsets and length are set on the plan. 10000 is the rate that turns offsets into
        // seconds, as in the head lines above.
        QCOMPARE(merge::labBook(books, plan, 10000), merged);
    }

    void channels()
    {
        // channels(n) lists 0 to n - 1.
        QCOMPARE(merge::channels(3), (QVector<int>{0, 1, 2}));
        QVERIFY(merge::channels(0).isEmpty());
    }
};

// No QApplication is made, because these checks create no widgets.
QTEST_APPLESS_MAIN(TestMergePlan)
#include "tst_mergeplan.moc"
