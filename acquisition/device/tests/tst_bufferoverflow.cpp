// The amplifier's own buffer overflowing while nobody reads it (a starved
// program), at 200 kHz and 1 MHz on a simulated clock: each gap is found
// where it lies in the packets and counted whole, whole periods of the sample
// counter included; without a counter the count is a lower bound. The test
// drives the read passes itself, so holds of seconds take no real time.
#include "acquisition/device/EEProm.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_streamcheck.h"

#include <QtTest>
#include <algorithm>
#include <limits>
#include <atomic>
#include <memory>
#include <thread>

using Amp = SimulatedAmplifier;

namespace {

constexpr double Rate = 200000;
constexpr qint64 Period = 65536;
// Four currents, the voltage and the counter in 2-byte values: 100-byte
// frames of 8 instants. A buffer of 1 MiB holds 83,880 instants (0.42 s).
constexpr qint64 BufferBytes = 1 << 20;
constexpr int CounterPosition = 5;
constexpr qint64 TruthPeriod = 65521;

std::unique_ptr<Config> layout(bool counter)
{
    return streamingConfig([&](ProtocolRecord &p) {
        p.channels = 6;
        p.channelBytes = 2;
        p.maxVal = 0xFFFF;
        p.syncBytes = 4;
        p.syncWord = 0x5AA5F00F;
        p.syncEvery = 8;
        p.vcPosition = 4;
        p.vcHigh = 0xFFFF;
        p.vcScale = 0.03125f;
        p.vcChannels = 1;
        if (counter) {
            p.noDitherPosition = CounterPosition;
            p.noDitherChannels = 1;
        }
    }, QByteArray(4, '\0'));
}

// The program's clock is the amplifiers' clock here: a pass that waits for
// more to be queued returns at once, the test moves the clock.
class ClockedSeam : public ScriptedSeam
{
public:
    explicit ClockedSeam(const ManualClock &c) : clock(c) {}
    qint64 nowMs() const override { return clock.nowNs() / 1000000; }
    void waitMs(int) override {}

private:
    const ManualClock &clock;
};

// A device thread held up on a busy computer: at the next pass, after its
// look at the queue or after its read, for as long as the test says (the
// amplifier samples on meanwhile).
class HeldDevice : public FtdiDevice
{
public:
    HeldDevice(ManualClock &c, Config *config, EEProm *memory)
        : FtdiDevice("CTessa0107", config, memory), clock(c)
    {
    }
    void holdNext(PassPoint at, double ms)
    {
        point = at;
        holdMs = ms;
    }

protected:
    void passReached(PassPoint at) override
    {
        if (at != point || holdMs <= 0)
            return;
        clock.advanceMs(holdMs);
        holdMs = 0;
    }

private:
    ManualClock &clock;
    PassPoint point = PassPoint::Looked;
    double holdMs = 0;
};

struct Rig {
    ManualClock clock;
    SimulatedUsbBus bus{&clock};
    ScopedUsbLink link{&bus};
    ClockedSeam seam{clock};
    std::unique_ptr<Config> config;
    std::shared_ptr<Amp> amp;
    FtdiEEProm56 memory{"CTessa0107"};
    HeldDevice device;
    // The device's own ring: the anchor's settled place counts what is put there.
    BufferManager<DataPacket> &ring = device.getBuffer();
    DataPacket block[FrameDecoder::BlockSize];
    const bool counter;
    // Ring numbers of the packets taken, where the counter skipped, and by
    // how much modulo the truth's period.
    QList<qint64> seenGapsAt;
    QList<qint64> seenSkips;
    qint64 taken = 0;
    qint64 firstCount = -1;
    qint64 lastCount = -1;
    // The gaps logged so far, the instants of those numbered below each
    // number, and the place before which the device said the instants final.
    std::vector<StreamGapLog::Gap> logged;
    std::vector<double> loggedBelow{0};
    quint64 settled = 0;

    explicit Rig(bool withCounter, double rate = Rate)
        : config(layout(withCounter)),
          amp(std::make_shared<Amp>("CTessa0107", Amp::Layout::fromProtocol(config->protocols[0]), rate)),
          device(clock, config.get(), &memory), counter(withCounter)
    {
        // The voltage counts the instants too, in a period of its own: the
        // test's truth, whatever the counter's period hides.
        amp->setSignalSource([](qint64 instant, int position) -> quint64 {
            if (position == CounterPosition)
                return quint64(instant) & 0xFFFF;
            return position == 4 ? quint64(instant % TruthPeriod) : 0x8000 + position;
        });
        amp->setBacklogLimit(BufferBytes);
        bus.plug(amp);
        device.onSamplingRateChanged(rate, rate);
    }

