// The device detector against the simulated bus, in a configuration folder of its own.
#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFile.h"
#include "acquisition/config/ConfigFolder.h"
#include "acquisition/device/AutoCalibratingFtdiDevice.h"
#include "acquisition/device/DeviceDetector.h"
#include "acquisition/device/EEProm.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "common/widgets/ScriptedSeam.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>
#include <mutex>

using Amp = SimulatedAmplifier;

namespace {

// This text matches field for field the Amp::Layout that plug() builds, so the parsed
// configuration and the simulated amplifier agree on the frame format.
const char *const Protocol =
    "protocol 0\nchannels 2\nchannelbytes 2\nminval 0\nmaxval 65535\nsyncbytes 2\nsyncword 0xFFFFA55A\n"
    "syncevery 4\nvchannel 1 0 65535 0.015625\nfs 10000\n";

// This is the exact status expected for broken.ccf2, whose first line gives confbytes two
// parameters.
const char *const BrokenStatus = "confbytes keyword expects exactly 1 parameter: 2 found on line: 1";

// Messages of the detector's log (info and above), in order; passed on to the test's handler.
QStringList *capturedLog = nullptr;
// The lock is needed because pollsOnItsOwnThread logs from a second thread while the test reads
// the list.
std::mutex captureMutex;
QtMessageHandler previousHandler = nullptr;
// Debug messages are dropped. Every message is still passed on to the previous handler, outside
// the lock, so normal output is kept.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(captureMutex);
        if (capturedLog && type != QtDebugMsg)
            capturedLog->append(text);
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

// A seam whose pauses can land in a shared event list.
struct EventSeam : ScriptedSeam {
    // Left null by default, so sleeps are recorded only while a test points this at its event
    // list.
    QStringList *events = nullptr;
    void sleepMs(int ms) override
    {
        // The scripted pause runs before the record is appended, so the record follows whatever
        // the seam does for the pause.
        ScriptedSeam::sleepMs(ms);
        if (events)
            events->append(QString("sleep %1").arg(ms));
    }
};

// A failed open aborts only this helper through QVERIFY. The QFile destructor closes the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each test builds a fresh rig: a temporary configuration folder, a simulated bus on a manual
// clock, a log capture and a detector whose signals are turned into readable event lines.
struct Rig {
    QTemporaryDir dir;
    QString savedCwd = QDir::currentPath();
    ManualClock clock;
    SimulatedUsbBus bus{&clock};
    ScopedUsbLink link{&bus};
    EventSeam seam;
    QStringList log;
    QStringList events;
    std::unique_ptr<DeviceDetector> detector;
    std::vector<std::unique_ptr<Device>> detected;

