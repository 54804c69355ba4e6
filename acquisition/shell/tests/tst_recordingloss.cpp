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

// A recording of a device that cannot tell the amplifier's instants: its
// writer's first packet is From.
void startUntimed(RecordingTime *loss, const StreamGapLog &log)
{
    loss->start(log.end(), From, Rate, false);
    loss->setStart(0);
    loss->setFrom(From);
}

// "sample:instants source..." of each entry.
QStringList describedWithSources(const QVector<RecordingTime::Entry> &entries)
{
    QStringList out;
    for (const RecordingTime::Entry &e : entries) {
        QString d = QString("%1:%2").arg(e.sample).arg(e.instants);
        if (e.sources & (1u << Gap::Amplifier))
            d += " amplifier";
        if (e.sources & (1u << Gap::Link))
            d += " link";
        if (e.sources & (1u << Gap::Ring))
            d += " ring";
        if (e.sources & (1u << RecordingTime::Unread))
            d += " unread";
        if (e.sources & (1u << RecordingTime::Late))
            d += " late";
        if (!e.exact)
            d += " at least";
        out << d;
    }
    return out;
}

// A timed recording whose packet From was sampled at instant 1000, its
// start's act read at instant `start` (S). The device's anchor counts the
// gaps logged so far, which lie after From: it stands at the last of them
// (the packets before it were put, not yet offered), else at From.
void startAnchored(RecordingTime *loss, const StreamGapLog &log, double start, bool whole = true)
{
    loss->start(RecordingTime::startCursor(log, From), From, Rate, true);
    RecordingTime::Anchor a;
    a.known = true;
    a.ring = From;
    a.instant = 1000;
    for (const Gap &g : log.since(0, nullptr)) {
        a.instant += double(g.ringPosition - a.ring) + double(g.instants);
        a.ring = g.ringPosition;
    }
    a.logEnd = log.end();
    loss->setAnchor(a);
    loss->setStart(start);
    loss->setFrom(From, whole);
}