    void pass(double ms)
    {
        clock.advanceMs(ms);
        QVERIFY(device.addData(ring));
        checkAnchor();
        while (ring.filledCount() >= FrameDecoder::BlockSize) {
            ring.getBlock(block);
            for (const DataPacket &p : block) {
                const qint64 count = qint64(std::lround(double(p.vc) / 0.03125 + 32767.5));
                const qint64 skip = (count - lastCount - 1 + TruthPeriod) % TruthPeriod;
                if (lastCount >= 0 && skip != 0) {
                    seenGapsAt << taken;
                    seenSkips << skip;
                }
                if (firstCount < 0)
                    firstCount = count;
                lastCount = count;
                ++taken;
            }
        }
    }
    void passes(int n, double ms = 5)
    {
        for (int i = 0; i < n && !QTest::currentTestFailed(); ++i)
            pass(ms);
    }
    // What the anchor says holds: its instant counts the packets put and
    // the gaps the log numbers below its end (no ring drops here), and no
    // gap comes later where it said the instants were final.
    void checkAnchor()
    {
        for (const StreamGapLog::Gap &g : device.streamGaps().since(logged.size(), nullptr)) {
            QVERIFY2(g.ringPosition >= settled,
                     qPrintable(QString("%1%2 logged at %3, settled up to %4 before")
                                    .arg(g.exact ? "" : "at least ")
                                    .arg(g.instants)
                                    .arg(g.ringPosition)
                                    .arg(settled)));
            logged.push_back(g);
            loggedBelow.push_back(loggedBelow.back() + double(g.instants));
        }
        Device::InstantAnchor a;
        if (!device.instantAnchor(&a))
            return;
        QVERIFY(a.logEnd < loggedBelow.size());
        QVERIFY2(a.instant - double(a.ring) == loggedBelow[a.logEnd],
                 qPrintable(QString("the anchor's instant %1 at %2, the log's gaps below %3 make %4")
                                .arg(a.instant, 0, 'f', 0)
                                .arg(a.ring)
                                .arg(a.logEnd)
                                .arg(loggedBelow[a.logEnd], 0, 'f', 0)));
        settled = std::max(settled, a.settledRing);
    }
    // The amplifier's count (from the device's first packet) at a time, now or later.
    qint64 truthAt(qint64 ms) const { return amp->instantDue(ms * 1000000) - firstCount; }
    qint64 nowMs() const { return clock.nowNs() / 1000000; }
    void outage(double ms) { QVERIFY(linkAway(bus, device, amp, clock, ring, ms)); }
    // How far the device's clock is now from the amplifier's own count
    // (from the device's first packet): what it has not counted is negative.
    qint64 clockMiss() const
    {
        double instant = 0;
        if (!device.instantAt(nowMs(), &instant))
            return std::numeric_limits<qint64>::min();
        return std::llround(instant) - (amp->instantDue(clock.nowNs()) - firstCount);
    }
    // The user chooses another rate: what is due until now is made at the
    // old one, as when the rate is written to the amplifier, and the device
    // is told.
    void changeRate(double newRate)
    {
        char none;
        amp->take(&none, 0, clock.nowNs());
        amp->setRate(newRate);
        device.onSamplingRateChanged(newRate, newRate);
    }
};

qint64 instantAt(const FtdiDevice &d, qint64 ms)
{
    double instant = -1;
    return d.instantAt(ms, &instant) ? std::llround(instant) : -1;
}

// The log's gaps and the amplifier's drops, as a message.
QString told(const std::vector<StreamGapLog::Gap> &gaps, const QVector<Amp::Drop> &drops)
{
    QStringList g;
    for (const StreamGapLog::Gap &x : gaps)
        g << QString("%1%2 at %3").arg(x.exact ? "" : "at least ").arg(x.instants).arg(x.ringPosition);
    QStringList d;
    for (const Amp::Drop &x : drops)
        d << QString::number(x.count);
    return QString("logged %1; dropped %2").arg(g.join(", "), d.join(", "));
}

// Each drop of the amplifier is one gap of the log, at the packet after it:
// said exact only when it is right, else as its least, short of the drop by
// whole periods of the counter when there is one.
void checkDropsLogged(const Rig &r)
{
    const QVector<Amp::Drop> drops = r.amp->drops();
    const std::vector<StreamGapLog::Gap> gaps = r.device.streamGaps().since(0, nullptr);
    const QString said = told(gaps, drops);
    QVERIFY2(int(gaps.size()) == drops.size() && r.seenGapsAt.size() == drops.size(), qPrintable(said));
    qint64 logged = 0;
    for (int i = 0; i < drops.size(); ++i) {
        const StreamGapLog::Gap &g = gaps[size_t(i)];
        const qint64 lacks = drops[i].count - qint64(g.instants);
        QCOMPARE(g.source, StreamGapLog::Gap::Amplifier);
        QVERIFY2(qint64(g.ringPosition) == r.seenGapsAt[i], qPrintable(said));
        if (g.exact)
            QVERIFY2(lacks == 0, qPrintable(said));
        else
            QVERIFY2(lacks >= 0 && (!r.counter || lacks % Period == 0), qPrintable(said));
        logged += qint64(g.instants);
    }
    QCOMPARE(r.device.packetsLostOutsideOutages(), logged);
}

} // namespace

