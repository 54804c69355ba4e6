// The amplifier's own buffer overflowing while nobody reads it (a starved
// program), at 200 kHz on a simulated clock: each gap is found where it lies
// in the packets and counted whole, whole periods of the sample counter
// included; without a counter the count is a lower bound. The test drives the
// read passes itself, so holds of seconds take no real time.
#include "acquisition/device/EEProm.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_streamcheck.h"

#include <QtTest>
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

// The program's clock is the amplifiers' clock here.
class ClockedSeam : public ScriptedSeam
{
public:
    explicit ClockedSeam(const ManualClock &c) : clock(c) {}
    qint64 nowMs() const override { return clock.nowNs() / 1000000; }

private:
    const ManualClock &clock;
};

struct Rig {
    ManualClock clock;
    SimulatedUsbBus bus{&clock};
    ScopedUsbLink link{&bus};
    ClockedSeam seam{clock};
    std::unique_ptr<Config> config;
    std::shared_ptr<Amp> amp;
    FtdiEEProm56 memory{"CTessa0107"};
    FtdiDevice device;
    BufferManager<DataPacket> ring{1u << 20};
    DataPacket block[FrameDecoder::BlockSize];
    const bool counter;
    // Ring numbers of the packets taken, where the counter skipped.
    QList<qint64> seenGapsAt;
    qint64 taken = 0;
    qint64 lastCount = -1;

    explicit Rig(bool withCounter)
        : config(layout(withCounter)),
          amp(std::make_shared<Amp>("CTessa0107", Amp::Layout::fromProtocol(config->protocols[0]), Rate)),
          device("CTessa0107", config.get(), &memory), counter(withCounter)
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
        device.onSamplingRateChanged(Rate, Rate);
    }

    void pass(double ms)
    {
        clock.advanceMs(ms);
        QVERIFY(device.addData(ring));
        while (ring.filledCount() >= FrameDecoder::BlockSize) {
            ring.getBlock(block);
            for (const DataPacket &p : block) {
                const qint64 count = qint64(std::lround(double(p.vc) / 0.03125 + 32767.5));
                if (lastCount >= 0 && (count - lastCount - 1 + TruthPeriod) % TruthPeriod != 0)
                    seenGapsAt << taken;
                lastCount = count;
                ++taken;
            }
        }
    }
    void passes(int n)
    {
        for (int i = 0; i < n; ++i)
            pass(5);
    }
    qint64 nowMs() const { return clock.nowNs() / 1000000; }
};

qint64 instantAt(const FtdiDevice &d, qint64 ms)
{
    double instant = -1;
    return d.instantAt(ms, &instant) ? std::llround(instant) : -1;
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
        r.passes(100);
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

        // By the clock: what was made since, and what was lost.
        const qint64 untilMs = r.nowMs();
        const qint64 until = instantAt(r.device, untilMs);
        const qint64 made = qint64(r.device.decoder().packetsMade() - madeBefore);
        QVERIFY2(qAbs(until - from - made - dropped) < 0.002 * Rate,
                 qPrintable(QString("clock %1, made %2, dropped %3").arg(until - from).arg(made).arg(dropped)));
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
        // What is due until now at the old rate, as when the rate is written to it.
        char none;
        r.amp->take(&none, 0, r.clock.nowNs());
        r.amp->setRate(newRate);
        r.device.onSamplingRateChanged(newRate, newRate);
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
