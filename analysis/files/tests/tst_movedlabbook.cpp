// A range's lab book: the source's entries at their times in the range, the
// ones outside it kept as head lines, read back as the marker store reads them.
#include "analysis/files/Marker.h"
#include "analysis/files/MarkerStore.h"
#include "analysis/files/export/MovedLabBook.h"
#include "common/writers/tests/helper_labbookdays.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// "seconds channel" of each marker the text gives, as the reader feeds the store.
QStringList readBack(const QString &text)
{
    // Each non-blank line goes to a fresh store as its own mark, the way a lab book file is read,
    // so the test checks that the moved text still parses to the intended times.
    MarkerStore store;
    for (const QString &line : text.split('\n')) {
        // simplified() trims and collapses whitespace, so the empty string after the final newline
        // and lines of only spaces are skipped rather than parsed.
        const QString l = line.simplified();
        if (!l.isEmpty())
            store.ParseMark(l);
    }
    QStringList out;
    // Markers come back in the store's order; arg(double) prints the shortest form, so 0.5 s on
    // channel 1 reads "0.5 1" and a whole second on channel 3 reads "1 3".
    for (const Marker *m : store.GetAllMarker())
        out << QString("%1 %2").arg(m->GetRelativeSeconds()).arg(m->GetChannel());
    return out;
}

} // namespace