class TestBufferOverflow : public QObject
{
    Q_OBJECT

private slots:
    // Reads held for the buffer's fill time and `beyond` more: the amplifier
    // drops what it samples meanwhile. The device's gap stands at the first
    // packet after the drop and counts every instant dropped; the clock's
    // instant moves on by what was made and lost.
    void heldReadsOverflowTheBuffer_data()
    {
        QTest::addColumn<bool>("counter");
        QTest::addColumn<double>("beyond"); // counter periods
        QTest::newRow("a fifth of a period") << true << 0.2;
        QTest::newRow("two and a half periods") << true << 2.5;
        // The counter reads on as if little was lost, or nearly a period.
        QTest::newRow("just over three periods") << true << 3.02;
        QTest::newRow("just under three periods") << true << 2.97;
        QTest::newRow("eleven periods") << true << 11.3;
        QTest::newRow("no counter, half a period") << false << 0.5;
        QTest::newRow("no counter, four periods") << false << 4.0;
    }
    void heldReadsOverflowTheBuffer()
    {
        QFETCH(bool, counter);
        QFETCH(double, beyond);
        Rig r(counter);
        QVERIFY(r.device.openConnection(false));
        // Without a counter, three seconds read first: the device has
        // measured the amplifier's rate (the bound is short by what the clock
        // does not know).
        r.passes(counter ? 100 : 600);
        QCOMPARE(r.device.decoder().hasCounter(), counter);
        QCOMPARE(r.device.countsInstants(), counter);
        const qint64 fromMs = r.nowMs();
        const qint64 from = instantAt(r.device, fromMs);
        QVERIFY(from >= 0);
        const quint64 madeBefore = r.device.decoder().packetsMade();
        QVERIFY(r.amp->drops().isEmpty());

        // The instants the buffer holds, then the drop (to the instant, on the frame).
        const double fillMs = double(BufferBytes) / 100 * 8 / Rate * 1000;
        r.clock.advanceMs(fillMs + beyond * Period / Rate * 1000);
        r.passes(200);

        const QVector<Amp::Drop> drops = r.amp->drops();
        QCOMPARE(drops.size(), 1);
        const qint64 dropped = drops[0].count;
        QVERIFY2(qAbs(dropped - qint64(beyond * Period)) < 0.01 * Rate, qPrintable(QString::number(dropped)));
        const std::vector<StreamGapLog::Gap> gaps = r.device.streamGaps().since(0, nullptr);
        QCOMPARE(int(gaps.size()), 1);
        QCOMPARE(gaps[0].source, StreamGapLog::Gap::Amplifier);
        QCOMPARE(r.seenGapsAt.size(), 1);
        QCOMPARE(qint64(gaps[0].ringPosition), r.seenGapsAt[0]);
        if (counter) {
            QVERIFY(gaps[0].exact);
            QCOMPARE(qint64(gaps[0].instants), dropped);
            QCOMPARE(r.device.packetsLostOutsideOutages(), dropped);
        } else {
            // At least, and short by no more than the clock's uncertainty.
            QVERIFY(!gaps[0].exact);
            QVERIFY2(qint64(gaps[0].instants) <= dropped && qint64(gaps[0].instants) > dropped - 0.01 * Rate,
                     qPrintable(QString("%1 of %2").arg(gaps[0].instants).arg(dropped)));
        }

        // By the clock: what was made since, and what was lost, as the log
        // counts it (the packets' places and the clock's instants agree: an
        // act read on the clock stands among the packets where it was).
        const qint64 untilMs = r.nowMs();
        const qint64 until = instantAt(r.device, untilMs);
        const qint64 made = qint64(r.device.decoder().packetsMade() - madeBefore);
        const qint64 logged = qint64(gaps[0].instants);
        QVERIFY2(qAbs(until - from - made - logged) < 0.002 * Rate,
                 qPrintable(QString("clock %1, made %2, logged %3").arg(until - from).arg(made).arg(logged)));
        if (counter)
            QVERIFY(qAbs((until - from) - (untilMs - fromMs) * Rate / 1000) <= Rate / 1000);
    }

    // Reads starved again and again (a read now and then, each taking what
    // the device's byte ring holds): every drop is found, each counted whole.
    void starvedOverAndOver()
    {
        Rig r(true);
        QVERIFY(r.device.openConnection(false));
        r.passes(50);
        for (int i = 0; i < 6; ++i) {
            // Held for 0.9 s to 2.1 s, then one pass.
            r.pass(900 + 240 * i);
        }
        r.passes(400);
        const QVector<Amp::Drop> drops = r.amp->drops();
        QVERIFY(drops.size() >= 6);
        const std::vector<StreamGapLog::Gap> gaps = r.device.streamGaps().since(0, nullptr);
        QCOMPARE(int(gaps.size()), drops.size());
        QCOMPARE(r.seenGapsAt.size(), drops.size());
        for (int i = 0; i < drops.size(); ++i) {
            QCOMPARE(qint64(gaps[size_t(i)].instants), drops[i].count);
            QCOMPARE(qint64(gaps[size_t(i)].ringPosition), r.seenGapsAt[i]);
        }
    }

