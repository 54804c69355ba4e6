// The lab-book line grammar both programs share: each entry kind's line built
// from its words reads back to the same words, times and fields; the words
// keep the bytes files already hold. The day rule over the day table.
#include "common/writers/LabBookFormat.h"
#include "common/writers/tests/helper_labbookdays.h"

#include <QtTest>

// Each check below that has a _data partner runs once per row of it, with QFETCH taking that row's
// columns by name and type.
class TestLabBookFormat : public QObject
{
    Q_OBJECT

private slots:
    // One row per entry kind: its type word as files hold it and the items
    // its line carries after the word.
    void entryLineReadsBack_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("placeholder") << QString(LabBookFormat::WrittenNote) << "Written Note"
                                     << QStringList{"''", "Channel: 2", "Mean Current: 1 [pA]", "Mean Voltage: 5 [mV]"};
        // The comma and blank inside the quotes are not escaped, so the reader splits there and
        // the line gets one field more than the items listed.
        QTest::newRow("note, separator inside")
            << QString(LabBookFormat::WrittenNote) << "Written Note"
            << QStringList{"'a, b'", "Channel: 2", "Mean Current: 1 [pA]", "Mean Voltage: 5 [mV]"};
        QTest::newRow("display filter") << QString(LabBookFormat::DisplayFilter) << "Display Filter"
                                        << QStringList{LabBookFormat::NoFilterItem};
        QTest::newRow("membrane monitor") << QString(LabBookFormat::MembraneMonitor) << "Membrane Monitor"
                                          << QStringList{LabBookFormat::ChannelSwitchedOffItem + "4"};
        QTest::newRow("noise report") << QString(LabBookFormat::NoiseReport) << "Noise Report"
                                      << QStringList{"Channel: 1", "Mean Current: 3 [nA]", "Current Rms: 2 [pA]"};
        QTest::newRow("rc estimation") << QString(LabBookFormat::RCEstimation) << "RC Estimation"
                                       << QStringList{"Channel: 1", "Resistance: - [GΩ]", "Capacitance: 12 [pF]"};
        QTest::newRow("histogram") << QString(LabBookFormat::Histogram) << "Histogram"
                                   << QStringList{"Channel: 3", "Histogram Peak: 7 [pA]"};
        QTest::newRow("events detection") << QString(LabBookFormat::EventsDetection) << "Events Detection"
                                          << QStringList{"Channel: 1", "Events Rate: 4.2 [events/s]"};
        // The word is "I/V graph" with a lower-case g, and the constant must keep that exact
        // spelling.
        QTest::newRow("iv graph") << QString(LabBookFormat::IVGraph) << "I/V graph"
                                  << QStringList{"Channel: 1", "Reverse Potential: - [mV]"};
    }

    void entryLineReadsBack()
    {
        QFETCH(QString, word);
        QFETCH(QString, bytes);
        QFETCH(QStringList, items);
        // Compares each constant with the literal bytes, so a change to any word's text fails here
        // rather than in files that hold the old bytes.
        QCOMPARE(word, bytes);

        // Single-digit fields and a non-zero millisecond part show the padding: relative 0 h 2 min
        // 3 s 5 ms must be written 00:02:03.005.
        const QTime absolute(10, 15, 30, 250);
        const QTime relative(0, 2, 3, 5);
        const QString line = LabBookFormat::joinFields(QStringList{LabBookFormat::timeText(absolute),
                                                                   LabBookFormat::timeText(relative), word}
                                                       + items);
        QVERIFY(line.startsWith("10:15:30.250, 00:02:03.005, " + bytes + ", "));
        // A line that starts with a time is not a head line; head lines start with an underscore.
        QVERIFY(!LabBookFormat::isHeadLine(line));
        QCOMPARE(LabBookFormat::typeWord(line), word);
        // Worked count for the note with a separator: three leading fields, four items and one
        // separator inside 'a, b' give 8 fields.
        const QStringList fields = LabBookFormat::fields(line);
        QCOMPARE(LabBookFormat::readTime(fields.at(0)), absolute);
        QCOMPARE(LabBookFormat::readTime(fields.at(1)), relative);
        // A separator inside a note is one more field: readers count on it.
        QCOMPARE(fields.size(), 3 + items.size() + items.join(QString()).count(LabBookFormat::Separator));
    }

    // headLine only prefixes an underscore, and an underscore that opens a later field does not
    // make a head line.
    void headLinesAndFileName()
    {
        for (const QString &text : {QStringLiteral("Lab book notes:"), QStringLiteral("Started recording: x")}) {
            const QString line = LabBookFormat::headLine(text);
            QCOMPARE(line, "_" + text);
            QVERIFY(LabBookFormat::isHeadLine(line));
        }
        QVERIFY(!LabBookFormat::isHeadLine(QStringLiteral("10:15:30.250, _x, Written Note")));
        // FileSuffix is appended directly to the recording's name: "rec" gives rec_lab_book.txt.
        QCOMPARE("rec" + LabBookFormat::FileSuffix, QStringLiteral("rec_lab_book.txt"));
    }

    void times_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("time");
        // readTime accepts only hh:mm:ss.zzz within one day; any other text, NotRecording
        // included, reads as an invalid QTime.
        QTest::newRow("midnight") << "00:00:00.000" << QTime(0, 0);
        QTest::newRow("last millisecond") << "23:59:59.999" << QTime(23, 59, 59, 999);
        QTest::newRow("not recording") << QString(LabBookFormat::NotRecording) << QTime();
        QTest::newRow("no milliseconds") << "10:15:30" << QTime();
        QTest::newRow("past the day") << "24:00:00.000" << QTime();
        QTest::newRow("empty") << QString() << QTime();
    }

    void times()
    {
        QFETCH(QString, text);
        QFETCH(QTime, time);
        QCOMPARE(LabBookFormat::readTime(text), time);
        // Only valid times go back through timeText, because the invalid rows have no text of
        // their own to reproduce.
        if (time.isValid())
            QCOMPARE(LabBookFormat::timeText(time), text);
    }

    void shortLinesHaveNoTypeWord_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QString();
        QTest::newRow("one field") << "10:15:30.250";
        QTest::newRow("two fields") << "10:15:30.250, 00:00:01.000";
        // Commas without a following blank do not separate fields here, so the line falls short of
        // the three fields a type word needs.
        QTest::newRow("comma without blank") << "10:15:30.250,00:00:01.000,Histogram";
    }

    void shortLinesHaveNoTypeWord()
    {
        QFETCH(QString, line);
        QCOMPARE(LabBookFormat::typeWord(line), QString());
    }

    // A gap's entry in every form the recording has written it, and notes
    // that only look like one.
    void gapEntries_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("gap");
        const QString why = QStringLiteral(": the USB link was lost");
        const auto entry = [](const QString &type, const QString &items) {
            return "10:00:02.000, 00:00:01.000, " + type + ", " + items;
        };
        const QString note(LabBookFormat::WrittenNote);
        // The gap text opens the quoted note: a sample count, the duration in parentheses, "are
        // missing before this point", then an optional cause after a colon.
        QTest::newRow("exact") << entry(note, "'9001 samples (0.900 s) are missing before this point" + why + "'")
                               << true;
        // "At least" marks a lower bound, and several causes are joined with a semicolon.
        QTest::newRow("a lower bound, two causes")
            << entry(note, "'At least 384 samples (0.002 s) are missing before this point" + why
                               + "; the program could not keep up with the data stream'")
            << true;
        QTest::newRow("rate unknown") << entry(note, "'12 samples (? s) are missing before this point" + why + "'")
                                      << true;
        QTest::newRow("tenths") << entry(note, "'65536 samples (6.6 s) are missing before this point" + why + "'")
                                << true;
        QTest::newRow("no cause") << entry(note, "'2501 samples (2.501 s) are missing before this point'") << true;
        // Negative rows: no duration, the gap text behind other words, a note followed by values,
        // the same text under another word, and a head line.
        QTest::newRow("a note on samples") << entry(note, "'5 samples are missing'") << false;
        QTest::newRow("quoted inside a note")
            << entry(note, "'seal ok; 9001 samples (0.900 s) are missing before this point'") << false;
        QTest::newRow("a note with values")
            << entry(note, "'seal ok', Channel: 1, Mean Current: 1 [pA], Mean Voltage: 5 [mV]") << false;
        QTest::newRow("another kind")
            << entry(LabBookFormat::DisplayFilter, "'9001 samples (0.900 s) are missing before this point'") << false;
        QTest::newRow("head line") << "_9001 samples (0.900 s) are missing before this point" << false;
    }

    void gapEntries()
    {
        QFETCH(QString, line);
        QFETCH(bool, gap);
        QCOMPARE(LabBookFormat::isGapEntry(line), gap);
    }

    // The day table: each entry read at its own time, days included.
    void dayTable_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<double>>("seconds");
        for (const labbookdays::Case &c : labbookdays::cases())
            QTest::newRow(c.name) << c.lines << c.seconds;
    }

    void dayTable()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<double>, seconds);
        // RelativeDays keeps state between calls, so the lines must be fed in file order, one call
        // each.
        LabBookFormat::RelativeDays days;
        QList<double> read;
        for (const QString &line : lines) {
            const QStringList fields = LabBookFormat::fields(line);
            // value(1) yields an empty string on a shorter line, which readTime turns into an
            // invalid time.
            const QTime relative = LabBookFormat::readTime(fields.value(1));
            const int day =
                days.next(LabBookFormat::readTime(fields.value(0)), relative, LabBookFormat::isGapEntry(line));
            // Day 1 with relative 00:00:01.500 gives 86400 + 1.5 = 86401.5 seconds.
            read << day * 86400.0 + relative.msecsSinceStartOfDay() / 1000.0;
        }
        QCOMPARE(read, seconds);
    }
};

QTEST_APPLESS_MAIN(TestLabBookFormat)
#include "tst_LabBookFormat.moc"