    Rig()
    {
        // The variable is cleared so every test starts from the same environment. The tests then
        // expect configuration paths under the temporary folder's configs directory.
        qunsetenv("CORVIDA_INSTALL");
        QDir(dir.path()).mkdir("configs");
        const QString c = folder();
        // Each row has five comma-separated fields, the last one empty. startRequiresAValidTable
        // shows that a four-field row is rejected. The notfound row names the autocalibrating
        // fallback file.
        writeFile(c + "configs.csv",
                  "mira,1,7,good.ccf2,\n"
                  "tessa,1,7,cal.ccf2,\n"
                  "quil,1,7,broken.ccf2,\n"
                  "cmira,b,0,good.ccf2,\n"
                  "notfound,notfound,0,notfound.ccf2,\n");
        // The configuration files are written encrypted with utils::encrypt. good.ccf2, cal.ccf2
        // and notfound.ccf2 differ in the driver flag and in their calibration or autocalibration
        // keyword, while broken.ccf2 carries a malformed confbytes line.
        writeFile(c + "good.ccf2", utils::encrypt(QString("confbytes 4\ndriver d2xx 1\n") + Protocol));
        writeFile(c + "cal.ccf2", utils::encrypt(QString("confbytes 4\ndriver d2xx 1\ncalibrationfile\n") + Protocol));
        writeFile(c + "broken.ccf2", utils::encrypt(QString("confbytes 4 5\n") + Protocol));
        writeFile(c + "notfound.ccf2", utils::encrypt(QString("confbytes 4\ndriver d2xx 0\nautocalibration\n") + Protocol));
        QDir::setCurrent(dir.path());
        // The target list is set before the handler is installed, so no message arrives with a
        // null list.
        capturedLog = &log;
        previousHandler = qInstallMessageHandler(capture);
        // The detector is given this thread, so the devices it creates live on the test thread, as
        // identifiesAtTheSecondSighting checks.
        detector = std::make_unique<DeviceDetector>(QThread::currentThread());
        QObject::connect(detector.get(), &DeviceDetector::deviceDetected, detector.get(),
                         [this](Device *d) { detected.emplace_back(d); events << "detected " + d->getSerial(); });
        QObject::connect(detector.get(), &DeviceDetector::deviceRemoved, detector.get(),
                         [this](const QString &s) { events << "removed " + s; });
        QObject::connect(detector.get(), &DeviceDetector::onErrorMessage, detector.get(),
                         [this](const QString &m) { events << "message " + m; });
        QObject::connect(detector.get(), &DeviceDetector::enableConnectBtn, detector.get(),
                         [this](bool on) { events << QString("connect button %1").arg(on ? "on" : "off"); });
        QObject::connect(detector.get(), &DeviceDetector::waitForDriver, detector.get(),
                         [this] { events << "wait for driver"; });
    }
    // Teardown runs in reverse: devices go before the detector, and the old handler is restored
    // before the capture pointer is cleared under the lock.
    ~Rig()
    {
        detected.clear();
        detector.reset();
        qInstallMessageHandler(previousHandler);
        std::lock_guard<std::mutex> lock(captureMutex);
        capturedLog = nullptr;
        QDir::setCurrent(savedCwd);
    }
    QString folder() const { return dir.path() + "/configs/"; }

    std::shared_ptr<Amp> plug(const QString &serial, int version, int subversion, int firmware)
    {
        Amp::Layout l;
        l.channels = 2;
        l.channelBytes = 2;
        l.maxVal = 65535;
        l.syncBytes = 2;
        l.syncWord = 0xFFFFA55A;
        l.syncEvery = 4;
        l.vcPosition = 1;
        l.vcHigh = 65535;
        l.vcScale = 0.015625f;
        auto amp = std::make_shared<Amp>(serial, l);
        // The version, subversion and firmware set here are the identity the detector reads back
        // from the amplifier's memory.
        amp->setIdentity(version, subversion, firmware);
        bus.plug(amp);
        return amp;
    }
    // Tests drive detection passes directly, one detectDevices call per pass, instead of through
    // the poll timer.
    void poll(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            detector->detectDevices();
    }
    // The cast assumes every detected device is an FtdiDevice. at() throws on an index out of
    // range.
    FtdiDevice *device(int i = 0) const { return static_cast<FtdiDevice *>(detected.at(size_t(i)).get()); }
};

} // namespace

