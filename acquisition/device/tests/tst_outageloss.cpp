// Samples lost while the link is away, at 200 kHz on a simulated clock: the
// test drives the read passes and the reopen itself (as the producing loop
// does), so outages of seconds and ten minutes of stream take no real time.
#include "acquisition/device/EEProm.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_streamcheck.h"

#include <QtTest>
#include <memory>

using Amp = SimulatedAmplifier;

namespace {

constexpr double Rate = 200000;
constexpr quint32 CounterMask = 0xFFFFFF;

// Currents and the voltage in 3-byte values, with or without the amplifier's
// sample counter as the undithered value last. Four currents and the counter
// make 148-byte frames of 8 instants, so the amplifier's 8 MiB hold 453,440 instants.
std::unique_ptr<Config> currents(int count, bool counter)
{
    return streamingConfig([&](ProtocolRecord &p) {
        p.channels = count + 2;
        p.channelBytes = 3;
        p.maxVal = 0xFFFFFF;
        p.syncBytes = 4;
        p.syncWord = 0x5AA5F00F;
        p.syncEvery = 8;
        p.vcPosition = count;
        p.vcHigh = 0xFFFFFF;
        p.vcScale = 0.0001f;
        p.vcChannels = 1;
        if (counter) {
            p.noDitherPosition = count + 1;
            p.noDitherChannels = 1;
        }
    }, QByteArray(4, '\0'));
}

struct Loss {
    bool atLeast = false;
    qint64 packets = 0;
};

// "Packets lost in the outage: [at least ]N (...)" lines, in order.
QList<Loss> lossesLogged(const MessageCapture &log)
{
    QList<Loss> out;
    const QString head = "Packets lost in the outage: ";
    for (const QString &line : log.lines()) {
        if (!line.startsWith(head))
            continue;
        Loss l;
        QString rest = line.mid(head.size());
        l.atLeast = rest.startsWith("at least ");
        if (l.atLeast)
            rest = rest.mid(9);
        l.packets = rest.section(' ', 0, 0).toLongLong();
        out << l;
    }
    return out;
}

// The device and its amplifier, read pass by read pass. Every packet taken
// from the ring is checked against the amplifier's counter: the instants it
// skipped since the last mark are the gaps.
struct DrivenLink {
    ManualClock clock;
    SimulatedUsbBus bus{&clock};
    ScopedUsbLink link{&bus};
    ScriptedSeam seam;   // the open's pauses are not waited for
    std::unique_ptr<Config> config;
    std::shared_ptr<Amp> amp;
    FtdiEEProm56 memory{"CTessa0107"};
    FtdiDevice device;
    MessageCapture log;
    BufferManager<DataPacket> ring{1u << 16};
    DataPacket block[FrameDecoder::BlockSize];
    const int counterPosition;
    const int counterSlot;
    qint64 packets = 0;
    qint64 gaps = 0;
    qint64 lastCount = -1;

    DrivenLink(int currentCount, bool withCounter)
        : config(currents(currentCount, withCounter)),
          amp(std::make_shared<Amp>("CTessa0107", Amp::Layout::fromProtocol(config->protocols[0]), Rate)),
          device("CTessa0107", config.get(), &memory),
          counterPosition(withCounter ? currentCount + 1 : -1),
          counterSlot(currentCount)
    {
        // Plain codes: the signals are not what is looked at, and they cost.
        const int at = counterPosition;
        amp->setSignalSource([at](qint64 instant, int position) -> quint64 {
            return position == at ? quint64(instant) & CounterMask : 0x800000 + position;
        });
        bus.plug(amp);
        device.onSamplingRateChanged(Rate, Rate);
    }

    bool open() { return device.openConnection(false); }

    void pass(double ms)
    {
        clock.advanceMs(ms);
        QVERIFY(device.addData(ring));
        while (ring.filledCount() >= FrameDecoder::BlockSize) {
            ring.getBlock(block);
            packets += FrameDecoder::BlockSize;
            if (counterPosition < 0)
                continue;
            for (const DataPacket &p : block) {
                const qint64 count = qint64(p.getValue(counterSlot));
                if (lastCount >= 0)
                    gaps += (count - lastCount - 1) & CounterMask;
                lastCount = count;
            }
        }
    }

    // Away for the given time; the reopen fails while it is, as the producing loop's would.
    void outage(double ms) { QVERIFY(linkAway(bus, device, amp, clock, ring, ms)); }
};

// A mixed set of lengths in seconds, from 0.1 to 6, none near the buffer's 2.27 s.
const QList<double> OutageSeconds = {0.1, 6.0, 0.35, 2.0, 3.1, 0.8, 5.2, 1.2, 2.6, 4.4,
                                     0.15, 1.7, 3.8, 0.5, 5.9, 2.1, 1.0, 4.9, 0.25, 3.4};
const double BufferSeconds = double(UsbLink::AmplifierBufferBytes) / 148 * 8 / Rate;

} // namespace

