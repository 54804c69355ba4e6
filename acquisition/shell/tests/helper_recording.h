#pragma once

// Recording from the real main window on the simulated four-channel
// amplifier (see helper_session.h): the stored recording settings, the
// window's controls and lab book, the ABF files a recording leaves, and
// writers held back as a slow disk would hold them.
#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/controls/inputs/RadioWidget.h"
#include "acquisition/recording/DataWriterFactory.h"
#include "acquisition/recording/DeviceDataWriter.h"
#include "acquisition/recording/LabBookView.h"
#include "common/pipeline/SeamClock.h"
#include "common/testsupport/Consumers.h"
#include "common/writers/ABF.h"
#include "common/writers/AbfDataWriter.h"
#include "common/writers/CsvDataWriter.h"
#include "helper_session.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

const QString Amplifier = QStringLiteral("CTessa0107");
const int Channels = 4;

inline void storeRecordingSettings(const QString &folder, const QString &name, int format)
{
    QSettings settings;
    settings.setValue("dirPath", folder);
    settings.setValue("name", name);
    settings.setValue("format", format);
    settings.setValue("chkSplit", false);
    settings.setValue("chkStopAfter", false);
}

// A minute of the writer's rate is a second of the stream: a recording set
// to stop after a minute reaches its length within seconds.
class ShortMinuteWindow : public MainWindow
{
protected:
    DataWriter *makeWriter(int type, Config *config, double rate, QVector<bool> off) override
    {
        return MainWindow::makeWriter(type, config, rate / 60, std::move(off));
    }
};

// An amplifier unplugged from the simulated bus and plugged in again, at
// the latest when this goes: the tests after one use it, however it ends.
class BusPlug
{
public:
    explicit BusPlug(std::shared_ptr<SimulatedAmplifier> a) : amplifier(std::move(a)) {}
    ~BusPlug() { plug(); }
    BusPlug(const BusPlug &) = delete;
    BusPlug &operator=(const BusPlug &) = delete;
    bool unplug()
    {
        out = amplifier && SimulatedUsbBus::defaultBus().unplug(amplifier->serial());
        return out;
    }
    void plug()
    {
        if (out)
            SimulatedUsbBus::defaultBus().plug(amplifier);
        out = false;
    }
    bool isOut() const { return out; }
    const std::shared_ptr<SimulatedAmplifier> amplifier;

private:
    bool out = false;
};

// Whether every control the settings dock locks while recording is enabled.
inline bool controlsEnabled(const MainWindow &w)
{
    for (QWidget *control : w.getConnection()->settingsDock->getDisabledWhileSaving())
        if (!control->isEnabled())
            return false;
    return true;
}

// Whether the device knows the amplifier's clock now.
inline bool knowsTheClock(const MainWindow &w)
{
    double instant = 0;
    return w.getConnection()->device->instantAt(SeamClock::instance().nowMs(), &instant);
}

// The rate chosen in the settings dock by its name, once the model and the
// device have it and the device knows the amplifier's clock at it (a busy
// machine takes a while to tell the device's thread).
// The settings dock's sampling-rate choice of that name (null when none).
inline RadioWidget *rateChoice(const MainWindow &w, const QString &name)
{
    RadioWidget *choice = nullptr;
    for (RadioWidget *b : w.getConnection()->settingsDock->findChildren<RadioWidget *>())
        if (b->text() == name && b->hasSamplingRate())
            choice = b;
    return choice;
}

inline bool chooseRate(const MainWindow &w, const QString &name, double rate)
{
    RadioWidget *choice = rateChoice(w, name);
    if (!choice)
        return false;
    choice->click();
    const Device *device = w.getConnection()->device;
    return QTest::qWaitFor(
        [&] {
            return w.getModel()->getFrequency() == rate && device->parameters().osrSamplingRate == rate
                   && knowsTheClock(w);
        },
        30000);
}

// Packets the packet ring dropped so far (a machine too busy for the stream).
inline quint64 ringDropped(const MainWindow &w)
{
    return w.getConnection()->device->getBuffer().droppedCount();
}