    // Overflows of 0.3 s to 12 s, the device thread held at irregular
    // moments: before its look at the queue (B), between its look and its
    // read (L), between its read and the decode (R). Every drop of the
    // amplifier is in the log, at its place, whole periods included: exact
    // once the clock can tell them (it measures the amplifier's rate as it
    // goes), at least the least it allows before, never an exact wrong count.
    void everyOverflowCountedWhole_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("ppm");
        QTest::addColumn<qint64>("buffer");
        QTest::addColumn<QString>("holds"); // where, then how long (ms)
        QTest::addColumn<int>("atLeast");   // the first gaps the clock cannot tell yet
        const qint64 small = 64 << 10;
        const qint64 large = UsbLink::AmplifierBufferBytes;
        const QString many = "B300 L450 R700 L1100 B1600 R2300 L4000 B4700 R6800 L9000 B12000";
        const QString few = "B300 L2500 B12000";
        QTest::newRow("200 kHz, 64 KiB, on time") << Rate << 0.0 << small << many << 0;
        QTest::newRow("200 kHz, 64 KiB, 1 % slow") << Rate << -10000.0 << small << many << 0;
        QTest::newRow("200 kHz, 8 MiB, 50 ppm fast") << Rate << 50.0 << large << "L4000 B12000" << 0;
        QTest::newRow("1 MHz, 64 KiB, on time") << 1e6 << 0.0 << small << many << 0;
        QTest::newRow("1 MHz, 64 KiB, 50 ppm fast") << 1e6 << 50.0 << small << many << 0;
        QTest::newRow("1 MHz, 64 KiB, 1 % fast") << 1e6 << 10000.0 << small << many << 0;
        QTest::newRow("1 MHz, 64 KiB, 1 % slow") << 1e6 << -10000.0 << small << many << 0;
        QTest::newRow("1 MHz, 64 KiB, 1 % fast, held before its looks")
            << 1e6 << 10000.0 << small << "B300 B1100 B2300 B4000 B6550 B12000" << 0;
        QTest::newRow("1 MHz, 8 MiB, 1 % fast") << 1e6 << 10000.0 << large << few << 0;
        // Four seconds before the clock is measured: its window spans periods.
        QTest::newRow("1 MHz, 64 KiB, 1 % fast, long first") << 1e6 << 10000.0 << small << "L4000 " + many << 1;
    }
    void everyOverflowCountedWhole()
    {
        QFETCH(double, rate);
        QFETCH(double, ppm);
        QFETCH(qint64, buffer);
        QFETCH(QString, holds);
        QFETCH(int, atLeast);
        Rig r(true, rate);
        r.amp->setClockPpm(ppm);
        r.amp->setBacklogLimit(buffer);
        QVERIFY(r.device.openConnection(false));
        r.passes(50, 1);
        QVERIFY(r.device.countsInstants());
        // The pass after a held one comes at once (a thread catching up),
        // then enough to read a full buffer out (the decoder's ring takes a
        // part at each), and some.
        const int passes = int(buffer / (FrameDecoder::RingSize / 2)) + 20;
        for (const QString &hold : holds.split(' ')) {
            const double ms = hold.mid(1).toDouble();
            if (hold[0] == 'B')
                r.clock.advanceMs(ms);
            else
                r.device.holdNext(hold[0] == 'L'   ? FtdiDevice::PassPoint::Looked
                                  : hold[0] == 'D' ? FtdiDevice::PassPoint::Reading
                                                   : FtdiDevice::PassPoint::Read,
                                  ms);
            r.pass(1);
            r.pass(0);
            r.passes(passes, 1);
        }

        const QVector<Amp::Drop> drops = r.amp->drops();
        const std::vector<StreamGapLog::Gap> gaps = r.device.streamGaps().since(0, nullptr);
        QVERIFY(drops.size() >= 2);
        QCOMPARE(r.seenGapsAt.size(), drops.size());
        qint64 lostBefore = 0;
        qint64 logged = 0;
        for (int i = 0; i < std::min(int(gaps.size()), drops.size()); ++i) {
            const StreamGapLog::Gap &g = gaps[size_t(i)];
            const Amp::Drop &d = drops[i];
            const QString said = QString("gap %1: %2%3 logged, %4 dropped")
                                     .arg(i)
                                     .arg(g.exact ? "" : "at least ")
                                     .arg(g.instants)
                                     .arg(d.count);
            if (g.exact)
                QVERIFY2(qint64(g.instants) == d.count, qPrintable(said));
            else
                QVERIFY2(qint64(g.instants) <= d.count && (d.count - qint64(g.instants)) % Period == 0,
                         qPrintable(said));
            QVERIFY2(g.exact == (i >= atLeast), qPrintable(said));
            QCOMPARE(g.source, StreamGapLog::Gap::Amplifier);
            // In its place: after the packets the amplifier made before it.
            QCOMPARE(qint64(g.ringPosition), r.seenGapsAt[i]);
            QCOMPARE(r.firstCount + r.seenGapsAt[i] + lostBefore, d.first);
            QCOMPARE(r.seenSkips[i], d.count % TruthPeriod);
            lostBefore += d.count;
            logged += qint64(g.instants);
        }
        QCOMPARE(int(gaps.size()), drops.size());
        QCOMPARE(r.device.packetsLostOutsideOutages(), logged);
    }

    // Passes that each find the amplifier's buffer full (5 ms at 1 MHz fill
    // its 64 KiB): no look tells the clock, only a drop the counter finds
    // does. A stall then drops more than a counter period: with a reading
    // of the clock or none, the drop is logged at its place, as its least
    // where nothing tells more, and the device settles past it.
    void aStallWhileEveryLookIsFull_data()
    {
        QTest::addColumn<double>("ppm");
        QTest::addColumn<int>("roomy"); // passes of 1 ms first, whose looks see room
        QTest::addColumn<QString>("stalls");
        QTest::newRow("no reading of the clock, a 1 s stall") << 0.0 << 0 << "1000";
        QTest::newRow("1 % fast, stalls of 2 s and 9 s") << 10000.0 << 50 << "2000 9000";
        QTest::newRow("1 % slow, stalls of 2 s and 9 s") << -10000.0 << 50 << "2000 9000";
    }
    void aStallWhileEveryLookIsFull()
    {
        QFETCH(double, ppm);
        QFETCH(int, roomy);
        QFETCH(QString, stalls);
        Rig r(true, 1e6);
        r.amp->setClockPpm(ppm);
        r.amp->setBacklogLimit(64 << 10);
        QVERIFY(r.device.openConnection(false));
        r.passes(roomy, 1);
        r.passes(20);
        QVERIFY(r.device.countsInstants());
        for (const QString &ms : stalls.split(' ')) {
            r.clock.advanceMs(ms.toDouble());
            r.passes(20);
        }
        r.passes(40);
        QCOMPARE(r.amp->drops().size(), stalls.split(' ').size());
        checkDropsLogged(r);
        Device::InstantAnchor a;
        QVERIFY(r.device.instantAnchor(&a));
        QVERIFY2(qint64(a.settledRing) > r.seenGapsAt.last(),
                 qPrintable(QString("settled up to %1, the last drop at %2").arg(a.settledRing).arg(r.seenGapsAt.last())));
    }

    // A read held up in the driver for 1.5 s, then the next read: one that
    // meets the buffer full again (a second drop), or one at once. The
    // clock tells only what both reads' drops lack together: each gap gets
    // its own periods or is said as its least, never exact and wrong.
    void aHeldReadThenTheNext_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("ppm");
        QTest::addColumn<double>("nextMs");
        QTest::newRow("200 kHz, 1 % fast, the buffer full again") << Rate << 10000.0 << 1.0;
        QTest::newRow("1 MHz, the buffer full again") << 1e6 << 0.0 << 1.0;
        QTest::newRow("200 kHz, the next read at once") << Rate << 0.0 << 0.0;
    }
    void aHeldReadThenTheNext()
    {
        QFETCH(double, rate);
        QFETCH(double, ppm);
        QFETCH(double, nextMs);
        Rig r(true, rate);
        r.amp->setClockPpm(ppm);
        r.amp->setBacklogLimit(64 << 10);
        QVERIFY(r.device.openConnection(false));
        r.passes(600, 1);
        r.device.holdNext(FtdiDevice::PassPoint::Reading, 1500);
        r.pass(1);
        r.pass(nextMs);
        r.passes(100, 1);
        QVERIFY(!r.amp->drops().isEmpty());
        checkDropsLogged(r);
    }

    // A read held up in the driver (a busy computer) makes room late: its
    // span tells the drop's end only within more than a period of the
    // counter. The next look, told against the clock as it stood before the
    // drop, gives the periods: every gap whole and exact, and the clock on
    // the amplifier's count. Without a counter each is the least the clock
    // allows, and the clock counts as the log does; so too for a thread held
    // between its look and its read, the link delivering in chunks. The
    // crystal's own time between two moments is the amplifier's count,
    // whatever the log says.
    void aReadHeldUpIsToldByTheNextLook_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("ppm");
        QTest::addColumn<bool>("counter");
        QTest::addColumn<bool>("inTheRead"); // else between the look and the read
        QTest::newRow("200 kHz, on time") << Rate << 0.0 << true << true;
        QTest::newRow("200 kHz, 50 ppm fast") << Rate << 50.0 << true << true;
        QTest::newRow("1 MHz, 1 % slow") << 1e6 << -10000.0 << true << true;
        QTest::newRow("no counter, 200 kHz") << Rate << 0.0 << false << true;
        QTest::newRow("no counter, 200 kHz, 1 % fast") << Rate << 10000.0 << false << true;
        QTest::newRow("no counter, 10 kHz, after the look") << 10000.0 << 0.0 << false << false;
        QTest::newRow("no counter, 200 kHz, 1 % fast, after the look") << Rate << 10000.0 << false << false;
    }
    void aReadHeldUpIsToldByTheNextLook()
    {
        QFETCH(double, rate);
        QFETCH(double, ppm);
        QFETCH(bool, counter);
        QFETCH(bool, inTheRead);
        Rig r(counter, rate);
        r.amp->setClockPpm(ppm);
        r.amp->setBacklogLimit(64 << 10);
        QVERIFY(r.device.openConnection(false));
        r.passes(600, 1);
        const qint64 fromMs = r.nowMs();
        const qint64 ampFrom = r.amp->instantDue(fromMs * 1000000);
        Device::ClockReading readFrom;
        QVERIFY(r.device.readClock(fromMs, &readFrom));
        const int passes = int((64 << 10) / (FrameDecoder::RingSize / 2)) + 20;
        for (int i = 0; i < 3; ++i) {
            // The buffer fills and drops, then the read that makes room is
            // held in the driver for longer than a period of the counter.
            r.clock.advanceMs(300 + 170 * i);
            if (inTheRead)
                r.device.holdNext(FtdiDevice::PassPoint::Reading, 450 + 40 * i);
            else
                r.device.holdNext(FtdiDevice::PassPoint::Looked, 3000 + 400 * i);
            r.pass(1);
            r.pass(0);
            r.passes(passes, 1);
        }
        // A tenth of a second more: the last drop's look is settled.
        r.passes(100, 1);
        const QVector<Amp::Drop> drops = r.amp->drops();
        const std::vector<StreamGapLog::Gap> gaps = r.device.streamGaps().since(0, nullptr);
        QCOMPARE(int(gaps.size()), drops.size());
        qint64 logged = 0;
        for (int i = 0; i < drops.size(); ++i) {
            const StreamGapLog::Gap &g = gaps[size_t(i)];
            const QString said = QString("gap %1: %2%3 logged, %4 dropped")
                                     .arg(i)
                                     .arg(g.exact ? "" : "at least ")
                                     .arg(g.instants)
                                     .arg(drops[i].count);
            QCOMPARE(qint64(g.ringPosition), r.seenGapsAt[i]);
            if (counter) {
                QVERIFY2(g.exact && qint64(g.instants) == drops[i].count, qPrintable(said));
            } else {
                // Short by what the clock does not know: the instants that
                // may be on their way at each of its readings (a transfer of
                // 100-byte frames of 8), the ratio's doubt over the drop.
                const qint64 onTheWay = (4096 / 100 + 2) * 8;
                QVERIFY2(!g.exact && qint64(g.instants) <= drops[i].count
                             && qint64(g.instants) > drops[i].count - 4 * onTheWay - 0.02 * drops[i].count - 0.01 * rate,
                         qPrintable(said));
            }
            logged += qint64(g.instants);
        }
        // The clock counts what the log counts: on the amplifier's count
        // with a counter, short of it by what the log does not say without.
        qint64 dropped = 0;
        for (const Amp::Drop &d : drops)
            dropped += d.count;
        const qint64 miss = r.clockMiss();
        QVERIFY2(qAbs(miss + (dropped - logged)) < 0.002 * rate,
                 qPrintable(QString("the clock %1 off the amplifier's count, the log %2 short").arg(miss).arg(dropped - logged)));
        // A moment before the drops reads as it did, on its count; without a
        // counter the count went on from a least since, on another basis.
        Device::ClockReading readAgain;
        QVERIFY(r.device.readClock(fromMs, &readAgain));
        Device::ClockReading readNow;
        QVERIFY(r.device.readClock(r.nowMs(), &readNow));
        QVERIFY2(qAbs(readAgain.instant - readFrom.instant) < 0.002 * rate,
                 qPrintable(QString("read %1 before the drops, %2 after").arg(readFrom.instant).arg(readAgain.instant)));
        QCOMPARE(readAgain.basis, readFrom.basis);
        QCOMPARE(readNow.basis != readFrom.basis, !counter);
        double crystal = 0;
        double slack = 0;
        QVERIFY(r.device.instantsBetween(fromMs, r.nowMs(), &crystal, &slack));
        const qint64 sampled = r.amp->instantDue(r.nowMs() * 1000000) - ampFrom;
        QVERIFY2(qAbs(crystal - double(sampled)) <= slack,
                 qPrintable(QString("the crystal %1 ± %2, the amplifier sampled %3")
                                .arg(crystal, 0, 'f', 0)
                                .arg(slack, 0, 'f', 0)
                                .arg(sampled)));
    }

    // The decoder's ring wraps within a pass that reads most of the
    // amplifier's buffer: the pass reads in two calls. The second, held up
    // in the driver, meets a buffer that filled again after the first made
    // room: its drop is a gap of its own, counted whole by the next look.
    void aSecondReadCallHeldUp()
    {
        Rig r(true);
        r.amp->setBacklogLimit(64 << 10);
        QVERIFY(r.device.openConnection(false));
        r.passes(600, 1);
        bool armed = false;
        bool held = false;
        int calls = 0;
        r.amp->setReadHook([&] {
            if (armed && ++calls == 2) {
                held = true;
                armed = false;
                r.clock.advanceMs(800);
            }
        });
        // 2.5 KB a millisecond: 1 ms passes until the ring's end is more
        // than a transfer away and less than 38 KB, then one after 20 ms
        // (50 KB) that reads past it.
        for (int i = 0; i < 2000 && !held && !QTest::currentTestFailed(); ++i) {
            const quint32 toEnd = FrameDecoder::RingSize - r.device.decoder().writePosition();
            armed = toEnd > 4500 && toEnd <= 38000;
            calls = 0;
            r.pass(armed ? 20 : 1);
            armed = false;
        }
        QVERIFY(held);
        r.passes(100, 1);
        QCOMPARE(r.amp->drops().size(), 1);
        checkDropsLogged(r);
        QVERIFY2(r.device.streamGaps().since(0, nullptr)[0].exact,
                 qPrintable(told(r.device.streamGaps().since(0, nullptr), r.amp->drops())));
    }

    // A counter that steps back now and then (a glitch in the frames: two
    // instants back, then on again), once in five passes, or five times
    // within a pass every twentieth. Each step back reads as nearly a
    // period skipped, more than the crystal can have sampled meanwhile.
    // What the device counts stays within what the amplifier sampled: the
    // log's gaps, and the clock.
    void aCounterSteppingBack_data()
    {
        QTest::addColumn<int>("every"); // instants from one step back to the next
        QTest::addColumn<int>("burst"); // instants the step backs come in, of every 20,000
        QTest::newRow("once in five passes") << 5000 << 20000;
        QTest::newRow("five times a pass") << 200 << 1000;
    }
    void aCounterSteppingBack()
    {
        QFETCH(int, every);
        QFETCH(int, burst);
        Rig r(true);
        r.amp->setSignalSource([every, burst](qint64 instant, int position) -> quint64 {
            const bool back = instant > 20000 && instant % 20000 < burst && instant % every == 0;
            if (position == CounterPosition)
                return quint64(instant - (back ? 2 : 0)) & 0xFFFF;
            return position == 4 ? quint64(instant % TruthPeriod) : 0x8000 + position;
        });
        QVERIFY(r.device.openConnection(false));
        r.passes(2000);
        QVERIFY(r.device.countsInstants());
        QVERIFY(r.amp->drops().isEmpty());
        const qint64 nowMs = r.nowMs();
        const qint64 sampled = r.truthAt(nowMs);
        qint64 logged = 0;
        for (const StreamGapLog::Gap &g : r.device.streamGaps().since(0, nullptr))
            logged += qint64(g.instants);
        Device::ClockReading now;
        QVERIFY(r.device.readClock(nowMs, &now));
        QVERIFY2(logged < sampled / 100 && now.instant <= double(sampled) + now.slack + now.width,
                 qPrintable(QString("%1 logged, the clock at %2 ± %3, %4 sampled")
                                .arg(logged)
                                .arg(now.instant, 0, 'f', 0)
                                .arg(now.slack + now.width, 0, 'f', 0)
                                .arg(sampled)));
    }

    // Crystals as far off as the simulated amplifier's may be, at 1.22 kHz:
    // a look's grain (a transfer that may be on its way) is a quarter of a
    // second there, and the crystal is measured only slowly. Connected for
    // 1.5 s, then the link away: the clock's drift since its last look is
    // within the slack its reading says, and the crystal's count between
    // two moments within its own; the outage's loss is never said over what
    // was lost.
    void aCrystalFarOffAcrossAnOutage_data()
    {
        QTest::addColumn<double>("ppm");
        QTest::addColumn<double>("awayMs");
        QTest::newRow("on time, 6.4 s away") << 0.0 << 6400.0;
        QTest::newRow("5 % slow, 6.4 s away") << -50000.0 << 6400.0;
        QTest::newRow("5 % slow, 15 s away") << -50000.0 << 15000.0;
        QTest::newRow("3 % slow, 6.4 s away") << -30000.0 << 6400.0;
        QTest::newRow("5 % fast, 6.4 s away") << 50000.0 << 6400.0;
        QTest::newRow("20 % slow, 6.4 s away") << -200000.0 << 6400.0;
        QTest::newRow("20 % fast, 6.4 s away") << 200000.0 << 6400.0;
    }
    void aCrystalFarOffAcrossAnOutage()
    {
        QFETCH(double, ppm);
        QFETCH(double, awayMs);
        Rig r(true, 1220);
        r.amp->setClockPpm(ppm);
        QVERIFY(r.device.openConnection(false));
        r.passes(300);
        const qint64 fromMs = r.nowMs();
        const qint64 ampFrom = r.truthAt(fromMs);
        Device::ClockReading from;
        QVERIFY(r.device.readClock(fromMs, &from));
        r.outage(awayMs);
        const qint64 toMs = r.nowMs();
        Device::ClockReading to;
        QVERIFY(r.device.readClock(toMs, &to));
        QCOMPARE(to.basis, from.basis);
        const qint64 sampled = r.truthAt(toMs) - ampFrom;
        QVERIFY2(qAbs(to.instant - from.instant - double(sampled)) <= to.slack + from.slack,
                 qPrintable(QString("the clock moved %1 ± %2, the amplifier sampled %3")
                                .arg(to.instant - from.instant, 0, 'f', 0)
                                .arg(to.slack + from.slack, 0, 'f', 0)
                                .arg(sampled)));
        double crystal = 0;
        double slack = 0;
        QVERIFY(r.device.instantsBetween(fromMs, toMs, &crystal, &slack));
        QVERIFY2(qAbs(crystal - double(sampled)) <= slack,
                 qPrintable(QString("the crystal %1 ± %2, the amplifier sampled %3")
                                .arg(crystal, 0, 'f', 0)
                                .arg(slack, 0, 'f', 0)
                                .arg(sampled)));
        r.passes(300);
        qint64 logged = 0;
        bool exact = true;
        for (const StreamGapLog::Gap &g : r.device.streamGaps().since(0, nullptr)) {
            logged += qint64(g.instants);
            exact = exact && g.exact;
        }
        qint64 lost = 0;
        for (qint64 skip : r.seenSkips)
            lost += skip;
        QVERIFY2(exact ? logged == lost : logged <= lost,
                 qPrintable(QString("%1%2 logged, %3 lost").arg(exact ? "" : "at least ").arg(logged).arg(lost)));
    }

    // Early, the crystal 5 % slow and not measured yet, a counterless
    // amplifier's drop told by the clock alone: as its least, never more.
    void aCrystalFarOffBeforeItIsMeasured_data()
    {
        QTest::addColumn<double>("ppm");
        QTest::newRow("5 % slow") << -50000.0;
        QTest::newRow("5 % fast") << 50000.0;
        QTest::newRow("on time") << 0.0;
    }
    void aCrystalFarOffBeforeItIsMeasured()
    {
        QFETCH(double, ppm);
        Rig r(false);
        r.amp->setClockPpm(ppm);
        r.amp->setBacklogLimit(64 << 10);
        QVERIFY(r.device.openConnection(false));
        r.passes(60, 1);
        r.clock.advanceMs(400);
        r.passes(200, 1);
        QCOMPARE(r.amp->drops().size(), 1);
        checkDropsLogged(r);
    }

    // An outage longer than the counter's period, the amplifier's buffer
    // full: the bytes the reopen purged tell only the least, the counter the
    // rest modulo its period; the clock, going on across the outage, tells
    // the periods. The outage's gap is whole and exact, and so is the
    // device's count of what outages lost; the clock on the amplifier's
    // count after it, and across it no further off than its reading says.
    void anOutageTakesWholePeriods_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("ppm");
        QTest::newRow("3 s, on time") << 3.0 << 0.0;
        QTest::newRow("1.7 s, 1 % fast") << 1.7 << 10000.0;
        QTest::newRow("7.3 s, 50 ppm slow") << 7.3 << -50.0;
    }
    void anOutageTakesWholePeriods()
    {
        QFETCH(double, seconds);
        QFETCH(double, ppm);
        Rig r(true);
        r.amp->setClockPpm(ppm);
        QVERIFY(r.device.openConnection(false));
        r.passes(600, 1);
        QVERIFY(r.device.countsInstants());
        const qint64 fromMs = r.nowMs();
        const qint64 ampFrom = r.truthAt(fromMs);
        Device::ClockReading from;
        QVERIFY(r.device.readClock(fromMs, &from));
        r.outage(seconds * 1000);
        Device::ClockReading to;
        QVERIFY(r.device.readClock(r.nowMs(), &to));
        const qint64 sampled = r.truthAt(r.nowMs()) - ampFrom;
        QVERIFY2(qAbs(to.instant - from.instant - double(sampled)) <= to.slack + from.slack,
                 qPrintable(QString("the clock moved %1 ± %2 across the outage, the amplifier sampled %3")
                                .arg(to.instant - from.instant, 0, 'f', 0)
                                .arg(to.slack + from.slack, 0, 'f', 0)
                                .arg(sampled)));
        r.passes(400, 1);
        const std::vector<StreamGapLog::Gap> gaps = r.device.streamGaps().since(0, nullptr);
        QVERIFY(!gaps.empty());
        qint64 logged = 0;
        bool exact = true;
        for (const StreamGapLog::Gap &g : gaps) {
            QCOMPARE(g.source, StreamGapLog::Gap::Link);
            logged += qint64(g.instants);
            exact = exact && g.exact;
        }
        const qint64 miss = r.clockMiss();
        QVERIFY2(exact && qAbs(miss) < 0.002 * Rate,
                 qPrintable(QString("%1%2 logged for %3 s; the clock %4 off the amplifier's count")
                                .arg(exact ? "" : "at least ")
                                .arg(logged)
                                .arg(seconds)
                                .arg(miss)));
        QCOMPARE(r.device.packetsLostInOutages(), logged);
    }

    // Packets the decoder still stages have no ring number yet (a full ring
    // may drop their block, and the numbers go to later packets): none of
    // them is settled.
    void stagedPacketsAreNotSettled()
    {
        Rig r(true);
        QVERIFY(r.device.openConnection(false));
        int staged = 0;
        for (int i = 0; i < 200 && staged == 0; ++i) {
            r.pass(1);
            staged = r.device.decoder().stagedCount();
        }
        QVERIFY(staged > 0);
        Device::InstantAnchor a;
        QVERIFY(r.device.instantAnchor(&a));
        QCOMPARE(a.ring, r.ring.putCount() + quint64(staged));
        QVERIFY2(a.settledRing <= r.ring.putCount(),
                 qPrintable(QString("settled up to %1, %2 put").arg(a.settledRing).arg(r.ring.putCount())));
    }

    // The rate changed while the program is behind the amplifier (a busy
    // computer just after the user chose a rate): the looks at the queue
    // made before the change are decoded after it. The clock counts the
    // instants before the change at the old rate and after it at the new.
    void rateChangedWhileBehind_data()
    {
        QTest::addColumn<double>("newRate");
        QTest::newRow("slower") << Rate / 4;
        QTest::newRow("faster") << Rate * 2;
    }
    void rateChangedWhileBehind()
    {
        QFETCH(double, newRate);
        Rig r(true);
        // As large as a real amplifier's buffer: it holds more than the
        // device takes in a pass.
        r.amp->setBacklogLimit(8 << 20);
        QVERIFY(r.device.openConnection(false));
        r.passes(100);
        const qint64 fromMs = r.nowMs();
        const qint64 from = instantAt(r.device, fromMs);
        const qint64 ampFrom = r.amp->instantDue(r.clock.nowNs());
        QVERIFY(from >= 0);

        // A second queued and one look at it; the change a little later,
        // while the device has not yet decoded up to that look.
        r.clock.advanceMs(1000);
        r.pass(0);
        r.clock.advanceMs(500);
        r.changeRate(newRate);
        // While it catches up, the clock is asked (a recording's start) at every pass.
        qint64 worst = 0;
        QString said;
        for (int i = 0; i < 400; ++i) {
            r.pass(i == 0 ? 0 : 5);
            const qint64 clock = instantAt(r.device, r.nowMs()) - from;
            const qint64 truth = r.amp->instantDue(r.clock.nowNs()) - ampFrom;
            if (qAbs(clock - truth) > qAbs(worst)) {
                worst = clock - truth;
                said = QString("at %1 ms: clock %2, amplifier %3").arg(r.nowMs()).arg(clock).arg(truth);
            }
        }
        QVERIFY(r.amp->drops().isEmpty());
        QVERIFY(r.device.streamGaps().since(0, nullptr).empty());
        QVERIFY2(qAbs(worst) < 0.002 * Rate, qPrintable(said));
    }

    // A drop looked at before a change of rate, settled after it (the
    // program behind the amplifier): the time between the look and the
    // change is counted at the rate before, and the drop is counted whole.
    void dropLookedAtBeforeRateChange_data()
    {
        QTest::addColumn<double>("newRate");
        QTest::newRow("slower") << Rate / 4;
        QTest::newRow("faster") << Rate * 4;
    }
    void dropLookedAtBeforeRateChange()
    {
        QFETCH(double, newRate);
        Rig r(true);
        // Twice what the decoder takes in a pass: the drop is found passes
        // after the look that saw the buffer full.
        const qint64 buffer = 2 * FrameDecoder::RingSize;
        r.amp->setBacklogLimit(buffer);
        QVERIFY(r.device.openConnection(false));
        r.passes(100);
        // Held for the buffer's fill time and one and a half periods, then one pass.
        const double fillMs = double(buffer) / 100 * 8 / Rate * 1000;
        r.clock.advanceMs(fillMs + 1.5 * Period / Rate * 1000);
        r.pass(0);
        // The rate changes 300 ms later, before the drop is decoded.
        r.clock.advanceMs(300);
        r.changeRate(newRate);
        r.passes(40);

        const QVector<Amp::Drop> drops = r.amp->drops();
        QCOMPARE(drops.size(), 1);
        const std::vector<StreamGapLog::Gap> gaps = r.device.streamGaps().since(0, nullptr);
        QCOMPARE(int(gaps.size()), 1);
        QCOMPARE(r.seenGapsAt.size(), 1);
        QCOMPARE(qint64(gaps[0].ringPosition), r.seenGapsAt[0]);
        QVERIFY2(gaps[0].exact && qint64(gaps[0].instants) == drops[0].count,
                 qPrintable(QString("%1%2 logged, %3 dropped")
                                .arg(gaps[0].exact ? "" : "at least ")
                                .arg(gaps[0].instants)
                                .arg(drops[0].count)));
    }

    // The device learns the rate while it streams: its clock starts from a
    // look made at that rate, none made before (when it knew no rate).
    void clockStartsAtTheRateLearnt()
    {
        Rig r(true);
        r.device.onSamplingRateChanged(0, 0);
        QVERIFY(r.device.openConnection(false));
        r.passes(20);
        QCOMPARE(instantAt(r.device, r.nowMs()), qint64(-1));
        r.clock.advanceMs(20);
        r.device.onSamplingRateChanged(Rate, Rate);
        qint64 worst = -1;
        QString said;
        for (int i = 0; i < 40; ++i) {
            r.pass(5);
            const qint64 clock = instantAt(r.device, r.nowMs());
            if (clock < 0)
                continue;
            // The device counts from the first packet it made.
            const qint64 truth = r.amp->instantDue(r.clock.nowNs()) - r.firstCount;
            if (qAbs(clock - truth) > worst) {
                worst = qAbs(clock - truth);
                said = QString("at %1 ms: clock %2, amplifier %3").arg(r.nowMs()).arg(clock).arg(truth);
            }
        }
        QVERIFY(worst >= 0);
        QVERIFY2(worst < 0.002 * Rate, qPrintable(said));
    }

    // A reader held back in the bus waits there, and the amplifier samples on.
    void heldReaderWaits()
    {
        Rig r(true);
        QVERIFY(r.device.openConnection(false));
        r.passes(20);
        r.amp->holdReads(true);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            r.device.addData(r.ring);
            done = true;
        });
        QTRY_COMPARE(r.amp->readsWaiting(), 1);
        QVERIFY(!done.load());
        r.amp->holdReads(false);
        reader.join();
        QVERIFY(done.load());
        QCOMPARE(r.amp->readsWaiting(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBufferOverflow)
#include "tst_bufferoverflow.moc"
