// What a recording's files lack and where, from the device's gap log and the
// amplifier's clock: the entries inside the files and the stop's figure.
#include "acquisition/shell/RecordingTime.h"

#include <QtTest>

namespace {

using Gap = StreamGapLog::Gap;

constexpr double Rate = 1000;
constexpr quint64 From = 5000;

Gap gap(quint64 sample, quint64 instants, Gap::Source source = Gap::Amplifier, bool exact = true)
{
    Gap g;
    g.source = source;
    g.ringPosition = From + sample;
    g.instants = instants;
    g.exact = exact;
    return g;
}

// "sample:instants" of each entry.
QStringList described(const QVector<RecordingTime::Entry> &entries)
{
    QStringList out;
    for (const RecordingTime::Entry &e : entries)
        out << QString("%1:%2").arg(e.sample).arg(e.instants);
    return out;
}

RecordingTime::ClockReading at(double instant)
{
    return {true, instant};
}

} // namespace

Q_DECLARE_METATYPE(StreamGapLog::Gap)

class TestRecordingLoss : public QObject
{
    Q_OBJECT

private slots:
    // Gaps less than a second of samples apart are one entry, at the last of
    // them; only those inside the files are entries, but every gap counts.
    void entriesInsideTheFiles_data()
    {
        QTest::addColumn<QList<Gap>>("gaps");
        QTest::addColumn<quint64>("written");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<quint64>("figure");
        QTest::newRow("one") << QList<Gap>{gap(2000, 300)} << quint64(6000) << QStringList{"2000:300"}
                             << quint64(300);
        QTest::newRow("half a second apart: one entry")
            << QList<Gap>{gap(2000, 300), gap(2500, 40, Gap::Ring)} << quint64(6000) << QStringList{"2500:340"}
            << quint64(340);
        QTest::newRow("a second and a half apart: two")
            << QList<Gap>{gap(2000, 300), gap(3500, 40)} << quint64(6000) << QStringList{"2000:300", "3500:40"}
            << quint64(340);
        QTest::newRow("a chain of close ones: one")
            << QList<Gap>{gap(1000, 1), gap(1900, 2), gap(2800, 3), gap(3700, 4)} << quint64(6000)
            << QStringList{"3700:10"} << quint64(10);
        QTest::newRow("before the first sample: counted, no entry")
            << QList<Gap>{gap(0, 128, Gap::Ring), gap(3000, 20)} << quint64(6000) << QStringList{"3000:20"}
            << quint64(148);
        QTest::newRow("at the files' end: counted, no entry")
            << QList<Gap>{gap(6000, 500)} << quint64(6000) << QStringList{} << quint64(500);
        QTest::newRow("a ring full for a while: block after block at one place, one entry")
            << QList<Gap>{gap(3000, 128, Gap::Ring), gap(3000, 128, Gap::Ring), gap(3000, 128, Gap::Ring),
                          gap(3000, 40)}
            << quint64(6000) << QStringList{"3000:424"} << quint64(424);
        QTest::newRow("logged out of the files' order: one entry per place")
            << QList<Gap>{gap(3000, 100), gap(2990, 50, Gap::Ring), gap(3000, 128, Gap::Ring)} << quint64(6000)
            << QStringList{"3000:278"} << quint64(278);
        QTest::newRow("close ones, the last at the files' end: those inside keep their entry")
            << QList<Gap>{gap(5500, 30, Gap::Ring), gap(5800, 20, Gap::Ring), gap(6000, 500, Gap::Ring)}
            << quint64(6000) << QStringList{"5800:50"} << quint64(550);
        QTest::newRow("before the start: none") << QList<Gap>{[] {
            Gap g = gap(0, 77);
            g.ringPosition = From - 10;
            return g;
        }()} << quint64(6000) << QStringList{} << quint64(0);
    }
    void entriesInsideTheFiles()
    {
        QFETCH(QList<Gap>, gaps);
        QFETCH(quint64, written);
        QFETCH(QStringList, entries);
        QFETCH(quint64, figure);
        StreamGapLog log;
        log.add(gap(100, 9)); // before the recording
        RecordingTime loss;
        loss.start(From, log.end(), Rate, {});
        for (const Gap &g : gaps)
            log.add(g);
        loss.collect(log);
        loss.markStop(log.end(), written);
        RecordingTime::Figure f;
        QCOMPARE(described(loss.finish(written, false, {}, true, &f)), entries);
        QCOMPARE(f.instants, figure);
        QVERIFY(!f.atLeast);
    }