// A signal that tells each sample's instant: the voltage carries it modulo a
// period of its own (so the counter's whole periods show), the counter
// modulo its own. Tests read from a raw recording where its files skip.
// Lets the amplifier's reads go (SimulatedAmplifier::holdReads) however the test ends.
struct ReadsLetGo {
    std::shared_ptr<SimulatedAmplifier> amp;
    ~ReadsLetGo() { amp->holdReads(false); }
};

namespace truth {
constexpr qint64 Period = 65521;
constexpr int VoltagePosition = 4;
constexpr int CounterPosition = 5;

inline void setOn(SimulatedAmplifier &amp)
{
    amp.setSignalSource([](qint64 instant, int position) -> quint64 {
        if (position == CounterPosition)
            return quint64(instant) & 0xFFFF;
        return position == VoltagePosition ? quint64(instant % Period) : 0x8000 + 64 * position;
    });
}

// The instants of a raw recording of `channels` currents, as its voltage tells them.
inline QVector<qint64> recordedInstants(const QString &file, int channels, const ProtocolRecord &decoding)
{
    QFile f(file);
    QVector<qint64> instants;
    if (!f.open(QIODevice::ReadOnly))
        return instants;
    const QByteArray bytes = f.readAll();
    const int row = (channels + 1) * int(sizeof(float));
    for (int at = 0; at + row <= bytes.size(); at += row) {
        float v;
        std::memcpy(&v, bytes.constData() + at + channels * int(sizeof(float)), sizeof v);
        const double centre = 0.5 * (double(decoding.vcLow) + decoding.vcHigh);
        instants << qint64(std::lround(double(v) / double(decoding.vcScale) + centre));
    }
    return instants;
}

// The instants of `recorded` (modulo the period) as the amplifier counts
// them, told back from the last one, which lies within half a period of
// `lastNear`. A skip that ends where the amplifier's drop ends is that drop
// (a drop may last longer than the period), with what else is missing
// before it; any other skip is shorter than the period.
inline QVector<qint64> amplifierInstants(const QVector<qint64> &recorded, qint64 lastNear,
                                         const QVector<SimulatedAmplifier::Drop> &drops)
{
    const auto modulo = [](qint64 v) { return (v % Period + Period) % Period; };
    QVector<qint64> out(recorded.size());
    if (recorded.isEmpty())
        return out;
    qint64 d = modulo(recorded.last() - lastNear);
    out.last() = lastNear + (d > Period / 2 ? d - Period : d);
    for (int i = recorded.size() - 2; i >= 0; --i) {
        const qint64 next = out[i + 1];
        const qint64 skip = modulo(recorded[i + 1] - recorded[i] - 1);
        out[i] = next - 1 - skip;
        for (const SimulatedAmplifier::Drop &drop : drops)
            if (drop.first + drop.count == next) {
                out[i] = next - 1 - drop.count - modulo(skip - drop.count);
                break;
            }
    }
    return out;
}
} // namespace truth

// The recording's start as its header names it (its first sample's time);
// invalid when there is none.
inline QDateTime headerStart(const QString &glv)
{
    const QRegularExpression startLine("Acquisition start time: (\\S+ \\S+)");
    const QRegularExpressionMatch m = startLine.match(session::readAll(glv));
    return m.hasMatch() ? QDateTime::fromString(m.captured(1), "dd/MM/yyyy hh:mm:ss.zzz") : QDateTime();
}

// What the files of the running recording held when the model said it
// stopped, however it stops (read once it has).
struct WrittenAtStop {
    quint64 written = 0;
    QMetaObject::Connection c;
    explicit WrittenAtStop(const MainWindow &w)
    {
        const DataWriter *writer = w.getRecordingWriter();
        c = QObject::connect(w.getModel(), &DeviceConfigModel::recordingStop,
                             [this, writer] { written = writer->getWrittenSamples(); });
    }
    ~WrittenAtStop() { QObject::disconnect(c); }
    WrittenAtStop(const WrittenAtStop &) = delete;
    WrittenAtStop &operator=(const WrittenAtStop &) = delete;
};