// A timed one: packet From was sampled at instant `start`, S.
void startTimed(RecordingTime *loss, const StreamGapLog &log, double start)
{
    loss->start(log.end(), From, Rate, true);
    RecordingTime::Anchor a;
    a.known = true;
    a.ring = From;
    a.instant = start;
    a.logEnd = log.end();
    loss->setAnchor(a);
    loss->setStart(start);
    loss->setFrom(From);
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
        startUntimed(&loss, log);
        for (const Gap &g : gaps)
            log.add(g);
        loss.collect(log);
        loss.setStopPut(From + written, log.end());
        RecordingTime::Figure f;
        QCOMPARE(described(loss.finish(written, false, true, false, &f)), entries);
        QCOMPARE(f.instants, figure);
        QVERIFY(!f.atLeast);
    }

    // An entry is said while the recording runs once the files hold a second
    // beyond it (a later gap may still join it), each once; the rest at the stop.
    void entriesSaidOnce()
    {
        StreamGapLog log;
        RecordingTime loss;
        startUntimed(&loss, log);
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
        loss.setStopPut(From + 9000, log.end());
        RecordingTime::Figure f;
        QCOMPARE(described(loss.finish(9000, false, true, false, &f)), QStringList({"2500:7", "7000:3"}));
        QCOMPARE(f.instants, quint64(25));
    }

    // A gap the device finds at a place after the files hold a second beyond
    // it joins that place's entry: none is said while the device may still
    // find one there.
    void entryWaitsUntilItsPlaceIsSettled()
    {
        StreamGapLog log;
        RecordingTime loss;
        startUntimed(&loss, log);
        log.add(gap(3000, 100));
        loss.collect(log);
        QVERIFY(loss.settled(4500, From + 3000).isEmpty());
        log.add(gap(3000, 28, Gap::Ring));
        loss.collect(log);
        QCOMPARE(described(loss.settled(4500, From + 4500)), QStringList{"3000:128"});
        loss.setStopPut(From + 6000, log.end());
        RecordingTime::Figure f;
        QVERIFY(loss.finish(6000, false, true, false, &f).isEmpty());
        QCOMPARE(f.instants, quint64(128));
    }

    // The stop's figure. Timed: the instants sampled between the two acts
    // (S and T, by the amplifier's clock) less what the files hold, never
    // less than the gaps inside them; without a counter only what lies
    // beyond the stream's lag is surely lost. Untimed: the gaps and the
    // packets put between the acts not written.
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
        QTest::addColumn<double>("elapsed"); // the crystal's instants between the acts, give or take 50; < 0: unknown
        QTest::addColumn<quint64>("lead");   // lost after S at the files' first sample (a gap there)
        const double lag = double(RecordingTime::latencyInstants(Rate)); // 281
        // A gap of 100 at sample 2000 in every row.
        QTest::newRow("all written, no clock") << quint64(8000) << quint64(8000) << false << -1.0 << -1.0 << true
                                               << false << quint64(100) << false << -1.0 << quint64(0);
        QTest::newRow("not all written (a failed write, the stop)")
            << quint64(7000) << quint64(8000) << false << -1.0 << -1.0 << true << false << quint64(1100) << false
            << -1.0 << quint64(0);
        // The files end at T: what the amplifier sampled before it and the
        // files lack is lost, however little.
        QTest::newRow("the clock within the lag: counted") << quint64(8000) << quint64(8000) << false << 1000.0
                                                           << 1000.0 + 8100 + lag << true << false
                                                           << quint64(100 + lag) << false << -1.0 << quint64(0);
        QTest::newRow("the clock beyond it") << quint64(8000) << quint64(8000) << false << 1000.0
                                             << 1000.0 + 8100 + 5000 << true << false << quint64(5100) << false << -1.0
                                             << quint64(0);
        QTest::newRow("the clock beyond it, no counter")
            << quint64(8000) << quint64(8000) << false << 1000.0 << 1000.0 + 8100 + 5000 << false << false
            << quint64(5100 - lag) << true << -1.0 << quint64(0);
        QTest::newRow("the clock short of the gaps (a late start)")
            << quint64(8000) << quint64(8000) << false << 1000.0 << 1000.0 + 7000 << true << false << quint64(100)
            << false << -1.0 << quint64(0);
        QTest::newRow("the clock known at the stop only") << quint64(8000) << quint64(8000) << false << -1.0
                                                          << 50000.0 << true << false << quint64(100) << false << -1.0
                                                          << quint64(0);
        QTest::newRow("a gap known as a lower bound") << quint64(8000) << quint64(8000) << false << -1.0 << -1.0
                                                      << false << true << quint64(100) << true << -1.0 << quint64(0);
        // The device's clock counts the instants after a gap as it counted
        // the gap: T - S is a lower bound as well.
        QTest::newRow("a gap the clock left open, with a counter and the clock at both ends: at least")
            << quint64(8000) << quint64(8000) << false << 1000.0 << 1000.0 + 8100 << true << true << quint64(100)
            << true << -1.0 << quint64(0);
        QTest::newRow("reached its set length") << quint64(6000) << quint64(8000) << true << 1000.0 << 40000.0 << true
                                                << false << quint64(100) << false << -1.0 << quint64(0);
        // The crystal's own time between the acts: 8,400 instants, give or take 50.
        QTest::newRow("a gap the clock left open, the crystal's time between the acts tells more")
            << quint64(8000) << quint64(8000) << false << 1000.0 << 1000.0 + 8100 << true << true << quint64(350)
            << true << 8400.0 << quint64(0);
        QTest::newRow("every gap counted: the count stands") << quint64(8000) << quint64(8000) << false << 1000.0
                                                             << 1000.0 + 8100 << true << false << quint64(100) << false
                                                             << 8400.0 << quint64(0);
        // The crystal tells 9,000 between the acts: far more than the count
        // (a loss it never saw, whole periods of the counter in a gap said
        // exact): the larger, and only a lower bound.
        QTest::newRow("every gap counted, the crystal's time tells far more")
            << quint64(8000) << quint64(8000) << false << 1000.0 << 1000.0 + 8100 << true << false << quint64(950)
            << true << 9000.0 << quint64(0);
        // Every gap counted and the acts exact: what the files lack beyond
        // the entries (packets received, not written) is lost, however
        // little, and said at their end.
        QTest::newRow("the count exact, a few packets not written")
            << quint64(7950) << quint64(8000) << false << 1000.0 << 1000.0 + 8100 << true << false << quint64(150)
            << false << -1.0 << quint64(0);
        // Files that hold nothing (a program behind the amplifier by the
        // whole recording): the figure is the recording, in an entry.
        QTest::newRow("nothing written") << quint64(0) << quint64(0) << false << 1000.0 << 1000.0 + 8100 << true
                                         << false << quint64(8100) << false << -1.0 << quint64(0);
        // A set length holds what it was to hold: it lacks what is missing
        // inside, and what a gap at its first sample lost after S.
        QTest::newRow("reached its set length, 50 lost after S at its first sample")
            << quint64(6000) << quint64(8000) << true << 1000.0 << 40000.0 << true << false << quint64(150) << false
            << -1.0 << quint64(50);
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
        QFETCH(double, elapsed);
        QFETCH(quint64, lead);
        StreamGapLog log;
        RecordingTime loss;
        if (clockStart < 0) {
            loss.start(log.end(), From, Rate, true);
            loss.setFrom(From);
        } else {
            startTimed(&loss, log, clockStart);
        }
        log.add(gap(2000, 100, Gap::Amplifier, !inexactGap));
        if (lead > 0)
            log.add(gap(0, lead));
        loss.collect(log);
        loss.setStopPut(From + made, log.end());
        if (clockStop >= 0)
            loss.setStop(clockStop);
        if (elapsed >= 0)
            loss.setElapsed(elapsed, 50);
        RecordingTime::Figure f;
        const QVector<RecordingTime::Entry> entries = loss.finish(written, autoStopped, counted, false, &f);
        QCOMPARE(f.instants, instants);
        QCOMPARE(f.atLeast, atLeast);
        // With both acts on the clock, the entries add up to the figure.
        if (clockStart >= 0 && clockStop >= 0) {
            quint64 said = 0;
            for (const RecordingTime::Entry &e : entries)
                said += e.instants;
            QVERIFY2(said == f.instants, qPrintable(QString("entries say %1").arg(said)));
        }
    }

    // The writer listed after the start's act: given what the manager
    // offered since the act, the recording begins where the packet before
    // its first leaves off (that one was sampled before the act); not given
    // it (the manager no longer held it), the files begin later than S, and
    // what they lack there is said at their start, the header's time moved
    // by it. S read at instant 900, packet From sampled at 1000.
    void aStartComeToLate_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<quint64>("figure");
        QTest::newRow("given what was offered since the act") << true << QStringList{} << qint64(0) << quint64(0);
        QTest::newRow("not given it") << false << QStringList{"0:100 late"} << qint64(100) << quint64(100);
    }
    void aStartComeToLate()
    {
        QFETCH(bool, whole);
        QFETCH(QStringList, entries);
        QFETCH(qint64, laterMs);
        QFETCH(quint64, figure);
        StreamGapLog log;
        RecordingTime t;
        startAnchored(&t, log, 900, whole);
        t.setStopPut(From + 5000, log.end());
        t.setStop(6000);
        QVERIFY(t.decideEnd(~quint64(0), From + 5000, false));
        QCOMPARE(t.opening(), From);
        QCOMPARE(t.laterStartMs(), laterMs);
        RecordingTime::Figure f;
        QCOMPARE(describedWithSources(t.finish(5000, false, true, false, &f)), entries);
        QCOMPARE(f.instants, figure);
    }

    // A set length counts from the recording's start: S read 24 instants
    // before the writer's first packet, which it received with every packet
    // offered from the act on (so the one before it was sampled before the
    // act): the recording begins at that packet and ends the length after
    // it; files and figure make the length.
    void aSetLengthFromTheRecordingsStart()
    {
        StreamGapLog log;
        RecordingTime t;
        startAnchored(&t, log, 976);
        t.setLength(5000);
        t.setStopPut(From + 9000, log.end());
        QVERIFY(t.decideEnd(~quint64(0), From + 9000, false));
        QCOMPARE(t.opening(), From);
        const quint64 written = t.end() - t.opening();
        RecordingTime::Figure f;
        t.finish(written, false, true, false, &f);
        QCOMPARE(written + f.instants, quint64(5000));
    }

    // The set length reached (the writer holds all of it): the stop's act is
    // the length's end, though its moment, read a little off, lies before.
    void aSetLengthReachedEndsThere()
    {
        StreamGapLog log;
        RecordingTime t;
        startAnchored(&t, log, 1000);
        t.setLength(5000);
        t.stopAtLength();
        t.setStop(5990);
        t.setStopPut(From + 9000, log.end());
        QVERIFY(t.decideEnd(~quint64(0), From + 9000, false));
        QVERIFY(t.endsAtLength());
        QCOMPARE(t.end() - t.opening(), quint64(5000));
    }

    // Ring drops at the stop's mark: those logged before it were made before
    // the stop; those logged after, while it waits, are none of the recording's.
    void dropsAtTheMark()
    {
        StreamGapLog log;
        RecordingTime loss;
        startUntimed(&loss, log);
        log.add(gap(8000, 128, Gap::Ring));
        loss.setStopPut(From + 8000, log.end());
        log.add(gap(8000, 256, Gap::Ring));
        log.add(gap(7990, 5)); // found after the mark, lying before it
        loss.collect(log);
        RecordingTime::Figure f;
        QCOMPARE(described(loss.finish(8000, false, true, false, &f)), QStringList{"7990:5"});
        QCOMPARE(f.instants, quint64(133));
    }

    // The two acts placed on the amplifier's instants: the files hold the
    // packets sampled from S up to T; a gap at their first packet lost
    // what lay in it after S (said at their start, the header's time moved
    // by it); the figure is T - S less the files, never more than that.
    // Packet From was sampled at instant 1000 (1 instant a ms); a gap at
    // place p lies before packet From + p. Decided once the device has
    // settled the instants up to the acts (below settledRing), else at the
    // stop with what the device made (below lastRing).
    void placesTheActs_data()
    {
        QTest::addColumn<QList<Gap>>("gaps");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("stop");
        QTest::addColumn<quint64>("settled"); // from From; 0: all
        QTest::addColumn<quint64>("opening"); // from From
        QTest::addColumn<quint64>("end");
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<quint64>("figure");
        QTest::addColumn<QList<Gap>>("loggedBefore"); // before the start, after From
        QTest::newRow("no gap") << QList<Gap>{} << 1200.0 << 6200.0 << quint64(0) << quint64(200) << quint64(5200)
                                << qint64(0) << QStringList{} << quint64(0) << QList<Gap>{};
        QTest::newRow("S a fraction after an instant: the next packet") << QList<Gap>{} << 1199.6 << 6199.6
                                                                          << quint64(0) << quint64(200)
                                                                          << quint64(5200) << qint64(0)
                                                                          << QStringList{} << quint64(0)
                                                                          << QList<Gap>{};
        QTest::newRow("a gap before S: not the recording's")
            << QList<Gap>{gap(100, 50)} << 1300.0 << 6300.0 << quint64(0) << quint64(250) << quint64(5250)
            << qint64(0) << QStringList{} << quint64(0) << QList<Gap>{};
        QTest::newRow("S in a gap: the files begin after it, the rest of it said at their start")
            << QList<Gap>{gap(300, 400)} << 1500.0 << 6500.0 << quint64(0) << quint64(300) << quint64(5100)
            << qint64(200) << QStringList{"0:200 amplifier"} << quint64(200) << QList<Gap>{};
        QTest::newRow("a ring drop across the start")
            << QList<Gap>{gap(300, 400, Gap::Ring)} << 1500.0 << 6500.0 << quint64(0) << quint64(300)
            << quint64(5100) << qint64(200) << QStringList{"0:200 ring"} << quint64(200) << QList<Gap>{};
        QTest::newRow("a gap at a packet's own number is in that packet's instant")
            << QList<Gap>{gap(5, 10)} << 1012.0 << 2015.0 << quint64(0) << quint64(5) << quint64(1005) << qint64(3)
            << QStringList{"0:3 amplifier"} << quint64(3) << QList<Gap>{};
        QTest::newRow("a gap inside the files: an entry")
            << QList<Gap>{gap(2000, 300)} << 1000.0 << 7300.0 << quint64(0) << quint64(0) << quint64(6000)
            << qint64(0) << QStringList{"2000:300 amplifier"} << quint64(300) << QList<Gap>{};
        QTest::newRow("T in a gap: what of it lies before T counts, at the files' end")
            << QList<Gap>{gap(5000, 500)} << 1000.0 << 6200.0 << quint64(0) << quint64(0) << quint64(5000)
            << qint64(0) << QStringList{"5000:200 amplifier"} << quint64(200) << QList<Gap>{};
        QTest::newRow("gaps before, at and after the opening")
            << QList<Gap>{gap(100, 50), gap(300, 400, Gap::Link), gap(900, 20)} << 1500.0 << 6520.0 << quint64(0)
            << quint64(300) << quint64(5050) << qint64(250) << QStringList{"0:250 link", "600:20 amplifier"}
            << quint64(270) << QList<Gap>{};
        // The device made packets up to From + 100 and no more (behind by
        // more than the whole recording): the files hold nothing, open where
        // the device stopped (no packet it never made is theirs), and the
        // figure says what the recording lasted, no more, in an entry at
        // their start.
        QTest::newRow("behind by more than the whole recording")
            << QList<Gap>{} << 5000.0 << 10001.0 << quint64(100) << quint64(100) << quint64(100) << qint64(0)
            << QStringList{"0:5001 unread"} << quint64(5001) << QList<Gap>{};
        QTest::newRow("behind, a gap across S the device has not settled")
            << QList<Gap>{gap(50, 9000)} << 5000.0 << 10001.0 << quint64(50) << quint64(50) << quint64(50)
            << qint64(5001) << QStringList{"0:5001 amplifier"} << quint64(5001) << QList<Gap>{};
        // The writer's first packets were put before the drop, which the
        // device logged before the start: they were sampled before it.
        QTest::newRow("a ring drop logged before the start, at the device's anchor")
            << QList<Gap>{} << 1500.0 << 6500.0 << quint64(0) << quint64(300) << quint64(5100) << qint64(200)
            << QStringList{"0:200 ring"} << quint64(200) << QList<Gap>{gap(300, 400, Gap::Ring)};
        // S read a little before the writer's first packet (the clock tells
        // it only so well), nothing lost between: the recording begins there.
        QTest::newRow("S before the writer's first packet, none lost")
            << QList<Gap>{} << 900.0 << 6000.0 << quint64(0) << quint64(0) << quint64(5000) << qint64(0)
            << QStringList{} << quint64(0) << QList<Gap>{};
    }
    void placesTheActs()
    {
        QFETCH(QList<Gap>, gaps);
        QFETCH(double, start);
        QFETCH(double, stop);
        QFETCH(quint64, settled);
        QFETCH(quint64, opening);
        QFETCH(quint64, end);
        QFETCH(qint64, laterMs);
        QFETCH(QStringList, entries);
        QFETCH(quint64, figure);
        QFETCH(QList<Gap>, loggedBefore);
        StreamGapLog log;
        for (const Gap &g : loggedBefore)
            log.add(g);
        RecordingTime t;
        startAnchored(&t, log, start);
        for (const Gap &g : gaps)
            log.add(g);
        t.collect(log);
        const quint64 settledRing = settled ? From + settled : ~quint64(0);
        t.setStopPut(settled ? From + settled : From + 100000, log.end());
        t.setStop(stop);
        if (!t.decideEnd(settledRing, settledRing, false))
            QVERIFY(t.decideEnd(settledRing, settled ? From + settled : From + 100000, true));
        QCOMPARE(t.opening() - From, opening);
        QCOMPARE(t.end() - From, end);
        QCOMPARE(t.laterStartMs(), laterMs);
        const quint64 written = t.end() - t.opening();
        RecordingTime::Figure f;
        QCOMPARE(describedWithSources(t.finish(written, false, true, false, &f)), entries);
        QCOMPARE(f.instants, figure);
        QVERIFY(!f.atLeast);
    }

    // The device made packets up to From + 3000 and no more by the stop (the
    // link went, or the program was that far behind and the device no longer
    // moved): the files end there, and what they lack up to T is said at
    // their end, by what lost it, and in the figure, the two the same. A T
    // known only so well counts from where it surely lies; without a counter
    // only what lies beyond the stream's lag; acts read on two counts of
    // the device leave the figure a lower bound.
    void theTailAtTheFilesEnd_data()
    {
        QTest::addColumn<QList<Gap>>("gaps");
        QTest::addColumn<double>("stopSlack");
        QTest::addColumn<quint64>("stopBasis");
        QTest::addColumn<bool>("linkDown");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<quint64>("figure");
        QTest::addColumn<bool>("atLeast");
        const quint64 lag = RecordingTime::latencyInstants(Rate);
        QTest::newRow("the link down at the stop")
            << QList<Gap>{} << 0.0 << quint64(0) << true << true << QStringList{"3000:3000 link"} << quint64(3000)
            << false;
        QTest::newRow("the program behind, the device no longer moving")
            << QList<Gap>{} << 0.0 << quint64(0) << false << true << QStringList{"3000:3000 unread"} << quint64(3000)
            << false;
        QTest::newRow("T read across an outage, known only so well")
            << QList<Gap>{} << 2000.0 << quint64(0) << true << true << QStringList{"3000:1000 link at least"}
            << quint64(1000) << true;
        QTest::newRow("T read within the stream's lag of what it is") << QList<Gap>{} << double(lag) << quint64(0)
                                                                       << true << true
                                                                       << QStringList{"3000:3000 link"}
                                                                       << quint64(3000) << false;
        QTest::newRow("no counter: beyond the stream's lag")
            << QList<Gap>{} << 0.0 << quint64(0) << true << false
            << QStringList{QString("3000:%1 link at least").arg(3000 - lag)} << quint64(3000 - lag) << true;
        QTest::newRow("a gap the files end at, the link beyond it")
            << QList<Gap>{gap(3000, 500)} << 0.0 << quint64(0) << true << true
            << QStringList{"3000:3000 amplifier link"} << quint64(3000) << false;
        QTest::newRow("the acts on two counts of the device")
            << QList<Gap>{} << 0.0 << quint64(1) << true << true << QStringList{"3000:3000 link"} << quint64(3000)
            << true;
    }
    void theTailAtTheFilesEnd()
    {
        QFETCH(QList<Gap>, gaps);
        QFETCH(double, stopSlack);
        QFETCH(quint64, stopBasis);
        QFETCH(bool, linkDown);
        QFETCH(bool, counted);
        QFETCH(QStringList, entries);
        QFETCH(quint64, figure);
        QFETCH(bool, atLeast);
        StreamGapLog log;
        RecordingTime t;
        startTimed(&t, log, 1000);
        for (const Gap &g : gaps)
            log.add(g);
        t.collect(log);
        t.setStopPut(From + 3000, log.end());
        t.setStop(7000, stopSlack, stopBasis);
        QVERIFY(!t.decideEnd(From + 3000, From + 3000, false));
        QVERIFY(t.decideEnd(From + 3000, From + 3000, true));
        QCOMPARE(t.end() - From, quint64(3000));
        RecordingTime::Figure f;
        const QVector<RecordingTime::Entry> said = t.finish(3000, false, counted, linkDown, &f);
        QCOMPARE(describedWithSources(said), entries);
        QCOMPARE(f.instants, figure);
        QCOMPARE(f.atLeast, atLeast);
        quint64 sum = 0;
        for (const RecordingTime::Entry &e : said)
            sum += e.instants;
        QCOMPARE(sum, f.instants);
    }

    // While the device has not settled the packets up to S, the opening
    // waits (those surely before S go meanwhile, none the device has not
    // settled: a gap found there would make an earlier one the first after
    // S); a gap found then at the first packet after S is the lead's.
    void openingWaitsForTheDevice()
    {
        StreamGapLog log;
        RecordingTime t;
        startAnchored(&t, log, 1300);
        QVERIFY(!t.decideOpening(From + 200, false));
        QCOMPARE(t.surelyBefore(From + 200), quint64(200));
        QVERIFY(!t.decideOpening(From + 300, false));
        QCOMPARE(t.surelyBefore(From + 300), quint64(300));
        QVERIFY(t.settled(0, From + 300).isEmpty());
        log.add(gap(300, 100));
        t.collect(log);
        QVERIFY(t.decideOpening(From + 400, false));
        QCOMPARE(t.opening(), From + 300);
        QCOMPARE(t.laterStartMs(), qint64(100));
        QCOMPARE(describedWithSources(t.settled(0, From + 400)), QStringList{"0:100 amplifier"});
    }

    // The files begin later than the first packet after S whatever was
    // decided (the writer opened by itself): what lies between no gap lost,
    // so no entry says it is missing there; the figure counts it.
    void openedPastTheStart()
    {
        StreamGapLog log;
        RecordingTime t;
        startAnchored(&t, log, 1200);
        QVERIFY(t.decideOpening(~quint64(0), false));
        QCOMPARE(t.opening(), From + 200);
        t.openedAt(From + 500);
        t.setStopPut(From + 5200, log.end());
        t.setStop(6200);
        QVERIFY(t.decideEnd(~quint64(0), From + 5200, false));
        RecordingTime::Figure f;
        const QStringList said = describedWithSources(t.finish(4700, false, true, false, &f));
        QVERIFY2(said.isEmpty(), qPrintable(said.join(", ")));
        QCOMPARE(f.instants, quint64(300));
    }

    // An instant's place in the files, once the device has settled it: the
    // sample taken then, or, in a gap, the gap's place.
    void placesAnInstant_data()
    {
        QTest::addColumn<double>("sinceStart");
        QTest::addColumn<quint64>("settled"); // from From
        QTest::addColumn<bool>("isSettled");
        QTest::addColumn<quint64>("sample");
        QTest::addColumn<double>("length");   // a set length (0: none): T = S + length
        QTest::addColumn<quint64>("written"); // what the files hold (all: the most)
        // S at 1000; a gap of 500 before packet From + 2000.
        QTest::newRow("before the gap") << 1500.0 << quint64(3000) << true << quint64(1500) << 0.0 << ~quint64(0);
        QTest::newRow("in the gap: its place") << 2200.0 << quint64(3000) << true << quint64(2000) << 0.0 << ~quint64(0);
        QTest::newRow("after it") << 2700.0 << quint64(3000) << true << quint64(2200) << 0.0 << ~quint64(0);
        QTest::newRow("not settled yet") << 2700.0 << quint64(2200) << false << quint64(2200) << 0.0 << ~quint64(0);
        // An entry made after a set length's end, placed before the end is
        // decided (the device behind): at the files' end, where T puts it.
        QTest::newRow("after T, the end not decided yet") << 2700.0 << quint64(3000) << true << quint64(1800) << 1800.0
                                                          << ~quint64(0);
        // Samples the files never got (a failed write): at their end.
        QTest::newRow("past what the files hold") << 2700.0 << quint64(3000) << true << quint64(1600) << 0.0
                                                  << quint64(1600);
    }
    void placesAnInstant()
    {
        QFETCH(double, sinceStart);
        QFETCH(quint64, settled);
        QFETCH(bool, isSettled);
        QFETCH(quint64, sample);
        QFETCH(double, length);
        QFETCH(quint64, written);
        StreamGapLog log;
        RecordingTime t;
        startAnchored(&t, log, 1000);
        if (length > 0)
            t.setLength(length);
        log.add(gap(2000, 500));
        t.collect(log);
        QVERIFY(t.decideOpening(From + settled, false));
        QCOMPARE(t.isSettled(1000 + sinceStart, From + settled), isSettled);
        QCOMPARE(t.sampleAt(sinceStart, written), sample);
    }

    // A gap found at the place of a gap already logged, before their entry
    // is said, joins it: one entry per place.
    void aLaterGapJoinsItsPlace()
    {
        StreamGapLog log;
        RecordingTime loss;
        startUntimed(&loss, log);
        log.add(gap(2000, 100));
        log.add(gap(2500, 40, Gap::Ring));
        loss.collect(log);
        QVERIFY(loss.settled(3400, From + 3400).isEmpty());
        log.add(gap(2000, 7));
        loss.collect(log);
        QCOMPARE(describedWithSources(loss.settled(4000, From + 4000)), QStringList{"2500:147 amplifier ring"});
        loss.setStopPut(From + 6000, log.end());
        RecordingTime::Figure f;
        QVERIFY(loss.finish(6000, false, true, false, &f).isEmpty());
        QCOMPARE(f.instants, quint64(147));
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