    // An entry is said while the recording runs once the files hold a second
    // beyond it (a later gap may still join it), each once; the rest at the stop.
    void entriesSaidOnce()
    {
        StreamGapLog log;
        RecordingTime loss;
        loss.start(From, log.end(), Rate, {});
        log.add(gap(1000, 10));
        loss.collect(log);
        QVERIFY(loss.settled(1999).isEmpty());
        log.add(gap(1800, 5));
        loss.collect(log);
        QVERIFY(loss.settled(2700).isEmpty());
        QCOMPARE(described(loss.settled(2800)), QStringList{"1800:15"});
        QVERIFY(loss.settled(9000).isEmpty());
        log.add(gap(2500, 7)); // close to the one said: an entry of its own
        log.add(gap(7000, 3));
        loss.collect(log);
        loss.markStop(log.end(), 9000);
        RecordingTime::Figure f;
        QCOMPARE(described(loss.finish(9000, false, {}, true, &f)), QStringList({"2500:7", "7000:3"}));
        QCOMPARE(f.instants, quint64(25));
    }

    // A gap the device finds at a place after the files hold a second beyond
    // it joins that place's entry: none is said while the device may still
    // find one there.
    void entryWaitsUntilItsPlaceIsSettled()
    {
        StreamGapLog log;
        RecordingTime loss;
        loss.start(From, log.end(), Rate, {});
        log.add(gap(3000, 100));
        loss.collect(log);
        QVERIFY(loss.settled(4500, From + 3000).isEmpty());
        log.add(gap(3000, 28, Gap::Ring));
        loss.collect(log);
        QCOMPARE(described(loss.settled(4500, From + 4500)), QStringList{"3000:128"});
        loss.markStop(log.end(), 6000);
        RecordingTime::Figure f;
        QVERIFY(loss.finish(6000, false, {}, true, &f).isEmpty());
        QCOMPARE(f.instants, quint64(128));
    }