class TestMovedLabBook : public QObject
{
    Q_OBJECT

private slots:
    void ofRange_data()
    {
        // Each row gives the source lines, the range's first sample, its length in samples, the
        // sampling rate, the exact text ofRange must return and what the store reads back from
        // that text.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<long long>("offset");
        QTest::addColumn<long long>("length");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QStringList>("read");

        // The quoted note in inside holds "Channel: 9," between its quotes; its marker must still
        // read channel 2, the field after the closing quote.
        const QString values = ", Mean Current: 1 [pA], Mean Voltage: 2 [mV]";
        const QString before = "10:00:00.500, 00:00:00.500, Written Note, 'before', Channel: 1" + values;
        const QString monitor = "10:00:01.000, 00:00:01.000, Membrane Monitor, Channel switched off: 3";
        const QString inside = "10:00:01.500, 00:00:01.500, Written Note, 'Channel: 9, inside', Channel: 2" + values;
        const QString noise =
            "10:00:03.500, 00:00:03.500, Noise Report, Channel: 2, Mean Current: 1 [pA], Current Rms: 2 [pA]";
        const QString after = "10:00:03.501, 00:00:03.501, Written Note, 'after', Channel: 1" + values;
        // The trailing empty string stands for the file's final newline and is not written out.
        // The two lines starting with "_" are the source's own head lines and stay at the top,
        // ahead of the outside-range lines.
        const QStringList source{"_Session lab book file: s", "_Lab book notes:", before, monitor, inside, noise,
                                 after, ""};

        // From 0 s the range is 25000 samples at 10 kHz, 0 s to 2.5 s, so noise (3.5 s) and after
        // (3.501 s) become head lines. From 1 s it is 1 s to 3.5 s: before (0.5 s) goes out, noise
        // at exactly 3.5 s stays as 2.5 s, and after at 3.501 s goes out. Outside lines keep
        // source order and their own times.
        QTest::newRow("from 0 s")
            << source << 0LL << 25000LL << 10000.0
            << "_Lab book of s.glv (exported time = its time - 0 s)\n_Session lab book file: s\n_Lab book notes:\n"
               "_Outside the exported time: " + noise + "\n_Outside the exported time: " + after + "\n"
               + before + "\n" + monitor + "\n" + inside + "\n"
            << QStringList{"0.5 1", "1 3", "1.5 2"};
        // An entry at the range's first sample and one at its end stay.
        QTest::newRow("from 1 s")
            << source << 10000LL << 25000LL << 10000.0
            << "_Lab book of s.glv (exported time = its time - 1 s)\n_Session lab book file: s\n_Lab book notes:\n"
               "_Outside the exported time: " + before + "\n_Outside the exported time: " + after + "\n"
               "10:00:01.000, 00:00:00.000, Membrane Monitor, Channel switched off: 3\n"
               "10:00:01.500, 00:00:00.500, Written Note, 'Channel: 9, inside', Channel: 2" + values + "\n"
               "10:00:03.500, 00:00:02.500, Noise Report, Channel: 2, Mean Current: 1 [pA], Current Rms: 2 [pA]\n"
            << QStringList{"0 3", "0.5 2", "2.5 2"};
        // The source's relative clock wraps at midnight; an entry without a
        // relative time stays after the one before it.
        QTest::newRow("a day wraps in the source")
            << QStringList{"23:59:58.000, 23:59:58.000, Written Note, 'too early'",
                           "23:59:59.500, 23:59:59.500, Written Note, 'late'",
                           "00:00:01.000, Not Recording, Written Note, 'no time'",
                           "00:00:03.000, 00:00:03.000, Written Note, 'next day'",
                           "00:00:20.000, 00:00:20.000, Written Note, 'too late'"}
            << 86399000LL << 10000LL << 1000.0
            << "_Lab book of s.glv (exported time = its time - 86399 s)\n"
               "_Outside the exported time: 23:59:58.000, 23:59:58.000, Written Note, 'too early'\n"
               "_Outside the exported time: 00:00:20.000, 00:00:20.000, Written Note, 'too late'\n"
               "23:59:59.500, 00:00:00.500, Written Note, 'late'\n"
               "00:00:01.000, Not Recording, Written Note, 'no time'\n"
               "00:00:03.000, 00:00:04.000, Written Note, 'next day'\n"
            << QStringList{"0.5 0", "0 0", "4 0"};
        // In the row above, 86399000 samples at 1 kHz shift by 86399 s over 10 s: 23:59:58 is 1 s
        // early, 23:59:59.5 becomes 0.5 s, 00:00:03 after the wrap is 86403 s and becomes 4 s, and
        // 00:00:20 is 86420 s, past the end. Here the shift is 18000 / 10 = 1800 s; 'night' is
        // 86400 + 7200 - 1800 = 91800 s, written 01:30:00.000 but read back on the next day.
        QTest::newRow("a day wraps in the range")
            << QStringList{"23:00:00.000, 23:00:00.000, Written Note, 'evening'",
                           "02:00:00.000, 02:00:00.000, Written Note, 'night'"}
            << 18000LL << 1000000LL << 10.0
            << "_Lab book of s.glv (exported time = its time - 1800 s)\n"
               "23:00:00.000, 22:30:00.000, Written Note, 'evening'\n"
               "02:00:00.000, 01:30:00.000, Written Note, 'night'\n"
            << QStringList{"81000 0", "91800 0"};
        // A gap's entry is written after a note made meanwhile: it keeps its
        // time, and so do the entries after it, in the file's order.
        const QStringList late{"10:00:05.000, 00:00:05.000, Written Note, 'meanwhile'",
                               "10:00:02.500, 00:00:02.500, Written Note, '612 samples (0.612 s) are missing'",
                               "10:00:07.000, 00:00:07.000, Written Note, 'after'"};
        // Shift 1000 samples / 1000 Hz = 1 s: 5, 2.5 and 7 s become 4, 1.5 and 6 s, and the store
        // reads them back in that order without treating 2.5 after 5 as the next day.
        QTest::newRow("a gap's entry written late")
            << late << 1000LL << 10000LL << 1000.0
            << "_Lab book of s.glv (exported time = its time - 1 s)\n"
               "10:00:05.000, 00:00:04.000, Written Note, 'meanwhile'\n"
               "10:00:02.500, 00:00:01.500, Written Note, '612 samples (0.612 s) are missing'\n"
               "10:00:07.000, 00:00:06.000, Written Note, 'after'\n"
            << QStringList{"4 0", "1.5 0", "6 0"};
        // With a 3 s shift the gap's entry at 2.5 s falls before the range and becomes a head
        // line, while 'meanwhile' and 'after' still move to 2 and 4 s.
        QTest::newRow("a gap's entry written late, before the range")
            << late << 3000LL << 10000LL << 1000.0
            << "_Lab book of s.glv (exported time = its time - 3 s)\n"
               "_Outside the exported time: " + late.at(1) + "\n"
               "10:00:05.000, 00:00:02.000, Written Note, 'meanwhile'\n"
               "10:00:07.000, 00:00:04.000, Written Note, 'after'\n"
            << QStringList{"2 0", "4 0"};
        // A lab book with no entries still gets its head line with the shift, here 10000 samples
        // at 10 kHz = 1 s, and reads back as no markers.
        QTest::newRow("an empty lab book") << QStringList{""} << 10000LL << 100LL << 10000.0
                                           << "_Lab book of s.glv (exported time = its time - 1 s)\n" << QStringList();
        // The head line gives the shift the entries moved by, to the millisecond.
        QTest::newRow("from 75704.833 s")
            << QStringList{"21:01:45.000, 21:01:45.000, Written Note, 'seal'"} << 757048330LL << 10000LL << 10000.0
            << "_Lab book of s.glv (exported time = its time - 75704.833 s)\n"
               "21:01:45.000, 00:00:00.167, Written Note, 'seal'\n"
            << QStringList{"0.167 0"};
        // In the row above, 757048330 / 10000 = 75704.833 s and 21:01:45 is 75705 s, so the note
        // lands at 0.167 s. Here 12345678900 / 10000 = 1234567.89 s, printed without trailing
        // zeros.
        QTest::newRow("from 1234567.89 s") << QStringList{""} << 12345678900LL << 100LL << 10000.0
                                           << "_Lab book of s.glv (exported time = its time - 1234567.89 s)\n"
                                           << QStringList();
        // Entries out of time order or days apart, each at its own time less 0.5 s.
        for (const labbookdays::Case &c : labbookdays::cases()) {
            // Each shared case is moved by 500 samples at 1 kHz, a 0.5 s shift.
            QString text = "_Lab book of s.glv (exported time = its time - 0.5 s)\n";
            QStringList read;
            qint64 lastMs = 0;
            for (int i = 0; i < c.lines.size(); ++i) {
                // Rounded to whole milliseconds before subtracting: an entry at 2.0 s expects 1500
                // ms and reads back as "1.5 0".
                const qint64 ms = qRound64(c.seconds.at(i) * 1000) - 500;
                text += labbookdays::movedTo(c.lines.at(i), ms) + "\n";
                read << QString("%1 0").arg(double(ms) / 1000);
                // lastMs is the latest moved time, not the last line's, since a case may be out of
                // order; at 1 kHz one sample is one millisecond, so lastMs + 1 samples reach it.
                lastMs = qMax(lastMs, ms);
            }
            // The range ends at the last entry: one read a day late falls outside.
            QTest::newRow(c.name) << c.lines << 500LL << lastMs + 1 << 1000.0 << text << read;
        }
    }
    // Checks the text exactly, then that the marker store parses it to the expected times and
    // channels.
    void ofRange()
    {
        QFETCH(QStringList, lines);
        QFETCH(long long, offset);
        QFETCH(long long, length);
        QFETCH(double, rate);
        QFETCH(QString, moved);
        QFETCH(QStringList, read);
        const QString text = movedlabbook::ofRange(lines, "s.glv", offset, length, rate);
        QCOMPARE(text, moved);
        QCOMPARE(readBack(text), read);
    }

