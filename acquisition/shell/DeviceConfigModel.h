#pragma once

#include "common/pipeline/DataPacket.h"
#include "common/pipeline/ManagerListener.h"
#include "common/pipeline/ProducerConsumerManager.h"
#include "common/pipeline/StopWait.h"
#include "acquisition/device/Device.h"
#include "acquisition/shell/RecordingTime.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

class Config;
class DataWriter;

// Refusal of a device-list operation that cannot run (no device selected).
class DeviceConfigException : public std::exception
{
public:
    explicit DeviceConfigException(QString text) : message(std::move(text)), bytes(message.toLocal8Bit()) {}
    const char *what() const noexcept override { return bytes.constData(); }
    QString text() const { return message; }

private:
    QString message;
    QByteArray bytes;
};

// The detected amplifiers, the selected one, the state of its data link, the
// packet manager that runs while the link is up and the recording writer while
// a recording runs. Lives on the GUI thread; only onManagerDisconnect() may run
// elsewhere (on the manager's thread when the manager stops by itself).
//
// Nothing that stops or destroys the manager leaves a recording behind: the
// writer is finished (its last batch written) and taken off the manager first.
// While the link is not idle the selection stays on the connected device.
class DeviceConfigModel : public QObject, public ManagerListener
{
    Q_OBJECT

public:
    enum State : int32_t { Idle = 0, Connected = 1, Disconnecting = 2, Recording = 3, RecordingStopped = 4 };
    Q_ENUM(State)

    explicit DeviceConfigModel(QObject *parent = nullptr);
    // Frees the listed devices, the devices they replaced and the loaded configurations.
    ~DeviceConfigModel() override;

    QList<Device *> getDevices() const { return devices; }
    Device *getSelectedDevice() const;
    int getSelectedDeviceIndex() const { return selectedIndex; }
    // The selected device's configuration.
    Config *getConfig() const;
    // Parses the file and gives it to the selected device; a file that does not
    // parse is shown in a warning box and changes nothing.
    void setConfig(QString path);
    QString configPath() const { return configFilePath; }

    // Starts the link of the selected device; null (state Idle, nothing emitted)
    // when it does not open. Throws DeviceConfigException without a selection.
    DeviceManager *connectDevice();
    void disconnectDevice();
    // The first part of disconnectDevice() where nothing may hold the caller
    // for long (the program's end): the recording is stopped, then the
    // device, its read pass waited for in `wait`'s steps, at most ms
    // (ProducerConsumerManager::stopProducerWithin). False when the pass has
    // not returned by then (a read held up in the driver, a starved thread):
    // disconnectDevice() would wait for it. True also without a link.
    bool stopDeviceWithin(int ms, const StopWait &wait);
    DeviceManager *getManager() const { return manager; }

    void onManagerDisconnect() override;