// Clicks the stop; what the files held when the model said the recording
// stopped.
inline quint64 clickStopWritten(MainWindow &w)
{
    const WrittenAtStop at(w);
    w.onSaveRequest(DcvQuickSave);
    return at.written;
}

const QString MissingTitle = QStringLiteral("Part of the recording is missing");

inline void writeNote(const MainWindow &w, const QString &text)
{
    LabBookView *view = w.getConnection()->labBookView;
    view->noteEdit()->setText(text);
    view->on_saveLabelBtn_clicked();
}

// The ABF files of a recording folder, each read back whole.
struct AbfFolder {
    bool readable = true;
    QVector<qint64> entries; // of each file's data section
    QVector<qint64> spare;   // bytes of each file beyond its data section's start and entries
    qint64 tags = 0;       // in all files

    explicit AbfFolder(const QString &path)
    {
        for (const QString &name : QDir(path).entryList({"*.abf"}, QDir::Files)) {
            ABF abf;
            readable = readable && abf.Open(path + name, QIODevice::ReadOnly) == 1 && abf.ReadAllSections() == 1;
            const ABF_Section data = abf.section(ABF::DataSection);
            entries << data.llNumEntries;
            spare << QFileInfo(path + name).size() - qint64(data.uBlockIndex) * 512 - 2 * data.llNumEntries;
            tags += abf.section(ABF::TagSection).llNumEntries;
        }
    }
};

// What a test sees of a held writer (below), whatever its format.
class Held
{
public:
    virtual ~Held() = default;
    // The window's timer fired: the next batch may go.
    virtual void tick() = 0;
    virtual int missedTicks() const = 0;
    virtual int pacedBatches() const = 0;
    // From the next batch on, a write that never returns until unstick():
    // a disk that does not answer.
    virtual void stick() = 0;
    virtual void unstick() = 0;
    virtual bool isStuck() const = 0;
    // The writer has said it cannot keep up (any thread).
    virtual bool hasReported() const = 0;
    // Writes from now on, paced, without waiting to say it cannot keep up.
    virtual void letGo() = 0;
    // Since the last batch was written (since the start before any).
    qint64 msSinceLastWrite() const { return SeamClock::steadyMs() - lastWrite.load(); }
    std::atomic<quint64> offered{0};

protected:
    std::atomic<qint64> lastWrite{SeamClock::steadyMs()};
};

// A writer held back: its worker takes no batch until the writer has said
// it cannot keep up (its short queue, at least three seconds of the stream,
// is full then) or is let go, and from then on writes one batch per tick of the window's
// timer (tick()), each waited for at most MissedTickMs. A stop that held
// the window's event loop would starve it of ticks: such a wait is counted,
// and the writer then goes on without them. It counts the packets it is
// offered (none once its queue is full: the stream is held back for it).
template <class Format>
class HeldWriter : public DeviceDataWriter<Format>, public Held
{
public:
    static constexpr int MissedTickMs = 1000;
    static constexpr int QueueSeconds = 3;

    template <class... Extra>
    HeldWriter(Config *config, double rate, QVector<bool> off, Extra &&...extra)
        : DeviceDataWriter<Format>(config, rate, std::move(off), std::forward<Extra>(extra)...)
    {
        // Batches of at most MaxBatchAgeMs of the stream.
        this->setMaxBacklog(std::size_t(QueueSeconds * 1000 / this->MaxBatchAgeMs));
        QObject::connect(this, &DataWriter::errorSaving, this, [this] { release(); }, Qt::DirectConnection);
    }
    ~HeldWriter() override
    {
        release();
        unstick();
        this->stop();
        this->waitForWorker();
    }

    void receive(DataPacket *packets, int n) override
    {
        offered += quint64(n);
        DeviceDataWriter<Format>::receive(packets, n);
    }
    using DeviceDataWriter<Format>::receive;