    // A rate no recording has gives a defined shift (at most the bound), and
    // every entry then falls outside, kept as a head line.
    void absurdRate_data()
    {
        // shiftMs takes the range's first sample and the rate and returns the shift in
        // milliseconds.
        QTest::addColumn<long long>("offset");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("shift");
        // Most = 2^62 ms is the bound: rates near or at zero, a NaN rate, and the largest long
        // long offset at 1 kHz all give this value instead of overflowing.
        constexpr qint64 Most = qint64(1) << 62;
        QTest::newRow("1e-300 Hz") << 10000LL << 1e-300 << Most;
        QTest::newRow("0 Hz") << 10000LL << 0.0 << Most;
        QTest::newRow("nan") << 10000LL << std::nan("") << Most;
        // A negative rate gives a plain quotient: 10000 / -10000 Hz = -1 s = -1000 ms.
        QTest::newRow("-10 kHz") << 10000LL << -10000.0 << qint64(-1000);
        QTest::newRow("the last sample at 1 kHz") << std::numeric_limits<long long>::max() << 1000.0 << Most;
        // Offset 0 gives 0 ms even at 0 Hz.
        QTest::newRow("from the start at 0 Hz") << 0LL << 0.0 << qint64(0);
    }
    void absurdRate()
    {
        QFETCH(long long, offset);
        QFETCH(double, rate);
        QFETCH(qint64, shift);
        QCOMPARE(movedlabbook::shiftMs(offset, rate), shift);
        // A zero shift would leave entries in the range, so the all-outside check applies only to
        // the other rows.
        if (shift == 0)
            return;
        const QStringList lines{"00:00:00.000, 00:00:00.000, Written Note, 'first'",
                                "23:59:59.999, 23:59:59.999, Written Note, 'last'"};
        // The range is 1000 samples long; "exported" is the word the head lines carry, as their
        // expected text shows.
        const movedlabbook::Moved moved = movedlabbook::move(lines, offset, 1000, rate, "exported");
        QVERIFY(moved.entries.empty());
        QCOMPARE(moved.head, QStringList({"_Outside the exported time: " + lines.at(0),
                                          "_Outside the exported time: " + lines.at(1)}));
    }

