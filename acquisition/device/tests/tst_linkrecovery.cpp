// A lost link under the real producing loop: the amplifier is unplugged for a
// while and plugged in again (wall clock: the loop runs on the pool).
#include "acquisition/device/EEProm.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "common/pipeline/ProducerConsumerManager.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_streamcheck.h"

#include <QElapsedTimer>
#include <QtTest>
#include <atomic>
#include <memory>

using Amp = SimulatedAmplifier;

namespace {

std::unique_ptr<Config> fourChannels()
{
    QByteArray bytes;
    for (int i = 0; i < 12; ++i)
        bytes += char(0xA0 + i);
    return streamingConfig([](ProtocolRecord &p) {
        p.channels = 5;
        p.channelBytes = 2;
        p.maxVal = 65535;
        p.syncBytes = 4;
        p.syncWord = 0x5AA5F00F;
        p.syncEvery = 8;
        p.vcPosition = 4;
        p.vcHigh = 65535;
        p.vcScale = 0.015625f;
        p.vcChannels = 1;
    }, bytes);
}

// One current, the voltage, and the amplifier's sample counter as the
// undithered value: a gap in the counter is exactly what was lost.
std::unique_ptr<Config> counterChannel()
{
    return streamingConfig([](ProtocolRecord &p) {
        p.channels = 3;
        p.channelBytes = 2;
        p.maxVal = 65535;
        p.syncBytes = 2;
        p.syncWord = 0xFFFFA55A;
        p.syncEvery = 16;
        p.vcPosition = 1;
        p.vcHigh = 65535;
        p.vcScale = 0.015625f;
        p.vcChannels = 1;
        p.noDitherPosition = 2;
        p.noDitherChannels = 1;
    }, QByteArray(4, '\0'));
}

// "Packets lost in the outage: N (...)" lines, their N in order.
QList<qint64> lossesLogged(const MessageCapture &log)
{
    QList<qint64> out;
    const QString head = "Packets lost in the outage: ";
    for (const QString &line : log.lines())
        if (line.startsWith(head))
            out << line.mid(head.size()).section(' ', 0, 0).toLongLong();
    return out;
}

// Polls every millisecond (the QTRY macros poll every 50 ms, too slow for a
// hundred short outages).
template <class Condition>
bool waitUntil(Condition done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(1);
    }
    return true;
}

// The real producing loop on the wall clock, with its amplifier on a simulated
// bus and a consumer that keeps every packet.
struct StreamRig {
    SimulatedUsbBus bus;                 // wall clock
    ScopedUsbLink link{&bus};
    ScriptedSeam seam;                   // the open's 150 ms pauses are not waited for
    std::unique_ptr<Config> config;
    std::shared_ptr<Amp> amp;
    FtdiEEProm56 memory;
    FtdiDevice device;
    MessageCapture log;
    CollectingConsumer *consumer = new CollectingConsumer;   // the manager deletes it
    DeviceManager manager{&device};

    StreamRig(const QString &serial, std::unique_ptr<Config> c)
        : config(std::move(c)),
          amp(std::make_shared<Amp>(serial, Amp::Layout::fromProtocol(config->protocols[0]), 20000)),
          memory(serial),
          device(serial, config.get(), &memory)
    {
        bus.plug(amp);
        device.onSamplingRateChanged(20000, 20000);
        manager.addConsumer(consumer);
    }
};

} // namespace

class TestLinkRecovery : public QObject
{
    Q_OBJECT

private slots:
    void unplugAndReplug()
    {
        StreamRig r("CTessa0042", fourChannels());

        std::atomic<int> lost{0}, back{0};
        std::atomic<int> writesAtRestablish{-1};
        connect(&r.device, &Device::connectionLost, &r.device, [&] { ++lost; }, Qt::DirectConnection);
        connect(&r.device, &Device::connectionRestablished, &r.device, [&] {
            ++back;
            writesAtRestablish = r.amp->writes().size();
        }, Qt::DirectConnection);

        QVERIFY(r.manager.start());
        QTRY_VERIFY_WITH_TIMEOUT(r.consumer->count() > 2000, 5000);
        QCOMPARE(lost.load(), 0);

        QElapsedTimer away;
        away.start();
        QVERIFY(r.bus.unplug("CTessa0042"));
        QTRY_VERIFY_WITH_TIMEOUT(r.log.count("Failed re-establishing connection") >= 1, 5000);
        QTest::qWait(2000);
        const size_t before = r.consumer->count();
        const int cycles = r.log.count("Failed re-establishing connection");
        r.amp->clearWrites();
        r.bus.plug(r.amp);
        QTRY_COMPARE_WITH_TIMEOUT(back.load(), 1, 5000);
        const qint64 awayMs = away.elapsed();
        // Packets flow again.
        QTRY_VERIFY_WITH_TIMEOUT(r.consumer->count() > before + 2000, 5000);
        QCOMPARE(back.load(), 1);
        // The whole configuration is written as the link reopens.
        QCOMPARE(writesAtRestablish.load(), 1);
        QCOMPARE(r.amp->writes()[0].bytes.size(), r.config->confBytesLength());
        QCOMPARE(r.amp->writes()[0].bytes, QByteArray(reinterpret_cast<const char *>(r.config->copyWorkingBytes().data()), 12));
        r.manager.stop();

        // One announcement per cycle while away; each failed reopen is followed
        // by a 300 ms pause (so the cycles are no more frequent than that).
        const int lostCount = lost.load();
        QVERIFY(cycles >= 2);
        QVERIFY2(lostCount >= cycles && lostCount <= cycles + 2, qPrintable(QString("%1 %2").arg(lostCount).arg(cycles)));
        QVERIFY2(r.log.count("Failed re-establishing connection") <= awayMs / 300 + 1,
                 qPrintable(QString("%1 reopen failures in %2 ms").arg(r.log.count("Failed re-establishing connection")).arg(awayMs)));
        QCOMPARE(r.log.count("Connestion lost"), lostCount);
        QCOMPARE(r.log.count("Connection re-established"), 1);
        QVERIFY(r.log.count("Connection closed") >= 1);
        const QStringList lines = r.log.lines();
        const int first = lines.indexOf("Connestion lost");
        // The unplug meets either the queue status call or the read that follows it.
        QVERIFY2(QStringList({"Couldn't get queue status 4", "error in the read from the device"}).contains(lines.at(first - 1)),
                 qPrintable(lines.at(first - 1)));
        QCOMPARE(lines.mid(first, 3), QStringList({"Connestion lost", "Device channel closed", "Connection closed"}));
        QVERIFY(lines.contains("Error in device opening. Code: 1"));
        QVERIFY(lines.contains("Producer terminated"));
        // Only the first cycle had a link to close; the others go straight to the reopen.
        QCOMPARE(r.log.count("Failed closing connection"), 0);
        QCOMPARE(r.log.count("Connection closed"), 1);
        // Each reopen tried five times, 150 ms apart.
        QVERIFY(r.seam.sleeps.count(150) >= 5 * cycles);
    }