    // The moment of a user's act on a recording (a start or a stop), read
    // once: on the seam's clock, which the device's clock is read at, and on
    // the wall clock, which the header and the lab book name.
    struct Act {
        qint64 ms = 0;
        qint64 wallMs = 0;
    };
    // The start's act, only while a manager is held: the writer (configured,
    // its files not made yet) takes the packets from now on, holding them
    // until its files exist and the device has told where the start lies.
    // Returns the act; the writer's files are made next (their header named
    // by the act's wall time), then startRecording() or abandonRecording().
    Act beginRecording(DataWriter *writer);
    // The acts of the last recording begun and of the last stopped.
    Act startedAt() const { return startAct; }
    Act stoppedAt() const { return stopAct; }
    // The writer could not make its files: nothing is recorded.
    void abandonRecording();
    // The writer's files exist: the recording runs (begun now when
    // beginRecording() was not called for it).
    void startRecording(DataWriter *writer);
    // The ring numbers of the last recording's files: their first packet and
    // the one after their last (while it runs: the first the writer may
    // receive, twice). Their difference is what the files hold unless its
    // log says otherwise.
    quint64 recordingFrom() const { return filesFrom.load(); }
    quint64 recordingUntil() const { return filesUntil.load(); }
    // A lab-book entry made now, while the recording runs: its mark (0 when
    // none runs), whose place in the files entryPlaced() tells once the
    // device has settled the instant the amplifier took now; *provisionalMs,
    // that place as known now (-1 when unknown).
    quint64 markEntry(qint64 *provisionalMs);
    // How long a stop waits for the packets made before it once the manager
    // no longer moves (a writer stuck on its disk).
    static constexpr int StopStallMs = 2000;
    // How long a stop waits for the device to reach the stop's act (to
    // read and settle what the amplifier sampled before it) once the
    // device no longer moves.
    static constexpr int StopSettleMs = 1000;
    // How long a start waits for a reading of its act within the stream's
    // lag (the device measuring the amplifier's clock) before it is placed
    // as well as it is known.
    static constexpr int LooseStartMs = 3000;
    // How a stop waits while the packets made before it reach the writer
    // and are written (the window's progress, its events answered). Unset:
    // the stop waits in one. What would open its own event loop or tear the
    // link down meanwhile (a disconnect, a removal, a manager's end) waits
    // for the stop (AfterStop).
    void setStopWait(StopWait wait) { stopWait = std::move(wait); }
    // A stop is waiting for its last packets (the state is still Recording).
    bool isStopping() const { return stopping; }
    // While stopping: the sample instants made before the stop and not yet
    // written.
    quint64 stopInstantsLeft();
    // The writer of the recording being stopped (null when none).
    const DataWriter *stoppingWriter() const { return stopping ? writer : nullptr; }
    // The stop waits for the device to read what the amplifier sampled
    // before it: what is left to write is not known yet.
    bool isWaitingForAmplifier() const { return waitingForAmplifier; }
    // Sample instants the amplifier made during the last recording, between
    // its start and its stop, that are in none of its files, wherever they
    // were lost: in the amplifier's buffer, over the link, at the full ring,
    // by a failed write or at the stop.
    quint64 recordingLeftOut() const { return leftOut; }
    // The figure is a lower bound: the amplifier does not count every instant.
    bool recordingLeftOutAtLeast() const { return leftOutAtLeast; }
    // What the user is told of them: seconds and samples.
    static QString leftOutText(quint64 instants, double samplingRate, bool atLeast = false);
    // How often a running recording looks for the gaps the device found,
    // and while its start or an entry waits for the device.
    static constexpr int GapPollMs = 500;
    static constexpr int OpeningPollMs = 10;
    bool isRecording() const { return state.load() == Recording; }
    State getState() const { return state.load(); }
    double getFrequency() const { return frequency; }

    // Puts device at index in place of the listed object, which stays alive
    // (unlisted) until the model goes: the two share the memory object.
    void replaceDevice(int index, Device *device);

public slots:
    void addDevice(Device *device);
    void setSelectedDeviceIndex(int index);
    void removeDevice(QString name);
    void onDeviceManagerStopped();
    void setState(const DeviceConfigModel::State &newState);
    // Returns once every packet made before the call is written (or its
    // absence logged) and the writer's files are finished.
    void stopRecording();
    void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate);

signals:
    void onUpdate();
    void deviceDetected();
    void deviceRemoved();
    void deviceConnected(DeviceManager *manager);
    void deviceDisconnected();
    void recordingStart();
    // A stop begins (before it waits): nothing from now on is the recording's.
    void recordingStopping();
    void recordingStop();
    // The place of a lab-book entry marked during the recording (see
    // markEntry()), at fileMs of its files; each mark once, in order, before
    // recordingStop().
    void entryPlaced(quint64 mark, qint64 fileMs);
    // A place inside the recording's files where samples are missing: at
    // fileMs of its files, sinceStartMs after its start; said once, during
    // the recording or at its stop (before recordingStop()).
    void recordingGap(qint64 fileMs, qint64 sinceStartMs, QString text);