class TestDeviceDetector : public QObject
{
    Q_OBJECT

private slots:
    void identifiesAtTheSecondSighting()
    {
        Rig r;
        auto amp = r.plug("CMira0042", 1, 1, 7);
        // The first pass only records the base serial as pending; nothing is opened for
        // identification and no signal is emitted.
        r.poll();
        // Two interfaces, one base serial: a first sighting, logged once.
        QCOMPARE(r.log.filter("Complete serial:"), QStringList({"Complete serial: CMira0042A"}));
        QCOMPARE(r.detector->pendingSerials(), QStringList({"CMira0042"}));
        QVERIFY(r.events.isEmpty());

        r.log.clear();
        // The second sighting identifies the device, enables the connect button and emits the
        // device, in that order.
        r.poll();
        QCOMPARE(r.events, QStringList({"connect button on", "detected CMira0042"}));
        QCOMPARE(r.detector->knownSerials(), QStringList({"CMira0042"}));
        QVERIFY(r.detector->pendingSerials().isEmpty());
        const QStringList expected = {"Complete serial: CMira0042A", "Serial: CMira0042", "Selecting device...",
                                      "Device instanciated", "Device channel opening", "Data channel opened",
                                      "Data channel closed"};
        for (const QString &line : expected)
            QVERIFY2(r.log.contains(line), qPrintable(line));
        // The serial is logged before the device channel opens.
        QVERIFY(r.log.indexOf("Serial: CMira0042") < r.log.indexOf("Device channel opening"));

        FtdiDevice *d = r.device();
        QVERIFY(!qobject_cast<AutoCalibratingFtdiDevice *>(d));
        QCOMPARE(d->getName(), QString("CMira0042"));
        QCOMPARE(d->getConfig()->configFilePath, r.folder() + "good.ccf2");
        QCOMPARE(r.detector->configPath(), r.folder() + "good.ccf2");
        // The device owns its config and its memory object as Qt children, so they are freed with
        // it.
        QCOMPARE(d->getConfig()->parent(), d);
        QCOMPARE(d->getEEProm()->parent(), d);
        QCOMPARE(d->thread(), QThread::currentThread());
        QVERIFY(!d->isOpen());
        // The parsed configuration is written once by the probe, on the data interface.
        QCOMPARE(amp->writes().size(), 1);
        QCOMPARE(amp->writes()[0].interfaceLetter, QChar('B'));

        r.poll(3);
        QCOMPARE(int(r.detected.size()), 1);
        // Later passes neither detect the device again nor write to it.
        QCOMPARE(amp->writes().size(), 1);
    }

    void deviceWithoutIdentityIsKeyedBySerial()
    {
        Rig r;
        // Version 0 stands for no identity in memory. The device then falls back to being keyed by
        // its serial and gets the Mira type with subversion B.
        r.plug("CMira0042", 0, 0, 0);
        r.poll(2);
        QCOMPARE(int(r.detected.size()), 1);
        QCOMPARE(r.device()->getConfig()->configFilePath, r.folder() + "good.ccf2");
        QCOMPARE(r.device()->getDeviceVersion(), DviMira);
        QCOMPARE(r.device()->getDeviceSubversion(), DviSubversionB);
    }

    void ignoresForeignAndUnsafeSerials_data()
    {
        QTest::addColumn<QString>("serial");
        // The rows cover a wrong family letter, a lower-case family letter, a character that is
        // not alphanumeric and a blank.
        QTest::newRow("another family") << "XMira0001";
        QTest::newRow("family letter in lower case") << "cMira0001";
        QTest::newRow("not alphanumeric") << "CMi/ra01";
        QTest::newRow("blank inside") << "CMira 001";
    }
    void ignoresForeignAndUnsafeSerials()
    {
        QFETCH(QString, serial);
        Rig r;
        r.plug(serial, 1, 1, 7);
        r.bus.setCallLogging(true);
        r.poll(3);
        QVERIFY(r.detector->pendingSerials().isEmpty());
        QVERIFY(r.detector->knownSerials().isEmpty());
        r.bus.unplug(serial);
        r.poll();
        QVERIFY(r.events.isEmpty());
        QVERIFY(r.log.filter("Complete serial:").isEmpty());
        // A rejected serial is never opened at any point, including when it is removed.
        QVERIFY(r.bus.callLog().filter("open").isEmpty());
    }