    void tick() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ticked = true;
        changed.notify_all();
    }
    int missedTicks() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return missed;
    }
    int pacedBatches() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return paced;
    }
    void stick() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        stuck = true;
    }
    void unstick() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        stuck = false;
        changed.notify_all();
    }
    bool hasReported() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reported;
    }
    bool isStuck() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stuck;
    }
    void letGo() override { release(); }

protected:
    void writeBatch(std::vector<DataPacket> *batch, int n) override
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!reported) {
                changed.wait_for(lock, std::chrono::seconds(60), [this] { return reported; });
                ticked = false;
            } else if (stuck) {
                changed.wait(lock, [this] { return !stuck; });
            } else if (missed == 0) {
                if (changed.wait_for(lock, std::chrono::milliseconds(MissedTickMs), [this] { return ticked; }))
                    ++paced;
                else
                    ++missed;
                ticked = false;
            }
        }
        DeviceDataWriter<Format>::writeBatch(batch, n);
        lastWrite = SeamClock::steadyMs();
    }

private:
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        reported = true;
        changed.notify_all();
    }

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool reported = false;
    bool ticked = false;
    bool stuck = false;
    int missed = 0;
    int paced = 0;
};

// Another consumer of the stream, whose worker takes one batch each time
// its gate lets it (see WorkerGate), with a queue of one: held, it holds
// the whole stream back, as a lagging consumer does.
class Holder : public RecordingBuffered
{
public:
    explicit Holder(WorkerGate *gate) : RecordingBuffered(128, gate) { setMaxBacklog(1); }
    // Its worker runs the base's overrides through this object: it ends first.
    ~Holder() override
    {
        stop();
        waitForWorker();
    }
};

// A Holder on the manager's stream, its gate closed: the stream is held back
// until letGo(), which also takes it off the stream (however the test ends).
struct StreamHeldBack {
    WorkerGate gate;
    Holder holder{&gate};
    DeviceManager *manager;
    explicit StreamHeldBack(DeviceManager *m) : manager(m)
    {
        gate.close();
        holder.enabled = true;
        holder.start();
        manager->addConsumer(&holder);
    }
    ~StreamHeldBack() { letGo(); }
    // Before the manager goes: it deletes what it still lists.
    void letGo()
    {
        gate.openWide();
        if (manager)
            manager->removeConsumer(&holder);
        manager = nullptr;
    }
};

// Records CSV and ABF through a held writer, raw data as the program does. A
// disk that does not answer is said after stalledMs (StalledMs unless a test
// sets it); ending without the rest is noted, and lets the stuck writer go
// on (the program would end there).
class HoldingWindow : public MainWindow
{
public:
    static constexpr int StalledMs = 1000;
    QStringList endsAsked;
    int stalledMs = StalledMs;

protected:
    DataWriter *makeWriter(int type, Config *config, double rate, QVector<bool> off) override
    {
        if (type == DataWriterFactory::Csv)
            return new HeldWriter<CsvDataWriter>(config, rate, std::move(off));
        if (type == DataWriterFactory::Abf)
            return new HeldWriter<AbfDataWriter>(config, rate, std::move(off), DataWriterFactory::abfScale(config));
        return MainWindow::makeWriter(type, config, rate, std::move(off));
    }
    int stopStalledMs() const override { return stalledMs; }
    void endWithoutTheRest(const QString &folder, quint64 instantsLeft) override
    {
        endsAsked << QString("%1 %2").arg(folder).arg(instantsLeft);
        if (auto *held = dynamic_cast<Held *>(getRecordingWriter()))
            held->unstick();
    }
};

// Connects the window to the amplifier and starts a recording of the format
// with the stored settings: its held writer, or null.
inline Held *startHeld(HoldingWindow &w, const QString &folder, const QString &name, int format)
{
    storeRecordingSettings(folder, name, format);
    w.show();
    if (!session::connectTo(w, Amplifier))
        return nullptr;
    w.onSaveRequest(DcvQuickSave);
    return dynamic_cast<Held *>(w.getRecordingWriter());
}

} // namespace