private:
    // Steps of a disconnect once a manager is held.
    void closeLink();
    void destroyManager();
    Act actNow() const;
    // The device's anchor; *settledRing, below which its instants are final.
    static RecordingTime::Anchor deviceAnchor(Device *device, quint64 *settledRing = nullptr);
    // The amplifier's instant at ms of the seam's clock: by the device's
    // clock, or, when it has none now but had one during the recording, by
    // the computer's clock from its last reading (an untimed recording:
    // since the start's act). False when it cannot tell yet.
    bool instantAt(qint64 ms, double *instant);
    // What the device tells now: its anchor, the writer's first packet, the
    // gaps, the start's instant; decides the opening when it can and tells
    // the writer. Returns the device's settled ring number. Takes timeMutex.
    quint64 follow();
    // The same with timeMutex held.
    quint64 followLocked();
    // On the writer's thread, before each batch: follow() unless the window
    // holds the recording's time now (the next batch does it then).
    void followFromWriter();
    // Tells the writer where its files begin, once that and its first packet are known.
    void tellHead();
    // The acts' moments by the device's clock (S; T, and whether it is known).
    void readStart(Device *device);
    bool readStop(Device *device);
    // How an act's moment was read by the device's clock.
    struct ActReading {
        enum Taken { NotYet, AtTheAct, Later };
        Taken taken = NotYet;
        quint64 basis = 0;
        bool atTheAct = false;
        // The width (slack and grain) of the reading taken.
        double tightest = 0;
        // A reading to take (false: keep the one taken).
        bool take(Device *device, qint64 ms, Device::ClockReading *out);
    };
    ActReading startReading;
    ActReading stopReading;
    // The steps of a stop. The act: the writer holds what it receives from
    // now on, the act's moment is read, and what the device has put by then.
    void takeTheStopAct();
    // Waits (the window answering) until the device has placed the stop's
    // act, or no longer moves; then decides the end.
    void settleTheEnd();
    // The packets up to the end reach the writer, which writes them, cuts
    // what lies past the end and finishes its files; returns how many of
    // them never reached it.
    quint64 finishTheFiles();
    // The marks' places, the entries and the figure, said.
    void tellTheFigure();
    void poll();
    // A gap entry as the lab book and the run log say it: made under
    // timeMutex, said after it.
    struct GapTold {
        qint64 fileMs = 0;
        qint64 sinceStartMs = 0;
        QString text;
    };
    std::vector<GapTold> describeGaps(const QVector<RecordingTime::Entry> &entries) const;
    void tellGaps(const std::vector<GapTold> &told);
    // A mark's place in the files, in ms.
    struct Placed {
        quint64 mark = 0;
        qint64 fileMs = 0;
    };
    // The marks whose place is final (all, `final`ly), in order, off the
    // queue (timeMutex held); then said.
    std::vector<Placed> placeMarks(quint64 settledRing, bool final);
    void tellPlaced(const std::vector<Placed> &placed);
    // Polls fast while something waits for the device (timeMutex held).
    void schedulePoll();
    QList<Device *> devices;
    QList<Device *> replaced;
    QList<Config *> loadedConfigs;
    Config *config = nullptr;
    int selectedIndex = -1;
    std::atomic<State> state{Idle};
    DeviceManager *manager = nullptr;
    DataWriter *writer = nullptr;
    // Guards the recording's time (recordTime and the readings of the acts)
    // while its writer's thread follows the device too (`following`).
    std::mutex timeMutex;
    bool following = false;
    // The recording's device, for the writer's thread (the list is the window's).
    Device *recordDevice = nullptr;
    // The files' first packet and the one after their last, as far as known.
    std::atomic<quint64> filesFrom{0};
    std::atomic<quint64> filesUntil{0};
    // The packets put before the stop's act.
    quint64 stopPut = 0;
    quint64 leftOut = 0;
    bool leftOutAtLeast = false;
    RecordingTime recordTime;
    QTimer *pollTimer = nullptr;
    bool begun = false;
    bool headTold = false;
    Act startAct;
    Act stopAct;
    // The link was down at the stop (what the files lack at their end was
    // lost to it).
    bool stopLinkDown = false;
    // The device's last reading of the amplifier's clock during the recording.
    bool lastReadingKnown = false;
    qint64 lastReadingMs = 0;
    double lastReadingInstant = 0;
    struct Mark {
        quint64 id = 0;
        qint64 ms = 0;
    };
    std::deque<Mark> marks;
    quint64 nextMark = 1;
    StopWait stopWait;
    bool stopping = false;
    // For the duration of settleTheEnd().
    bool waitingForAmplifier = false;
    QString configFilePath;
    double frequency = 0;
};