class TestOutageLoss : public QObject
{
    Q_OBJECT

private slots:
    // Each outage's logged loss is the gap in the amplifier's counter, the
    // samples its full buffer dropped included, and the total is their sum.
    void counterGivesEveryLoss()
    {
        DrivenLink r(4, true);
        QVERIFY(r.open());
        for (int i = 0; i < 20; ++i)
            r.pass(5);
        QVERIFY(r.device.decoder().hasCounter());

        QList<qint64> gapsPerOutage;
        for (double seconds : OutageSeconds) {
            const qint64 before = r.gaps;
            r.outage(seconds * 1000);
            for (int i = 0; i < 20; ++i)
                r.pass(5);
            gapsPerOutage << r.gaps - before;
        }
        const QList<Loss> logged = lossesLogged(r.log);
        QCOMPARE(logged.size(), OutageSeconds.size());
        qint64 total = 0;
        for (int i = 0; i < logged.size(); ++i) {
            QVERIFY2(!logged[i].atLeast, qPrintable(QString::number(OutageSeconds[i])));
            QCOMPARE(logged[i].packets, gapsPerOutage[i]);
            // Sampling went on all the time the link was away.
            QVERIFY(qAbs(logged[i].packets - OutageSeconds[i] * Rate) < 0.02 * Rate);
            total += logged[i].packets;
        }
        QCOMPARE(r.device.packetsLostInOutages(), total);
        QCOMPARE(r.device.packetsLostOutsideOutages(), qint64(0));
        // The long outages overflowed the amplifier's buffer.
        QVERIFY(r.amp->droppedInstants() > 0);
        QVERIFY(r.log.lines().filter("by the sample counter").size() == logged.size());
    }

    // Without a counter the purged bytes are all there is: a lower bound once
    // they fill the amplifier's buffer, and only then.
    void withoutCounterALowerBoundBeyondTheBuffer()
    {
        DrivenLink r(4, false);
        QVERIFY(r.open());
        for (int i = 0; i < 20; ++i)
            r.pass(5);
        QVERIFY(!r.device.decoder().hasCounter());
        for (double seconds : OutageSeconds) {
            r.outage(seconds * 1000);
            for (int i = 0; i < 20; ++i)
                r.pass(5);
        }
        const QList<Loss> logged = lossesLogged(r.log);
        QCOMPARE(logged.size(), OutageSeconds.size());
        const qint64 bufferInstants = UsbLink::AmplifierBufferBytes / 148 * 8;
        for (int i = 0; i < logged.size(); ++i) {
            const bool longer = OutageSeconds[i] > BufferSeconds;
            QCOMPARE(logged[i].atLeast, longer);
            if (longer)
                QVERIFY(qAbs(logged[i].packets - bufferInstants) < 200);
            else
                QVERIFY(qAbs(logged[i].packets - OutageSeconds[i] * Rate) < 0.02 * Rate);
        }
        QCOMPARE(r.log.lines().filter("the amplifier's buffer was full").size(),
                 int(std::count_if(OutageSeconds.begin(), OutageSeconds.end(),
                                   [](double s) { return s > BufferSeconds; })));
    }

    // Ten minutes at 200 kHz without an outage: the counter wraps seven
    // times and no loss is counted or logged. About 15 s in an optimised
    // build, far longer under the sanitizers, so it is left out of the default
    // run: CORVIDA_LONG_TESTS=1 runs it.
    void tenMinutesWithoutOutageLoseNothing()
    {
        if (qEnvironmentVariableIntValue("CORVIDA_LONG_TESTS") != 1)
            QSKIP("a long test: set CORVIDA_LONG_TESTS=1 to run it");
        DrivenLink r(1, true);
        QVERIFY(r.open());
        const int passes = 600 * 100;
        for (int i = 0; i < passes; ++i) {
            r.pass(10);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(r.packets > qint64(600 * Rate) - 200);
        QCOMPARE(r.gaps, qint64(0));
        QVERIFY(r.device.decoder().hasCounter());
        QCOMPARE(r.device.decoder().counterGaps(), quint64(0));
        QCOMPARE(r.device.packetsLostInOutages(), qint64(0));
        QCOMPARE(r.device.packetsLostOutsideOutages(), qint64(0));
        QVERIFY(lossesLogged(r.log).isEmpty());
        QCOMPARE(r.amp->droppedInstants(), qint64(0));
        QCOMPARE(r.device.decoder().blocksRefused(), quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestOutageLoss)
#include "tst_outageloss.moc"
