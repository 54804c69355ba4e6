// The device list model: detection order, removal, selection, the link's
// states and signals, loading a configuration, the rate it keeps.
#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFile.h"
#include "acquisition/shell/DeviceConfigModel.h"
#include "common/testsupport/MessageLog.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_fakedevice.h"
#include "helper_fakewriter.h"

#include <QTemporaryDir>
#include <QtTest>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Plain configuration text that setConfig_data passes through utils::encrypt before writing it to
// a file; its last line is what the accepted case checks as getConfig()->autoCalibration.
const char *const ValidConfig =
    "confbytes 4\ndriver d2xx 1\nprotocol 0\nchannels 2\nchannelbytes 2\nminval 0\nmaxval 65535\nsyncbytes 2\n"
    "syncword 0xFFFFA55A\nsyncevery 4\nvchannel 1 0 65535 0.015625\nfs 10000\nautocalibration\n";

// Every signal of the model, in order, with the state at onUpdate.
struct Recorder {
    // One entry per signal, in the order the model emits them; an onUpdate entry carries the
    // state's key name and the selected index, for example "update Idle 1", or "update Idle -1"
    // when nothing is selected.
    QStringList events;
    // The connections have no context object, so they stay attached to the model for as long as it
    // exists; a test builds its Recorder after the steps it does not want recorded.
    explicit Recorder(DeviceConfigModel &m)
    {
        QObject::connect(&m, &DeviceConfigModel::onUpdate, [this, &m] {
            // valueToKey turns the State value into its declared name, which only works because
            // State is registered with the meta-object system.
            events << QString("update %1 %2").arg(QMetaEnum::fromType<DeviceConfigModel::State>().valueToKey(m.getState()))
                          .arg(m.getSelectedDeviceIndex());
        });
        QObject::connect(&m, &DeviceConfigModel::deviceDetected, [this] { events << "deviceDetected"; });
        QObject::connect(&m, &DeviceConfigModel::deviceRemoved, [this] { events << "deviceRemoved"; });
        QObject::connect(&m, &DeviceConfigModel::deviceConnected, [this] { events << "deviceConnected"; });
        QObject::connect(&m, &DeviceConfigModel::deviceDisconnected, [this] { events << "deviceDisconnected"; });
        QObject::connect(&m, &DeviceConfigModel::recordingStart, [this] { events << "recordingStart"; });
        QObject::connect(&m, &DeviceConfigModel::recordingStop, [this] { events << "recordingStop"; });
    }
};

// Lists the devices' names in the model's own order, so a comparison checks both which devices
// remain and their order.
QStringList names(const DeviceConfigModel &m)
{
    QStringList n;
    for (Device *d : m.getDevices())
        n << d->getName();
    return n;
}

// Adds one FakeDevice per serial, in the order given; with opens false the device refuses to
// start, which failingStartLeavesNothing relies on.
void fill(DeviceConfigModel &m, const QStringList &serials, bool opens = true)
{
    for (const QString &s : serials)
        m.addDevice(new FakeDevice(s, opens));
}

// A model with one producing device, selected and connected, and writers
// ready to record into a temporary folder.
struct Rig {
    // Declared first, so it is destroyed last, after the writers and the model that may still
    // write into it.
    QTemporaryDir dir;
    // Held through a pointer so a test can destroy the model in the middle of a recording with
    // reset().
    std::unique_ptr<DeviceConfigModel> model = std::make_unique<DeviceConfigModel>();
    // Kept as a raw pointer after addDevice so tests can tune the device (blocksPerPass, budget)
    // and read its counters and ring.
    FakeDevice *device = new FakeDevice("CTessa0107");
    // The writers belong to the rig, not to the model, and are deleted here once, whatever the
    // model did with them.
    std::vector<std::unique_ptr<FakeWriter>> writers;