    // A close that fails while the link recovers: the handle it left is closed
    // before the next open, so the link is back at once and the stream goes on.
    void failedCloseDuringRecovery()
    {
        StreamRig r("CTessa0042", fourChannels());
        QVERIFY(r.manager.start());
        QTRY_VERIFY_WITH_TIMEOUT(r.consumer->count() > 1000, 5000);

        r.amp->failNext(Amp::Call::Close, 1, UsbLink::IoError);
        r.amp->failNext(Amp::Call::Read, 1, UsbLink::IoError);
        QTRY_COMPARE_WITH_TIMEOUT(r.log.count("Connection re-established"), 1, 5000);
        const size_t back = r.consumer->count();
        QTRY_VERIFY_WITH_TIMEOUT(r.consumer->count() > back + 2000, 5000);
        r.manager.stop();

        QCOMPARE(r.log.count("Failed closing connection"), 1);
        QVERIFY2(r.log.count("Connestion lost") <= 2, qPrintable(r.log.lines().join('\n')));
        QCOMPARE(r.log.count("Handle left by a failed close now closed"), 1);
        for (const QString &line : r.log.lines())
            QVERIFY2(!line.startsWith("Error in device opening"), qPrintable(line));
        QVERIFY(!r.device.isOpen());
    }

    // The amplifier is unplugged and plugged back a hundred times while it
    // streams; it keeps sampling while away. Each outage's loss, counted by the
    // link and logged, equals the gap in the amplifier's sample counter.
    void lossPerOutageMatchesTheSampleCounter()
    {
        StreamRig r("CMira0042", counterChannel());
        // Plugged back as soon as the loss is noticed: the reopen that follows succeeds.
        connect(&r.device, &Device::connectionLost, &r.device, [&] { r.bus.plug(r.amp); }, Qt::DirectConnection);
        QVERIFY(r.manager.start());

        const int cycles = 100;
        for (int i = 0; i < cycles; ++i) {
            const size_t before = r.consumer->count();
            QVERIFY(waitUntil([&] { return r.consumer->count() >= before + 256; }));
            QVERIFY(r.bus.unplug("CMira0042"));
            QVERIFY(waitUntil([&] { return lossesLogged(r.log).size() == i + 1; }));
        }
        const size_t before = r.consumer->count();
        QTRY_VERIFY_WITH_TIMEOUT(r.consumer->count() >= before + 256, 5000);
        r.manager.stop();

        // The counter is the 16-bit instant number: consecutive packets differ by
        // one, except across an outage.
        QList<qint64> gaps;
        const std::vector<DataPacket> packets = r.consumer->packets();
        for (size_t k = 1; k < packets.size(); ++k) {
            const auto now = static_cast<quint32>(packets[k].getValue(1));
            const auto last = static_cast<quint32>(packets[k - 1].getValue(1));
            const qint64 gap = (now - last - 1) & 0xFFFF;
            if (gap != 0)
                gaps << gap;
        }
        QList<qint64> logged = lossesLogged(r.log);
        logged.removeAll(0);
        QCOMPARE(logged.size(), cycles);
        QCOMPARE(gaps, logged);
        qint64 total = 0;
        for (qint64 n : logged)
            total += n;
        QCOMPARE(r.device.packetsLostInOutages(), total);
        QCOMPARE(r.amp->droppedInstants(), qint64(0));
        QCOMPARE(r.device.decoder().syncLosses(), quint64(0));
    }

    // A stop while the link is away ends the loop without announcing anything more.
    void stopWhileAway()
    {
        StreamRig r("CTessa0042", fourChannels());
        QVERIFY(r.manager.start());
        QVERIFY(r.bus.unplug("CTessa0042"));
        QTRY_VERIFY_WITH_TIMEOUT(r.log.count("Connestion lost") >= 1, 5000);
        r.manager.stop();
        QVERIFY(!r.device.isOpen());
        const int lostCount = r.log.count("Connestion lost");
        QTest::qWait(700);
        QCOMPARE(r.log.count("Connestion lost"), lostCount);
        QCOMPARE(r.log.count("Connection re-established"), 0);
    }
};

QTEST_GUILESS_MAIN(TestLinkRecovery)
#include "tst_linkrecovery.moc"
