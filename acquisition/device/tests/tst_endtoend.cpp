// The device side as a whole: a simulated four-channel amplifier is plugged in,
// detected, identified and probed; its device is connected through a packet
// manager and streams for two seconds of wall clock at its configured rate.
#include "acquisition/config/ConfigFile.h"
#include "acquisition/device/DeviceDetector.h"
#include "acquisition/device/EEProm.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "common/pipeline/ProducerConsumerManager.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_streamcheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cmath>
#include <memory>

using Amp = SimulatedAmplifier;

namespace {

constexpr double Rate = 50000;
constexpr int Currents = 4;
constexpr int VcPos = 4;
constexpr int RawPos = 5;
constexpr quint64 VcCode = 0x9123;

const char *const ConfigText =
    "confbytes 8\nconfinit 0 0x11\ndriver d2xx 1\n"
    "protocol 0\nchannels 6\nchannelbytes 2\nminval 0\nmaxval 65535\nsyncbytes 4\nsyncword 0x5AA5F00F\n"
    "syncevery 8\nvchannel 4 0 65535 0.015625\nnodithchannel 5\nfs 50000\n";

// Current codes that change with every instant and channel.
quint64 codeOf(qint64 instant, int pos)
{
    if (pos == VcPos)
        return VcCode;
    if (pos == RawPos)
        return quint64(instant & 0xFFFF);
    const quint64 h = quint64(instant) * 2654435761u + quint64(pos) * 40503u;
    return (h >> 7) & 0xFFFF;
}

const float Gain[Currents] = {1.0f, 1.25f, 0.75f, 2.0f};
const float Offset[Currents] = {0.5f, -3.0f, 12.0f, 0.0f};

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void plugDetectConnectStream()
    {
        QTemporaryDir dir;
        const QString savedCwd = QDir::currentPath();
        qunsetenv("CORVIDA_INSTALL");
        QVERIFY(QDir(dir.path()).mkdir("configs"));
        {
            QFile table(dir.path() + "/configs/configs.csv");
            QVERIFY(table.open(QIODevice::WriteOnly));
            table.write("tessa,1,3,e2e.ccf2,\n");
            QFile file(dir.path() + "/configs/e2e.ccf2");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(utils::encrypt(ConfigText));
        }
        QDir::setCurrent(dir.path());

        SimulatedUsbBus bus;                 // wall clock
        ScopedUsbLink link(&bus);
        ScriptedSeam seam;
        Amp::Layout layout;
        layout.channels = 6;
        layout.channelBytes = 2;
        layout.maxVal = 65535;
        layout.syncBytes = 4;
        layout.syncWord = 0x5AA5F00F;
        layout.syncEvery = 8;
        layout.vcPosition = VcPos;
        layout.vcHigh = 65535;
        layout.vcScale = 0.015625f;
        layout.noDitherPosition = RawPos;
        auto amp = std::make_shared<Amp>("CTessa0107", layout, Rate);
        amp->setIdentity(2, 1, 3);
        for (int c = 0; c < Currents; ++c)
            amp->setCalibrationPair(c, 0, 0, Gain[c], Offset[c]);
        amp->setSignalSource(codeOf);
        bus.plug(amp);

        // Plug and detect: identified at the second poll, probed with a write.
        DeviceDetector detector(QThread::currentThread());
        std::unique_ptr<Device> device;
        connect(&detector, &DeviceDetector::deviceDetected, this, [&](Device *d) { device.reset(d); });
        detector.detectDevices();
        QVERIFY(!device);
        detector.detectDevices();
        QVERIFY(device);
        QCOMPARE(amp->writes().size(), 1);
        Config *config = device->getConfig();
        QCOMPARE(config->samplingRates.value(0), Rate);

        // Connect as the shell does.
        auto *consumer = new CollectingConsumer;
        auto manager = std::make_unique<DeviceManager>(device.get());
        manager->addConsumer(consumer);
        QElapsedTimer streaming;
        streaming.start();
        QVERIFY(manager->start());
        config->setRange(CurrentRange_t{200.0f, "pA", 0});
        device->onRangeChanged();
        device->onModeChanged();
        device->onConfigChanged();
        device->onSamplingRateChanged(Rate, Rate);
        QThread::msleep(2000);
        // The amplifier stops sending; what it sent reaches the consumer before the stop,
        // but for what the read pacing leaves queued, the last frame (waiting for its
        // sync) and a partial block.
        const double seconds = streaming.elapsed() / 1000.0;
        amp->queued(bus.clock().nowNs());    // everything due until now is sent
        amp->setBacklogLimit(0);
        amp->setChunking(1, 1);              // and its last bytes show
        // The opens of the connect purge what was sent before them: on a busy
        // machine the reopen comes late and drops more; a purge that cuts a
        // frame loses it whole.
        const qint64 slack = 8 * static_cast<FtdiDevice *>(device.get())->pacing().minimumFrames + 8 + 127;
        const qint64 frameBytes = layout.packetSize();
        const auto purgedInstants = [&] { return layout.syncEvery * ((amp->purgedBytes() + frameBytes - 1) / frameBytes + 2); };
        QTRY_VERIFY2_WITH_TIMEOUT(qint64(consumer->count()) >= amp->producedInstants() - slack - purgedInstants(),
                                  qPrintable(QString("%1 delivered of %2 sent, %3 bytes purged")
                                                 .arg(consumer->count()).arg(amp->producedInstants()).arg(amp->purgedBytes())),
                                  10000);
        manager->stop();
        manager->removeConsumer(consumer);
        manager.reset();
        std::unique_ptr<CollectingConsumer> owned(consumer);
        QDir::setCurrent(savedCwd);

        const std::vector<DataPacket> packets = consumer->packets();
        const double expected = Rate * seconds;
        QVERIFY2(std::abs(double(packets.size()) - expected) <= 0.01 * expected,
                 qPrintable(QString("%1 packets in %2 s, %3 sent").arg(packets.size()).arg(seconds).arg(amp->producedInstants())));
        QCOMPARE(amp->writes().size(), 2);   // the probe's and the first write after the connect
        QCOMPARE(static_cast<FtdiDevice *>(device.get())->decoder().syncLosses(), quint64(0));

        // a·x + b within the dither bound, the voltage exact, the raw slot as sent.
        const float vc = 0.015625f * float(VcCode) - 0.5f * 65535.0f * 0.015625f;
        qint64 instant = -1;
        for (const DataPacket &p : packets) {
            QCOMPARE(p.getCurrentChannelsCount(), Currents + 1);
            const qint64 raw = qint64(p.getValue(Currents));
            // The raw slot carries the instant modulo 65536: unwrap it.
            qint64 next = (instant + 1) - ((instant + 1) & 0xFFFF) + raw;
            if (next < instant + 1)
                next += 0x10000;
            QVERIFY2(next == instant + 1 || instant < 0, "packets lost or out of order");
            instant = next;
            QCOMPARE(p.getValue(Currents), float(codeOf(instant, RawPos)));
            QCOMPARE(p.vc, vc);
            for (int k = 0; k < Currents; ++k) {
                const double a = 200.0 / (65535 * 0.5) * Gain[k];
                const double b = (Offset[k] - 200.0) * Gain[k];
                const double x = double(codeOf(instant, k));
                const double v = p.getValue(k);
                if (std::abs(v - (a * x + b)) > std::abs(a) * 0.5 + 1e-4 * (std::abs(a * x) + std::abs(b)))
                    QFAIL(qPrintable(QString("instant %1 channel %2: %3 for %4").arg(instant).arg(k).arg(v).arg(a * x + b)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