    Rig()
    {
        // The device produces packets once it is connected.
        device->producing = true;
        model->addDevice(device);
        // Selects the only device; connecting is left to each test.
        model->setSelectedDeviceIndex(0);
    }
    // Each call makes a new writer named after the count so far, so the second call writes "run2"
    // and files never collide; it returns nullptr when startSaving fails, so a QVERIFY on the
    // result stops the test.
    FakeWriter *writer()
    {
        writers.push_back(std::make_unique<FakeWriter>());
        FakeWriter *w = writers.back().get();
        w->setFileDir(dir.path() + "/");
        w->setFileName(QString("run%1").arg(writers.size()));
        return w->startSaving("", {}) ? w : nullptr;
    }
};

// A writer that cannot keep up: it writes nothing until its gate opens, so
// its queue fills, the manager holds the stream back and the device's ring
// fills behind it. It notes the values it is given (the device counts them up).
class GatedWriter : public DataWriter
{
public:
    GatedWriter() : DataWriter(1, 1, 10000.0, {}) {}
    // Stops and waits for the worker before the gate's mutex and condition variable are destroyed,
    // since the worker thread uses them in writeBatch.
    ~GatedWriter() override
    {
        stop();
        waitForWorker();
    }
    QString getExtension() const override { return ".gated"; }

    // The flag is set under the lock before notify_all, so a worker about to wait sees it either
    // way; once opened, the gate stays open for every later batch.
    void open()
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = true;
        gate.notify_all();
    }

    // Read once the stop has returned.
    qint64 first = -1;
    // first is -1 until the first value arrives; contiguous turns false if any value is not last +
    // 1, as in 5, 6, 8.
    qint64 last = -1;
    bool contiguous = true;

protected:
    // There are no files to open; returning true lets startSaving succeed.
    bool openFirstFiles() override { return true; }
    // Blocks the worker until open() is called, so the queue backs up; then it takes channel 0 of
    // each of the n packets as the device's running count.
    void writeBatch(std::vector<DataPacket> *batch, int n) override
    {
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            // The predicate covers both spurious wake-ups and a gate already opened before the
            // wait begins.
            gate.wait(lock, [this] { return gateOpen; });
        }
        for (int i = 0; i < n; ++i) {
            const qint64 v = qint64((*batch)[size_t(i)].getValue(0));
            if (first < 0)
                first = v;
            else if (v != last + 1)
                contiguous = false;
            last = v;
        }
        // Counts exactly the n packets inspected, so getWrittenSamples can be compared with until
        // - from.
        addWrittenSamples(n);
        checkForAutomaticStop();
    }

private:
    // Guards gateOpen between open() and the worker.
    std::mutex gateMutex;
    std::condition_variable gate;
    bool gateOpen = false;
};

} // namespace

class TestDeviceList : public QObject
{
    Q_OBJECT

private slots:
    // Each addDevice emits only deviceDetected, with no onUpdate, and nothing is selected until
    // asked.
    void addKeepsDetectionOrder()
    {
        DeviceConfigModel m;
        Recorder r(m);
        fill(m, {"A", "B"});
        QCOMPARE(names(m), QStringList({"A", "B"}));
        QCOMPARE(r.events, QStringList({"deviceDetected", "deviceDetected"}));
        QCOMPARE(m.getSelectedDevice(), nullptr);
        m.setSelectedDeviceIndex(1);
        m.setSelectedDeviceIndex(1); // the same index changes nothing
        // mid(2) skips the two detections; the repeated index added no second update.
        QCOMPARE(r.events.mid(2), QStringList({"update Idle 1"}));
        QCOMPARE(m.getSelectedDevice()->getName(), QString("B"));
    }

