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
};

QTEST_GUILESS_MAIN(TestInstantTimeline)
#include "tst_instanttimeline.moc"