    void removalsArePaced()
    {
        Rig r;
        r.plug("CMira0042", 1, 1, 7);
        r.plug("CMira0043", 1, 1, 7);
        r.poll(2);
        QCOMPARE(int(r.detected.size()), 2);
        r.events.clear();
        r.bus.unplug("CMira0042");
        r.bus.unplug("CMira0043");
        r.seam.events = &r.events;
        // Both removals happen in one pass, and each one is followed by a 1000 ms pause through
        // the seam.
        r.poll();
        r.seam.events = nullptr;
        // The seam is unhooked before the comparison, so later pauses do not add lines.
        QCOMPARE(r.events, QStringList({"removed CMira0042", "sleep 1000", "removed CMira0043", "sleep 1000"}));
        QCOMPARE(r.log.filter("Device removed:"), QStringList({"Device removed: CMira0042", "Device removed: CMira0043"}));
        QVERIFY(r.detector->knownSerials().isEmpty());

        // Plugged in again: a new first and second sighting.
        r.events.clear();
        r.plug("CMira0042", 1, 1, 7);
        r.poll();
        QVERIFY(r.events.isEmpty());
        r.poll();
        QCOMPARE(r.events, QStringList({"connect button on", "detected CMira0042"}));
    }

    void pendingSerialSurvivesAbsence()
    {
        Rig r;
        r.plug("CMira0042", 1, 1, 7);
        r.poll();
        r.bus.unplug("CMira0042");
        // A pass without the device keeps the pending serial, so it is identified as soon as it is
        // seen again.
        r.poll();
        QVERIFY(r.events.isEmpty());
        QCOMPARE(r.detector->pendingSerials(), QStringList({"CMira0042"}));
        r.plug("CMira0042", 1, 1, 7);
        r.poll();
        QCOMPARE(int(r.detected.size()), 1);
    }

