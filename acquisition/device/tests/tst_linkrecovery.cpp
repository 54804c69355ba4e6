// A lost link under the real producing loop: the amplifier is unplugged for a
// while and plugged in again (wall clock: the loop runs on the pool).
#include "acquisition/device/EEProm.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/SimulatedUsbBus.h"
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
    auto c = std::make_unique<Config>();
    ProtocolRecord &p = c->protocols[0];
    p.id = 0;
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
    c->selectProtocol(0);
    c->driver.ftdiInterface = 1;
    c->createConfBytes(12);
    for (int i = 0; i < 12; ++i)
        c->initConfByte(i, static_cast<unsigned char>(0xA0 + i));
    c->applyMask(std::vector<CONF_MASK>{});
    return c;
}

} // namespace

class TestLinkRecovery : public QObject
{
    Q_OBJECT

private slots:
    void unplugAndReplug()
    {
        SimulatedUsbBus bus;                 // wall clock
        ScopedUsbLink link(&bus);
        ScriptedSeam seam;                   // the open's 150 ms pauses are not waited for
        auto config = fourChannels();
        auto amp = std::make_shared<Amp>("CTessa0042", Amp::Layout::fromProtocol(config->protocols[0]), 20000);
        bus.plug(amp);
        FtdiEEProm56 memory("CTessa0042");
        FtdiDevice device("CTessa0042", config.get(), &memory);
        device.onSamplingRateChanged(20000, 20000);

        std::atomic<int> lost{0}, back{0};
        std::atomic<int> writesAtRestablish{-1};
        connect(&device, &Device::connectionLost, &device, [&] { ++lost; }, Qt::DirectConnection);
        connect(&device, &Device::connectionRestablished, &device, [&] {
            ++back;
            writesAtRestablish = amp->writes().size();
        }, Qt::DirectConnection);

        MessageCapture log;
        auto *consumer = new CollectingConsumer;
        DeviceManager manager(&device);
        manager.addConsumer(consumer);
        QVERIFY(manager.start());
        QTRY_VERIFY_WITH_TIMEOUT(consumer->count() > 2000, 5000);
        QCOMPARE(lost.load(), 0);

        QElapsedTimer away;
        away.start();
        QVERIFY(bus.unplug("CTessa0042"));
        QTRY_VERIFY_WITH_TIMEOUT(log.count("Failed re-establishing connection") >= 1, 5000);
        QTest::qWait(2000);
        const size_t before = consumer->count();
        const int cycles = log.count("Failed re-establishing connection");
        amp->clearWrites();
        bus.plug(amp);
        QTRY_COMPARE_WITH_TIMEOUT(back.load(), 1, 5000);
        const qint64 awayMs = away.elapsed();
        // Packets flow again.
        QTRY_VERIFY_WITH_TIMEOUT(consumer->count() > before + 2000, 5000);
        QCOMPARE(back.load(), 1);
        // The whole configuration is written as the link reopens.
        QCOMPARE(writesAtRestablish.load(), 1);
        QCOMPARE(amp->writes()[0].bytes.size(), config->confBytesLength());
        QCOMPARE(amp->writes()[0].bytes, QByteArray(reinterpret_cast<const char *>(config->copyWorkingBytes().data()), 12));
        manager.stop();

        // One announcement per cycle while away; each failed reopen is followed
        // by a 300 ms pause (so the cycles are no more frequent than that).
        const int lostCount = lost.load();
        QVERIFY(cycles >= 2);
        QVERIFY2(lostCount >= cycles && lostCount <= cycles + 2, qPrintable(QString("%1 %2").arg(lostCount).arg(cycles)));
        QVERIFY2(log.count("Failed re-establishing connection") <= awayMs / 300 + 1,
                 qPrintable(QString("%1 reopen failures in %2 ms").arg(log.count("Failed re-establishing connection")).arg(awayMs)));
        QCOMPARE(log.count("Connestion lost"), lostCount);
        QCOMPARE(log.count("Connection re-established"), 1);
        QVERIFY(log.count("Connection closed") >= 1);
        const QStringList lines = log.lines();
        const int first = lines.indexOf("Connestion lost");
        QCOMPARE(lines.at(first - 1), QString("Couldn't get queue status 4"));
        QCOMPARE(lines.mid(first, 3), QStringList({"Connestion lost", "Device channel closed", "Connection closed"}));
        QVERIFY(lines.contains("Error in device opening. Code: 1"));
        QVERIFY(lines.contains("Producer terminated"));
        // Each reopen tried five times, 150 ms apart.
        QVERIFY(seam.sleeps.count(150) >= 5 * cycles);
    }

    // A stop while the link is away ends the loop without announcing anything more.
    void stopWhileAway()
    {
        SimulatedUsbBus bus;
        ScopedUsbLink link(&bus);
        ScriptedSeam seam;
        auto config = fourChannels();
        auto amp = std::make_shared<Amp>("CTessa0042", Amp::Layout::fromProtocol(config->protocols[0]), 20000);
        bus.plug(amp);
        FtdiEEProm56 memory("CTessa0042");
        FtdiDevice device("CTessa0042", config.get(), &memory);
        MessageCapture log;
        DeviceManager manager(&device);
        QVERIFY(manager.start());
        QVERIFY(bus.unplug("CTessa0042"));
        QTRY_VERIFY_WITH_TIMEOUT(log.count("Connestion lost") >= 1, 5000);
        manager.stop();
        QVERIFY(!device.isOpen());
        const int lostCount = log.count("Connestion lost");
        QTest::qWait(700);
        QCOMPARE(log.count("Connestion lost"), lostCount);
        QCOMPARE(log.count("Connection re-established"), 0);
    }
};

QTEST_GUILESS_MAIN(TestLinkRecovery)
#include "tst_linkrecovery.moc"
