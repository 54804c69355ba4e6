// Where the device's packet numbers meet the amplifier's instants: the
// anchor a recording places its acts and entries by. Its instant counts
// every instant lost before it, and its settled place stops at a gap the
// device has found but not yet counted whole.
#include "acquisition/device/InstantTimeline.h"

#include <QtTest>

namespace {

InstantTimeline::Layout layout()
{
    InstantTimeline::Layout l;
    l.packetSize = 100;
    l.syncEvery = 8;
    l.counter = true;
    return l;
}

FrameDecoder::Gap gapAt(quint64 ring, quint64 instants)
{
    FrameDecoder::Gap g;
    g.streamOffset = ring / 8 * 100;
    g.made = ring;
    g.ringPosition = ring;
    g.instants = instants;
    return g;
}

} // namespace

class TestInstantTimeline : public QObject
{
    Q_OBJECT

private slots:
    // A gap the counter found waits for the look at the queue after it to
    // be counted whole: until then the packets from its place on are not
    // settled, and the anchor's instant leaves it out (it counts gaps
    // logged before it only).
    void pendingGapHoldsTheSettledPlace()
    {
        InstantTimeline t;
        StreamGapLog log;
        t.decoded({gapAt(4000, 300)}, 60000, 4800, 4800, layout(), log);
        InstantTimeline::Anchor a;
        QVERIFY(t.anchor(&a));
        QCOMPARE(a.ring, quint64(4800));
        QCOMPARE(a.settledRing, quint64(4000));
        QCOMPARE(a.instant, 4800.0);
        QCOMPARE(a.logEnd, quint64(0));
    }

    // What the stream lost earlier in the connection is in the anchor's
    // instant: a recording started after it places its acts by it.
    void earlierLossesAreInTheInstant()
    {
        InstantTimeline t;
        StreamGapLog log;
        t.decoded({gapAt(4000, 300)}, 60000, 4800, 4800, layout(), log);
        // An outage settles what is pending as found, and loses more.
        t.suspend(log);
        StreamGapLog::Gap outage;
        outage.source = StreamGapLog::Gap::Link;
        outage.ringPosition = 4800;
        outage.instants = 1000;
        t.lost(outage, 0, 0, log);
        t.decoded({}, 70000, 5600, 5600, layout(), log);
        InstantTimeline::Anchor a;
        QVERIFY(t.anchor(&a));
        QCOMPARE(a.ring, quint64(5600));
        QCOMPARE(a.instant, 5600.0 + 300 + 1000);
        QCOMPARE(a.logEnd, log.end());
        QCOMPARE(a.settledRing, quint64(5600));
    }

    // A gap counted as the counter found it, though a whole period more was
    // lost there (a drop no look told: the second read call of a pass held
    // up, say): the next look's count is short of the clock by that period.
    // The rest goes to the gap's place, exact, and the count and the clock
    // agree again.
    void aCountShortOfTheClockGetsTheRest()
    {
        InstantTimeline t;
        StreamGapLog log;
        const InstantTimeline::Layout l = layout();
        const double rate = 200000;
        t.setRate(rate, 0);
        // Passes of 10 ms: 2000 instants in 250 frames of 100 bytes.
        quint64 stream = 0;
        quint64 made = 0;
        auto pass = [&](qint64 ms, std::vector<FrameDecoder::Gap> gaps) {
            InstantTimeline::Pass p;
            p.lookFromMs = p.lookUntilMs = p.readFromMs = p.readUntilMs = ms;
            p.readAt = stream;
            p.queued = 25000;
            p.buffer = 8 << 20;
            t.passed(p, l);
            stream += 25000;
            made += 2000;
            t.decoded(gaps, stream, made, made, l, log);
        };
        for (int i = 0; i < 100; ++i)
            pass(10 * i, {});
        // 65,636 instants lost in the next pass's stretch (338 ms more), of
        // which the counter shows 100.
        FrameDecoder::Gap g;
        g.streamOffset = stream + 12500;
        g.made = made + 1000;
        g.ringPosition = made + 1000;
        g.instants = 100;
        pass(990 + 338, {g});
        for (int i = 1; i <= 5; ++i)
            pass(990 + 338 + 10 * i, {});
        const std::vector<StreamGapLog::Gap> gaps = log.since(0, nullptr);
        quint64 lost = 0;
        bool exact = true;
        for (const StreamGapLog::Gap &x : gaps) {
            QCOMPARE(x.ringPosition, g.ringPosition);
            lost += x.instants;
            exact = exact && x.exact;
        }
        QVERIFY2(lost == 100 + 65536 && exact,
                 qPrintable(QString("%1%2 logged in %3 gaps").arg(exact ? "" : "at least ").arg(lost).arg(gaps.size())));
        InstantTimeline::Anchor a;
        QVERIFY(t.anchor(&a));
        QCOMPARE(a.instant, double(made + lost));
    }
};

QTEST_GUILESS_MAIN(TestInstantTimeline)
#include "tst_instanttimeline.moc"