    // removeDevice's argument matches the first listed name that contains it, with case counting:
    // "10" removes A100, not B10.
    void removal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("events");
        // Listed A100, B10, B100 with B10 selected.
        QTest::newRow("after the selection") << "B100" << QStringList{"A100", "B10"} << "B10"
                                             << QStringList{"deviceRemoved", "update Idle 1"};
        // Removing a device before the selection shifts the selected index from 1 to 0, announced
        // both before and after deviceRemoved.
        QTest::newRow("before the selection") << "A1" << QStringList{"B10", "B100"} << "B10"
                                              << QStringList{"update Idle 0", "deviceRemoved", "update Idle 0"};
        // Removing the selected device clears the selection to -1.
        QTest::newRow("the selection") << "B10" << QStringList{"A100", "B100"} << ""
                                       << QStringList{"update Idle -1", "deviceRemoved", "update Idle -1"};
        QTest::newRow("first of several matches") << "10" << QStringList{"B10", "B100"} << "B10"
                                                  << QStringList{"update Idle 0", "deviceRemoved", "update Idle 0"};
        QTest::newRow("no match") << "C" << QStringList{"A100", "B10", "B100"} << "B10" << QStringList{};
        QTest::newRow("case counts") << "b10" << QStringList{"A100", "B10", "B100"} << "B10" << QStringList{};
    }
    void removal()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, remaining);
        QFETCH(QString, selected);
        QFETCH(QStringList, events);
        DeviceConfigModel m;
        fill(m, {"A100", "B10", "B100"});
        m.setSelectedDeviceIndex(1);
        // Built after the selection, so only the removal's signals are recorded.
        Recorder r(m);
        m.removeDevice(name);
        QCOMPARE(names(m), remaining);
        QCOMPARE(m.getSelectedDevice() ? m.getSelectedDevice()->getName() : QString(), selected);
        QCOMPARE(r.events, events);
    }

    // Removing the connected device first runs the whole disconnect, then clears the selection,
    // then removes the device.
    void removingTheConnectedDeviceClosesTheLinkFirst()
    {
        DeviceConfigModel m;
        fill(m, {"A", "B", "C"});
        m.setSelectedDeviceIndex(1);
        QVERIFY(m.connectDevice());
        Recorder r(m);
        Device *seenAtTeardown = nullptr;
        // Captures the selection while deviceDisconnected is being emitted, to show that the
        // selection is cleared only after the teardown.
        connect(&m, &DeviceConfigModel::deviceDisconnected, this, [&] { seenAtTeardown = m.getSelectedDevice(); });
        m.removeDevice("B");
        QCOMPARE(r.events, QStringList({"update Disconnecting 1", "deviceDisconnected", "update Idle 1",
                                        "update Idle 1", "update Idle -1", "deviceRemoved", "update Idle -1"}));
        QVERIFY(seenAtTeardown); // the teardown still finds the device it tears down
        QCOMPARE(m.getManager(), nullptr);
        QCOMPARE(names(m), QStringList({"A", "C"}));
    }

    // Without a selection, connectDevice logs a debug line and throws DeviceConfigException; it
    // emits nothing and the state stays Idle.
    void connectWithoutSelectionThrows()
    {
        DeviceConfigModel m;
        fill(m, {"A"});
        Recorder r(m);
        QTest::ignoreMessage(QtDebugMsg, "No device selected: Couldn't establish connection");
        try {
            m.connectDevice();
            QFAIL("no exception");
        } catch (const DeviceConfigException &e) {
            QCOMPARE(QString(e.what()), QString("No device selected!"));
        }
        QVERIFY(r.events.isEmpty());
        QCOMPARE(m.getState(), DeviceConfigModel::Idle);
    }

    // A device that refuses to open makes connectDevice return nullptr and keep no manager, with
    // no signals.
    void failingStartLeavesNothing()
    {
        DeviceConfigModel m;
        fill(m, {"A"}, false);
        m.setSelectedDeviceIndex(0);
        Recorder r(m);
        QTest::ignoreMessage(QtDebugMsg, "Error connecting a producer");
        QCOMPARE(m.connectDevice(), nullptr);
        QCOMPARE(m.getState(), DeviceConfigModel::Idle);
        QCOMPARE(m.getManager(), nullptr);
        QVERIFY(r.events.isEmpty());
        // disconnectDevice with no manager held emits nothing at all.
        m.disconnectDevice(); // nothing held: nothing emitted
        QVERIFY(r.events.isEmpty());
    }

    // deviceConnected is emitted inside connectDevice, after the state is Connected and the
    // manager is stored, and it carries that same manager.
    void connectAnnouncesBeforeReturning()
    {
        DeviceConfigModel m;
        fill(m, {"A"});
        m.setSelectedDeviceIndex(0);
        Recorder r(m);
        DeviceManager *announced = nullptr;
        DeviceConfigModel::State stateAtAnnouncement = DeviceConfigModel::Idle;
        connect(&m, &DeviceConfigModel::deviceConnected, this, [&](DeviceManager *dm) {
            announced = dm;
            stateAtAnnouncement = m.getState();
        });
        DeviceManager *manager = m.connectDevice();
        QVERIFY(manager);
        QCOMPARE(announced, manager);
        QCOMPARE(m.getManager(), manager);
        QCOMPARE(stateAtAnnouncement, DeviceConfigModel::Connected);
        QCOMPARE(r.events, QStringList({"update Connected 0", "deviceConnected"}));

        r.events.clear();
        m.disconnectDevice();
        // A disconnect passes through Disconnecting and emits two Idle updates around
        // deviceDisconnected.
        QCOMPARE(r.events, QStringList({"update Disconnecting 0", "deviceDisconnected", "update Idle 0", "update Idle 0"}));
        QCOMPARE(m.getManager(), nullptr);
    }

    // While connected, selection changes are ignored and removing another device keeps B selected;
    // after the disconnect the list is B, C, so index 0 is still B and index 1 is C.
    void selectionStaysOnTheConnectedDevice()
    {
        DeviceConfigModel m;
        fill(m, {"A", "B"});
        m.setSelectedDeviceIndex(1);
        QVERIFY(m.connectDevice());
        // A detection or a list refill still queued when detection stopped.
        m.addDevice(new FakeDevice("C"));
        m.setSelectedDeviceIndex(0);
        m.setSelectedDeviceIndex(-1);
        QCOMPARE(m.getSelectedDevice()->getName(), QString("B"));
        m.removeDevice("A");
        QCOMPARE(m.getSelectedDevice()->getName(), QString("B"));
        m.disconnectDevice();
        m.setSelectedDeviceIndex(0);
        QCOMPARE(m.getSelectedDevice()->getName(), QString("B"));
        m.setSelectedDeviceIndex(1);
        QCOMPARE(m.getSelectedDevice()->getName(), QString("C"));
    }

    // When a manager stops by itself, the model announces the disconnect and goes Idle but keeps
    // the stopped manager until the next connectDevice or disconnectDevice, and the next
    // connectDevice brings up a new one.
    void aManagerThatStoppedByItselfIsReplaced()
    {
        DeviceConfigModel m;
        fill(m, {"A"});
        m.setSelectedDeviceIndex(0);
        DeviceManager *first = m.connectDevice();
        QVERIFY(first);
        Recorder r(m);
        first->stop(); // as when the link ends by itself
        QCOMPARE(r.events, QStringList({"deviceDisconnected", "update Idle 0"}));
        QCOMPARE(m.getManager(), first); // held until the next connect or disconnect
        DeviceManager *second = m.connectDevice();
        QVERIFY(second);
        QCOMPARE(m.getState(), DeviceConfigModel::Connected);
        m.disconnectDevice();
    }

    // Each row runs its steps on a connected rig; the state is stored as int because it is a test
    // column.
    void recordingStates_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("announced");
        QTest::newRow("start") << QStringList{"start"} << int(DeviceConfigModel::Recording)
                               << QStringList{"recordingStart"};
        QTest::newRow("stop") << QStringList{"start", "stop"} << int(DeviceConfigModel::RecordingStopped)
                              << QStringList{"recordingStart", "recordingStop"};
        QTest::newRow("start after a stop") << QStringList{"start", "stop", "start"} << int(DeviceConfigModel::Recording)
                                            << QStringList{"recordingStart", "recordingStop", "recordingStart"};
        // A stop with no recording changes nothing and announces nothing.
        QTest::newRow("stop outside a recording") << QStringList{"stop"} << int(DeviceConfigModel::Connected)
                                                  << QStringList{};
        // A second stop is ignored, so recordingStop is announced once.
        QTest::newRow("stop twice") << QStringList{"start", "stop", "stop"} << int(DeviceConfigModel::RecordingStopped)
                                    << QStringList{"recordingStart", "recordingStop"};
        // Starting without a link leaves the model Idle and announces nothing.
        QTest::newRow("start without a link") << QStringList{"disconnect", "start"} << int(DeviceConfigModel::Idle)
                                              << QStringList{};
    }
    void recordingStates()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, state);
        QFETCH(QStringList, announced);
        Rig rig;
        DeviceConfigModel &m = *rig.model;
        QVERIFY(m.connectDevice());
        QStringList got;
        connect(&m, &DeviceConfigModel::recordingStart, this, [&] { got << "recordingStart"; });
        connect(&m, &DeviceConfigModel::recordingStop, this, [&] { got << "recordingStop"; });
        for (const QString &step : steps) {
            if (step == "start") {
                FakeWriter *w = rig.writer();
                QVERIFY(w);
                m.startRecording(w);
                // Samples are awaited only when the start took effect, which rules out the row
                // with no link.
                if (m.isRecording())
                    QTRY_VERIFY(w->getWrittenSamples() > 0);
            } else if (step == "stop") {
                m.stopRecording();
            } else {
                m.disconnectDevice();
            }
        }
        QCOMPARE(int(m.getState()), state);
        // isRecording is true only in the Recording state, not in RecordingStopped.
        QCOMPARE(m.isRecording(), state == DeviceConfigModel::Recording);
        QCOMPARE(got, announced);
        for (const auto &w : rig.writers) {
            // A writer that was used for a recording was first written out, then taken off the
            // stream, in that order.
            if (!w->notes().isEmpty()) // a finished recording: written out, then taken off
                QCOMPARE(w->notes().mid(0, 2), QStringList({"files finished", "consumer stopped"}));
        }
        // Ends any recording and the link before the rig is destroyed.
        m.disconnectDevice();
    }

    void interruptedRecordingIsFinishedFirst_data()
    {
        QTest::addColumn<QString>("interruption");
        QTest::newRow("disconnect") << "disconnect";
        QTest::newRow("removal of the device") << "removal";
        QTest::newRow("manager dropped") << "manager dropped";
        QTest::newRow("model destroyed") << "model destroyed";
    }
    // Each interruption must finish the writer's files before its consumer stops; the signal order
    // and the model's state are checked only while the model still exists.
    void interruptedRecordingIsFinishedFirst()
    {
        QFETCH(QString, interruption);
        Rig rig;
        DeviceConfigModel &m = *rig.model;
        QVERIFY(m.connectDevice());
        FakeWriter *w = rig.writer();
        QVERIFY(w);
        m.startRecording(w);
        QTRY_VERIFY(w->getWrittenSamples() > 0);
        QStringList order;
        connect(&m, &DeviceConfigModel::recordingStop, this, [&] { order << "recordingStop"; });
        connect(&m, &DeviceConfigModel::deviceDisconnected, this, [&] { order << "deviceDisconnected"; });

        if (interruption == "disconnect")
            m.disconnectDevice();
        else if (interruption == "removal")
            m.removeDevice("CTessa0107");
        else if (interruption == "manager dropped")
            m.onDeviceManagerStopped();
        else
            rig.model.reset();

        // The recording was written out before its consumer stopped, and the
        // writer is still its creator's (deleted by the rig, once).
        QCOMPARE(w->notes().mid(0, 2), QStringList({"files finished", "consumer stopped"}));
        QVERIFY(!w->isSaving());
        // After reset() there is no model left to query.
        if (rig.model) {
            QCOMPARE(order.first(), QString("recordingStop"));
            QCOMPARE(rig.model->getManager(), nullptr);
            QCOMPARE(rig.model->isRecording(), false);
        }
    }

    // A stop while the writer lags far behind: the packets the device made
    // before the stop are still in its ring, not yet offered to the writer;
    // the recording holds them all, and none made before its start.
    void stopWritesEveryPacketMadeBeforeIt()
    {
        Rig rig;
        rig.device->blocksPerPass = 8;
        DeviceConfigModel &m = *rig.model;
        QVERIFY(m.connectDevice());
        // Packets made before the start must not appear in the recording, which from > 0 checks.
        QTest::qWait(50); // packets made before the start
        GatedWriter w;
        w.setFileDir(rig.dir.path() + "/");
        QVERIFY(w.startSaving("", {}));
        m.startRecording(&w);
        // The gated writer holds the stream back, so the device's ring fills; the wait allows up
        // to 20 s for 50000 packets to pile up.
        QTRY_VERIFY_WITH_TIMEOUT(rig.device->getBuffer().filledCount() > 50000, 20000);

        // stopRecording blocks this thread until the backlog is written, so the gate is opened
        // from another thread 200 ms into the stop.
        std::thread opener([&w] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            w.open();
        });
        m.stopRecording();
        opener.join();

        // The recording covers the half-open range [from, until): with from 500 and until 60600,
        // the writer sees 500 first and 60599 last, and writes 60100 samples.
        const quint64 from = m.recordingFrom();
        const quint64 until = m.recordingUntil();
        QVERIFY(from > 0);
        QVERIFY(until > from + 50000);
        QVERIFY(w.contiguous);
        QCOMPARE(quint64(w.first), from);
        QCOMPARE(quint64(w.last), until - 1);
        QCOMPARE(w.getWrittenSamples(), until - from);
        m.disconnectDevice();
    }

    // Two recordings in a row whose writer holds the stream back until the
    // ring drops, also while the stop waits: what each says it left out is
    // what its files lack of the packets made before its stop, without the
    // drops of the recording before it or those made during its stop. The
    // run log says the same as the window.
    void leftOutIsWhatTheFilesLack()
    {
        // With budget 0 the device makes nothing until a round raises it; made stops once it
        // reaches the budget.
        Rig rig;
        rig.device->blocksPerPass = 8;
        rig.device->budget = 0;
        DeviceConfigModel &m = *rig.model;
        QVERIFY(m.connectDevice());
        // Sets the rate that leftOutText is later checked against.
        m.onSamplingRateChanged(10000, 10000);
        const quint64 room = rig.device->getBuffer().capacity();
        for (int round = 0; round < 2; ++round) {
            GatedWriter w;
            w.setFileDir(rig.dir.path() + "/");
            w.setFileName(QString("held%1").arg(round));
            QVERIFY(w.startSaving("", {}));
            m.startRecording(&w);
            // This round's start and drops so far, so drops from the round before are not counted.
            const quint64 start = rig.device->made.load();
            const quint64 droppedBefore = rig.device->getBuffer().droppedCount();
            // More than the ring and the writer's queue hold.
            rig.device->budget = start + 2 * room;
            QTRY_VERIFY_WITH_TIMEOUT(rig.device->made.load() == start + 2 * room, 20000);
            QVERIFY(rig.device->getBuffer().droppedCount() > droppedBefore);
            const quint64 madeBeforeStop = rig.device->made.load();

            bool opened = false;
            // Runs while the stop waits: the first call makes 64 * 128 more packets, all dropped
            // at the full ring, then opens the gate; every call sleeps 1 ms.
            m.setStopWait([&] {
                if (!opened) {
                    // Made after the stop began: dropped at the full ring too.
                    const quint64 dropped = rig.device->getBuffer().droppedCount();
                    rig.device->budget = madeBeforeStop + 64 * 128;
                    QTRY_VERIFY(rig.device->made.load() == madeBeforeStop + 64 * 128);
                    QCOMPARE(rig.device->getBuffer().droppedCount(), dropped + 64 * 128);
                    opened = true;
                    w.open();
                }
                QThread::msleep(1);
            });
            MessageLog log;
            m.stopRecording();
            // Cleared because the callback refers to this round's writer and flag, which go out of
            // scope at the end of the round.
            m.setStopWait({});
            QVERIFY(opened);

            // Counts only what was made between the start and the stop: with start 1000,
            // madeBeforeStop 9000 and 5000 written, 3000 are lacking; the packets made during the
            // stop are not counted.
            const quint64 lacking = madeBeforeStop - start - w.getWrittenSamples();
            QVERIFY(lacking > 0);
            QCOMPARE(m.recordingLeftOut(), lacking);
            // The run log holds exactly one line with the same text the window reports.
            QCOMPARE(log.count(DeviceConfigModel::leftOutText(lacking, 10000)), 1);
        }
        // 12345 samples at 10000 Hz is 1.2345 s, shown to one decimal.
        QCOMPARE(DeviceConfigModel::leftOutText(12345, 10000),
                 QString("1.2 s of the data stream (12345 samples) made during the recording were left out."));
        m.disconnectDevice();
    }

    // The frequency is 0 before any rate arrives; afterwards it is the second value given to
    // onSamplingRateChanged.
    void frequencyIsTheOversampledRate()
    {
        DeviceConfigModel m;
        QCOMPARE(m.getFrequency(), 0.0);
        m.onSamplingRateChanged(1000, 5000);
        QCOMPARE(m.getFrequency(), 5000.0);
    }

    void setConfig_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("valid") << utils::encrypt(ValidConfig) << true;
        QTest::newRow("broken") << utils::encrypt("confbytes 4 5\n") << false;
        // "no file" is a marker: setConfig skips writing, so the path does not exist.
        QTest::newRow("missing") << QByteArray("no file") << false;
    }
    void setConfig()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = dir.filePath("new.ccf2");
        if (file != "no file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }

        DeviceConfigModel m;
        auto *device = new FakeDevice("A");
        Config before;
        before.configFilePath = "/old/path.ccf2";
        device->setConfig(&before);
        m.addDevice(device);
        m.setSelectedDeviceIndex(0);
        QVERIFY(m.connectDevice());
        m.disconnectDevice();
        // The old path is still reported after one connect and disconnect cycle.
        QCOMPARE(m.configPath(), QString("/old/path.ccf2"));

        // Records each message box the model asks for, in place of showing it.
        ScriptedSeam seam;
        m.setConfig(path);
        if (accepted) {
            QVERIFY(seam.shown.isEmpty());
            QVERIFY(m.getConfig() != &before);
            QCOMPARE(m.getConfig()->configFilePath, path);
            QVERIFY(m.getConfig()->autoCalibration);
            QCOMPARE(m.configPath(), path);
        } else {
            // A rejected file gives exactly one warning and leaves both the config pointer and its
            // path as they were.
            QCOMPARE(seam.shown.size(), 1);
            QCOMPARE(seam.shown[0].icon, QMessageBox::Warning);
            QCOMPARE(seam.shown[0].title, QString("TWK3 - Invalid config format!"));
            QVERIFY(!seam.shown[0].text.isEmpty());
            QVERIFY(seam.shown[0].text != "SUCCESS");
            QCOMPARE(m.getConfig(), &before);
            QCOMPARE(m.configPath(), QString("/old/path.ccf2"));
        }
        device->setConfig(nullptr);
    }
};

// Runs every private slot in declaration order, with each _data slot supplying the rows of the
// test of the same name.
QTEST_MAIN(TestDeviceList)
#include "tst_devicelist.moc"