    void identificationErrors_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("message");
        QTest::newRow("memory does not open") << "open" << 1
            << "open connection didn't work on CMira0042 channel: CMira0042A";
        QTest::newRow("memory word unreadable") << "read" << 1 << "ERROR IN EEPROM READING 8 11";
        QTest::newRow("no device table") << "table" << 1 << "configs.csv file not found";
        // Version 5 maps to the Solvia family, which has no row in configs.csv.
        QTest::newRow("no row") << "" << 5 << "Configuration: Solvia, 1, 7 not found in configs.csv";
    }
    void identificationErrors()
    {
        QFETCH(QString, fault);
        QFETCH(int, version);
        QFETCH(QString, message);
        Rig r;
        auto amp = r.plug("CMira0042", version, 1, 7);
        r.poll();
        // Faults are injected after the first sighting, so they hit the identification done on the
        // second pass.
        if (fault == "open")
            amp->failNext(Amp::Call::Open, 1, UsbLink::NotReady);
        if (fault == "read")
            amp->failNext(Amp::Call::MemoryRead, 1, UsbLink::MemoryReadError);
        if (fault == "table")
            QVERIFY(QFile::remove(r.folder() + "configs.csv"));
        r.poll();
        QCOMPARE(r.events, QStringList({"message " + message}));
        QVERIFY(r.detected.empty());
        // The serial stays known and is not tried again while it stays plugged.
        QCOMPARE(r.detector->knownSerials(), QStringList({"CMira0042"}));
        // Two more passes emit nothing, so the failure was reported only once.
        r.poll(2);
        QCOMPARE(r.events.size(), 1);
        // Interface A was not left open: the memory opens again.
        UsbLink::Handle h = 0;
        // A successful open of interface A proves the failed identification closed it.
        QCOMPARE(r.bus.openBySerial("CMira0042A", &h), UsbLink::Ok);
        r.bus.close(h);
    }

    void brokenConfigurationFallsBack()
    {
        Rig r;
        // Version 4 leads to the quil row and broken.ccf2. Its parse error is reported, the
        // connect button turns off, and the notfound fallback is used instead.
        auto amp = r.plug("CQuil0001", 4, 1, 7);
        r.poll(2);
        QCOMPARE(r.events, QStringList({"connect button off", QString("message ") + BrokenStatus, "detected CQuil0001"}));
        FtdiDevice *d = r.device();
        QVERIFY(qobject_cast<AutoCalibratingFtdiDevice *>(d));
        QVERIFY(d->isAutoCalibrating());
        QCOMPARE(d->getConfig()->configFilePath, r.folder() + "notfound.ccf2");
        QCOMPARE(d->getConfig()->status, QString("SUCCESS"));
        // The probe opened the fallback's interface A and wrote nothing.
        QVERIFY(r.log.contains("Data channel opened"));
        QCOMPARE(d->getOpenName(), QString("CQuil0001A"));
        // An autocalibrating probe only opens interface A and sends no configuration.
        QVERIFY(amp->writes().isEmpty());
    }

    void missingFallbackStopsIdentification()
    {
        Rig r;
        // Without the fallback file the device is reported as broken and never emitted, but its
        // serial stays known so it is not retried.
        QVERIFY(QFile::remove(r.folder() + "notfound.ccf2"));
        r.plug("CQuil0001", 4, 1, 7);
        r.poll(2);
        QCOMPARE(r.events, QStringList({"connect button off", QString("message ") + BrokenStatus}));
        QVERIFY(r.detected.empty());
        QCOMPARE(r.detector->knownSerials(), QStringList({"CQuil0001"}));
    }

    void calibrationFileIsRead()
    {
        Rig r;
        // After the SERIAL line, the first block of four lines gives each channel's first four
        // values and the second block its next four. The last line holds extra values per channel.
        writeFile(r.folder() + "CTessa0001.csv",
                  "SERIAL CTessa0001\n"
                  "1,2,3,4\n1.5,2,3,4\n1.25,2,3,4\n1.75,2,3,4\n"
                  "5,6,7,8\n5,6,7,8\n5,6,7,8\n5,6,7,8\n"
                  "0.5,0.25,0,-1\n");
        r.plug("CTessa0001", 2, 1, 7);
        r.poll(2);
        QCOMPARE(int(r.detected.size()), 1);
        const std::vector<Channel> &channels = *r.device()->getEEProm()->getChannels();
        // Channel 1 combines line two of each block: 1.5, 2, 3, 4, then 5, 6, 7, 8.
        QCOMPARE(channels[1].values, QVector<float>({1.5f, 2, 3, 4, 5, 6, 7, 8}));
        // Index -1 on channel 3 reads the fourth field of the last line, -1.
        QCOMPARE(channels[3][-1], -1.0f);
    }

    void failedProbeStartsOver()
    {
        Rig r;
        auto amp = r.plug("CMira0042", 1, 1, 7);
        r.poll();
        // A failed latency call during the probe turns into a wait-for-driver signal and forgets
        // the serial. The device then needs two fresh sightings, as the passes below show.
        amp->failNext(Amp::Call::Latency, 1, UsbLink::IoError);
        r.poll();
        QCOMPARE(r.events, QStringList({"connect button on", "wait for driver"}));
        QVERIFY(r.log.contains("Device channel could not be opened"));
        QVERIFY(r.detector->knownSerials().isEmpty());
        QVERIFY(r.detected.empty());
        r.events.clear();
        r.poll();
        QVERIFY(r.events.isEmpty());
        r.poll();
        QCOMPARE(r.events, QStringList({"connect button on", "detected CMira0042"}));
    }

    void probeWritesOnlyWhenAsked()
    {
        Rig r;
        auto amp = r.plug("CMira0042", 1, 1, 7);
        r.poll(2);
        amp->clearWrites();
        // The third argument decides whether the configuration is written. The call leaves the
        // device closed and returns whether the probe succeeded.
        QVERIFY(r.detector->onOpenCloseDeviceConnection(r.device(), false));
        QVERIFY(amp->writes().isEmpty());
        // By default (the probe after "Load config...") nothing is written either.
        QVERIFY(r.detector->onOpenCloseDeviceConnection(r.device()));
        QVERIFY(amp->writes().isEmpty());
        QVERIFY(r.detector->onOpenCloseDeviceConnection(r.device(), true));
        QCOMPARE(amp->writes().size(), 1);
        QVERIFY(!r.device()->isOpen());
        r.bus.unplug("CMira0042");
        // With the amplifier gone the probe fails and returns false.
        QVERIFY(!r.detector->onOpenCloseDeviceConnection(r.device()));
    }

    // A tick still queued when detection stopped (a device was connected)
    // does not poll: an amplifier unplugged meanwhile stays listed.
    void noPollAfterStop()
    {
        Rig r;
        auto amp = r.plug("CMira0042", 1, 1, 7);
        r.detector->startDetecting();
        // onPollTimer is called directly, so no event loop is needed. Two ticks give the two
        // sightings.
        r.detector->onPollTimer();
        r.detector->onPollTimer();
        QCOMPARE(r.events, QStringList({"connect button on", "detected CMira0042"}));
        r.detector->stopDetecting();
        r.bus.unplug("CMira0042");
        r.detector->onPollTimer();
        // The stale tick after stopDetecting makes no pass, so the removal is noticed only once
        // detection restarts.
        QCOMPARE(r.events.size(), 2);
        QCOMPARE(r.detector->knownSerials(), QStringList({"CMira0042"}));
        r.detector->startDetecting();
        r.detector->onPollTimer();
        QCOMPARE(r.events.last(), QString("removed CMira0042"));
        r.detector->stopDetecting();
    }

    void startRequiresAValidTable()
    {
        Rig r;
        QSignalSpy wrong(r.detector.get(), &DeviceDetector::wrongConfigsCsv);
        r.detector->startDetecting();
        QVERIFY(r.detector->pollTimer()->isActive());
        // Starting with a valid table arms the poll timer at 500 ms.
        QCOMPARE(r.detector->pollTimer()->interval(), 500);
        r.detector->stopDetecting();
        QVERIFY(!r.detector->pollTimer()->isActive());
        writeFile(r.folder() + "configs.csv", "mira,1,7,good.ccf2\n");   // four fields only
        r.detector->startDetecting();
        // A table with a four-field row makes the start fail: it signals wrongConfigsCsv once and
        // leaves the timer off.
        QCOMPARE(wrong.count(), 1);
        QVERIFY(!r.detector->pollTimer()->isActive());
    }

    void exitStopsPollingAndMessages()
    {
        Rig r;
        r.detector->startDetecting();
        r.plug("CSolvia001", 5, 1, 7);
        r.poll();
        // After prepareExit the detector stays inert. The timer cannot be restarted, and passes
        // make no bus calls and emit nothing, not even for the plugged amplifier.
        r.detector->prepareExit();
        QVERIFY(!r.detector->pollTimer()->isActive());
        r.detector->startDetecting();
        QVERIFY(!r.detector->pollTimer()->isActive());
        r.bus.setCallLogging(true);
        r.poll();
        QVERIFY(r.bus.callLog().isEmpty());
        QVERIFY(r.events.isEmpty());
    }

    // The real arrangement: the detector on its own thread, the timer on this one.
    void pollsOnItsOwnThread()
    {
        Rig r;
        r.detector.reset();
        QThread thread;
        thread.start();
        // The detector lives on the worker thread while its poll timer stays on this one.
        auto *detector = new DeviceDetector(&thread);
        QCOMPARE(detector->thread(), &thread);
        QCOMPARE(detector->pollTimer()->thread(), QThread::currentThread());
        std::atomic<Device *> device{nullptr};
        // The direct connection runs the lambda on the detector's thread, which is why the pointer
        // is atomic.
        connect(detector, &DeviceDetector::deviceDetected, detector, [&](Device *d) { device.store(d); },
                Qt::DirectConnection);
        r.plug("CMira0042", 1, 1, 7);
        detector->startDetecting();
        // QTRY spins this thread's event loop, which lets the timer fire until a device appears.
        QTRY_VERIFY_WITH_TIMEOUT(device.load() != nullptr, 10000);
        QCOMPARE(device.load()->thread(), &thread);
        detector->prepareExit();
        // The thread is stopped before the detector is deleted. The device is freed by hand
        // because the rig does not own it.
        thread.quit();
        QVERIFY(thread.wait(5000));
        delete detector;
        delete device.load();
    }
};

QTEST_GUILESS_MAIN(TestDeviceDetector)
#include "tst_devicedetector.moc"