    // The whole recording's lab book, or none, is left to the plain copy.
    void forExport()
    {
        // Writes a lab book whose one note is at 1.5 s, sample 15000 at 10 kHz.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("Data_lab_book.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("_Lab book notes:\n10:00:01.500, 00:00:01.500, Written Note, 'n'\n");
        file.close();

        // A range of 0 to 40000 samples, as long as the fifth argument, covers the whole recording
        // and yields no moved lab book; a missing file or an empty path also yields none rather
        // than an empty text.
        QVERIFY(!movedlabbook::forExport(path, "s.glv", 0, 40000, 40000, 10000));
        QVERIFY(!movedlabbook::forExport(dir.filePath("none.txt"), "s.glv", 10000, 100, 40000, 10000));
        QVERIFY(!movedlabbook::forExport(QString(), "s.glv", 10000, 100, 40000, 10000));
        // One sample short of the whole, the text is written even though the shift is 0 s and
        // nothing moves.
        QCOMPARE(movedlabbook::forExport(path, "s.glv", 0, 39999, 40000, 10000).value_or(QString()),
                 QString("_Lab book of s.glv (exported time = its time - 0 s)\n_Lab book notes:\n"
                         "10:00:01.500, 00:00:01.500, Written Note, 'n'\n"));
        // From 1 s for 100 samples the range ends at 1.01 s, so the 1.5 s note survives only as a
        // head line.
        QCOMPARE(movedlabbook::forExport(path, "s.glv", 10000, 100, 40000, 10000).value_or(QString()),
                 QString("_Lab book of s.glv (exported time = its time - 1 s)\n_Lab book notes:\n"
                         "_Outside the exported time: 10:00:01.500, 00:00:01.500, Written Note, 'n'\n"));
    }
};

// QTEST_APPLESS_MAIN runs without an application object, which these string and file checks do not
// use.
QTEST_APPLESS_MAIN(TestMovedLabBook)
#include "tst_movedlabbook.moc"