    // The stop's figure: the gaps, the packets not written, and what the
    // amplifier's clock says the files lack beyond them (within the
    // pipeline's lag that is no loss).
    void figure_data()
    {
        QTest::addColumn<quint64>("written");
        QTest::addColumn<quint64>("made");
        QTest::addColumn<bool>("autoStopped");
        QTest::addColumn<double>("clockStart"); // < 0: unknown
        QTest::addColumn<double>("clockStop");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<bool>("inexactGap");
        QTest::addColumn<quint64>("instants");
        QTest::addColumn<bool>("atLeast");
        const double lag = double(RecordingTime::latencyInstants(Rate)); // 281
        // A gap of 100 at sample 2000 in every row.
        QTest::newRow("all written, no clock") << quint64(8000) << quint64(8000) << false << -1.0 << -1.0 << true
                                               << false << quint64(100) << false;
        QTest::newRow("not all written (a failed write, the stop)")
            << quint64(7000) << quint64(8000) << false << -1.0 << -1.0 << true << false << quint64(1100) << false;
        QTest::newRow("the clock within the lag") << quint64(8000) << quint64(8000) << false << 1000.0
                                                  << 1000.0 + 8100 + lag << true << false << quint64(100) << false;
        QTest::newRow("the clock beyond it") << quint64(8000) << quint64(8000) << false << 1000.0
                                             << 1000.0 + 8100 + 5000 << true << false << quint64(5100) << false;
        QTest::newRow("the clock beyond it, no counter")
            << quint64(8000) << quint64(8000) << false << 1000.0 << 1000.0 + 8100 + 5000 << false << false
            << quint64(5100 - lag) << true;
        QTest::newRow("the clock short of the gaps (a late start)")
            << quint64(8000) << quint64(8000) << false << 1000.0 << 1000.0 + 7000 << true << false << quint64(100)
            << false;
        QTest::newRow("the clock known at the stop only") << quint64(8000) << quint64(8000) << false << -1.0
                                                          << 50000.0 << true << false << quint64(100) << false;
        QTest::newRow("a gap known as a lower bound") << quint64(8000) << quint64(8000) << false << -1.0 << -1.0
                                                      << false << true << quint64(100) << true;
        QTest::newRow("a gap the clock left open, with a counter and the clock at both ends: no bound")
            << quint64(8000) << quint64(8000) << false << 1000.0 << 1000.0 + 8100 << true << true << quint64(100)
            << false;
        QTest::newRow("reached its set length") << quint64(6000) << quint64(8000) << true << 1000.0 << 40000.0 << true
                                                << false << quint64(100) << false;
    }
    void figure()
    {
        QFETCH(quint64, written);
        QFETCH(quint64, made);
        QFETCH(bool, autoStopped);
        QFETCH(double, clockStart);
        QFETCH(double, clockStop);
        QFETCH(bool, counted);
        QFETCH(bool, inexactGap);
        QFETCH(quint64, instants);
        QFETCH(bool, atLeast);
        StreamGapLog log;
        RecordingTime loss;
        loss.start(From, log.end(), Rate, clockStart < 0 ? RecordingTime::ClockReading{} : at(clockStart));
        log.add(gap(2000, 100, Gap::Amplifier, !inexactGap));
        loss.collect(log);
        loss.markStop(log.end(), made);
        RecordingTime::Figure f;
        loss.finish(written, autoStopped, clockStop < 0 ? RecordingTime::ClockReading{} : at(clockStop), counted, &f);
        QCOMPARE(f.instants, instants);
        QCOMPARE(f.atLeast, atLeast);
    }

    // Ring drops at the stop's mark: those logged before it were made before
    // the stop; those logged after, while it waits, are none of the recording's.
    void dropsAtTheMark()
    {
        StreamGapLog log;
        RecordingTime loss;
        loss.start(From, log.end(), Rate, {});
        log.add(gap(8000, 128, Gap::Ring));
        loss.markStop(log.end(), 8000);
        log.add(gap(8000, 256, Gap::Ring));
        log.add(gap(7990, 5)); // found after the mark, lying before it
        loss.collect(log);
        RecordingTime::Figure f;
        QCOMPARE(described(loss.finish(8000, false, {}, true, &f)), QStringList{"7990:5"});
        QCOMPARE(f.instants, quint64(133));
    }

    void texts()
    {
        RecordingTime::Entry e;
        e.instants = 65536;
        e.sources = 1u << Gap::Amplifier;
        QCOMPARE(RecordingTime::entryText(e, 200000),
                 QString("65536 samples (0.328 s) are missing before this point: the amplifier's buffer overflowed "
                         "while the program did not read it"));
        e.instants = 384;
        e.exact = false;
        e.sources = (1u << Gap::Link) | (1u << Gap::Ring);
        QCOMPARE(RecordingTime::entryText(e, 200000),
                 QString("At least 384 samples (0.002 s) are missing before this point: the USB link was lost; the "
                         "program could not keep up with the data stream"));
        QCOMPARE(RecordingTime::secondsText(12345, 10000), QString("1.2"));
        QCOMPARE(RecordingTime::secondsText(5, 0), QString("?"));
    }
};

QTEST_GUILESS_MAIN(TestRecordingLoss)
#include "tst_recordingloss.moc"
