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

// An amplifier of 100-byte frames of 8 instants at 200 kHz behind the
// timeline, read pass by pass as the device does: its looks see all it
// holds, its reads take that, its buffer drops what it samples beyond
// its size until a read makes room. The timeline's anchor is checked at
// every decode: its instant counts the packets made and the gaps logged
// below its end, and no gap comes later where it said the instants final.
struct Amplifier {
    static constexpr double Rate = 200000;
    InstantTimeline t;
    StreamGapLog log;
    InstantTimeline::Layout l = layout();
    quint64 buffer = 64 << 10;
    quint64 produced = 0; // bytes made into the buffer
    quint64 sampled = 0;  // instants sampled, made or dropped
    quint64 read = 0;     // bytes read
    std::vector<FrameDecoder::Gap> drops;
    size_t found = 0;
    quint64 settled = 0;
    std::vector<double> loggedBelow{0};

    explicit Amplifier(bool counter)
    {
        l.counter = counter;
        t.setRate(Rate, 0);
    }
    void sampleUntil(qint64 ms)
    {
        for (; sampled + 8 <= quint64(Rate * double(ms) / 1000); sampled += 8) {
            if (produced - read + 100 <= buffer) {
                produced += 100;
            } else if (!drops.empty() && drops.back().streamOffset == produced) {
                drops.back().instants += 8;
            } else {
                FrameDecoder::Gap g;
                g.streamOffset = produced;
                g.made = g.ringPosition = produced / 100 * 8;
                g.instants = 8;
                drops.push_back(g);
            }
        }
    }
    // A pass: the look at lookMs, lasting lookSpanMs, and the read of what
    // it saw, making room at readUntilMs.
    void pass(qint64 lookMs, qint64 lookSpanMs = 0, qint64 readUntilMs = -1)
    {
        sampleUntil(lookMs);
        InstantTimeline::Pass p;
        p.lookFromMs = lookMs;
        p.lookUntilMs = p.readFromMs = lookMs + lookSpanMs;
        p.readUntilMs = std::max(readUntilMs, p.readFromMs);
        p.readAt = read;
        p.queued = produced - read;
        p.buffer = buffer;
        t.passed(p, l);
        sampleUntil(p.readUntilMs);
        read += p.queued;
        // The decoder finds a gap with the frame after it.
        std::vector<FrameDecoder::Gap> gaps;
        for (; found < drops.size() && drops[found].streamOffset + 100 <= read; ++found) {
            if (!l.counter)
                continue;
            FrameDecoder::Gap g = drops[found];
            g.instants %= l.counterPeriod;
            gaps.push_back(g);
        }
        const quint64 made = read / 100 * 8;
        t.decoded(gaps, read, made, made, l, log);
        checkAnchor(made);
    }
    void passes(qint64 fromMs, qint64 toMs, qint64 everyMs = 10)
    {
        for (qint64 ms = fromMs; ms < toMs; ms += everyMs)
            pass(ms);
    }
    void checkAnchor(quint64 made)
    {
        for (const StreamGapLog::Gap &g : log.since(loggedBelow.size() - 1, nullptr)) {
            QVERIFY2(g.ringPosition >= settled, qPrintable(QString("%1%2 logged at %3, settled up to %4 before")
                                                                  .arg(g.exact ? "" : "at least ")
                                                                  .arg(g.instants)
                                                                  .arg(g.ringPosition)
                                                                  .arg(settled)));
            loggedBelow.push_back(loggedBelow.back() + double(g.instants));
        }
        InstantTimeline::Anchor a;
        QVERIFY(t.anchor(&a));
        QCOMPARE(a.ring, made);
        QVERIFY(a.logEnd < loggedBelow.size());
        QCOMPARE(a.instant - double(made), loggedBelow[a.logEnd]);
        settled = std::max(settled, a.settledRing);
    }
    // The instants the amplifier dropped, and those the log says.
    quint64 dropped() const
    {
        quint64 n = 0;
        for (const FrameDecoder::Gap &g : drops)
            n += g.instants;
        return n;
    }
    quint64 logged() const { return log.totalInstants(); }
};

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

    // A counterless amplifier left unread for 400 ms: the drop that the
    // next read ends is told by the clock alone, and stays open until the
    // look after it (a wide one, 10 ms) tells what the clock can: then it is
    // logged as its least. Meanwhile the anchor counts what the log says,
    // its settled place stops at the drop. The wide look then starts a new
    // basis of the clock (the counted instants left the old one), which
    // holds from the drop on; before the drop the old basis reads as before.
    void aLeastStartsANewBasisFromTheDrop()
    {
        Amplifier amp(false);
        amp.passes(0, 1000);
        InstantTimeline::Reading before;
        QVERIFY(amp.t.read(990, &before));
        amp.pass(1400);
        amp.pass(1410, 10);
        amp.pass(1425);
        QCOMPARE(amp.drops.size(), size_t(1));
        const std::vector<StreamGapLog::Gap> gaps = amp.log.since(0, nullptr);
        QCOMPARE(gaps.size(), size_t(1));
        QCOMPARE(gaps[0].ringPosition, amp.drops[0].ringPosition);
        QVERIFY2(!gaps[0].exact && gaps[0].instants <= amp.drops[0].instants,
                 qPrintable(QString("%1%2 logged, %3 dropped")
                                .arg(gaps[0].exact ? "" : "at least ")
                                .arg(gaps[0].instants)
                                .arg(amp.drops[0].instants)));
        InstantTimeline::Reading again;
        QVERIFY(amp.t.read(990, &again));
        QCOMPARE(again.basis, before.basis);
        QCOMPARE(again.instant, before.instant);
        InstantTimeline::Reading afterDrop;
        QVERIFY(amp.t.read(1405, &afterDrop));
        InstantTimeline::Reading atLook;
        QVERIFY(amp.t.read(1415, &atLook));
        QVERIFY2(atLook.basis != before.basis && afterDrop.basis == atLook.basis,
                 qPrintable(QString("bases: %1 before the drop, %2 after it, %3 at the look")
                                .arg(before.basis)
                                .arg(afterDrop.basis)
                                .arg(atLook.basis)));
    }

    // A gap counted as the counter found it, though a whole period more was
    // lost there (a drop no look told: the second read call of a pass held
    // up, say): the next look's count is short of the clock by that period.
    // The rest goes to the gap's place, exact, and the count and the clock
    // agree again; a frame lost earlier in the pass keeps its own count.
    void aCountShortOfTheClockGetsTheRest_data()
    {
        QTest::addColumn<bool>("frameLostBefore");
        QTest::newRow("one gap") << false;
        QTest::newRow("a frame lost before it") << true;
    }
    void aCountShortOfTheClockGetsTheRest()
    {
        QFETCH(bool, frameLostBefore);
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
        // which the counter shows 100; a frame of 8 before them.
        FrameDecoder::Gap early;
        early.streamOffset = stream + 2500;
        early.made = early.ringPosition = made + 200;
        early.instants = 8;
        FrameDecoder::Gap g;
        g.streamOffset = stream + 12500;
        g.made = made + 1000;
        g.ringPosition = made + 1000;
        g.instants = 100;
        std::vector<FrameDecoder::Gap> found{g};
        if (frameLostBefore)
            found.insert(found.begin(), early);
        pass(990 + 338, found);
        for (int i = 1; i <= 5; ++i)
            pass(990 + 338 + 10 * i, {});
        const std::vector<StreamGapLog::Gap> gaps = log.since(0, nullptr);
        quint64 lost = 0;
        quint64 atGap = 0;
        bool exact = true;
        QString said;
        for (const StreamGapLog::Gap &x : gaps) {
            said += QString(" %1%2 at %3").arg(x.exact ? "" : "at least ").arg(x.instants).arg(x.ringPosition);
            lost += x.instants;
            exact = exact && x.exact;
            if (x.ringPosition == g.ringPosition)
                atGap += x.instants;
            else
                QVERIFY2(frameLostBefore && x.ringPosition == early.ringPosition && x.instants == 8, qPrintable(said));
        }
        QVERIFY2(atGap == 100 + 65536 && exact, qPrintable("logged" + said));
        InstantTimeline::Anchor a;
        QVERIFY(t.anchor(&a));
        QCOMPARE(a.instant, double(made + lost));
    }
};

QTEST_GUILESS_MAIN(TestInstantTimeline)
#include "tst_instanttimeline.moc"
