#pragma once

// What the tests of a recording's time share: the simulated four-channel
// amplifier at 50 kHz with a signal that tells each sample's instant (see
// helper_recording.h), the amplifier's own count at the acts, what its
// buffer dropped, the lab book's entries and the files read back.
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/recording/LabBook.h"
#include "acquisition/shell/ActMoment.h"
#include "acquisition/shell/RecordingTime.h"
#include "common/writers/LabBookFormat.h"
#include "helper_recording.h"

#include <QRegularExpression>
#include <QThread>

#include <algorithm>

namespace {

constexpr double Rate = 50000;
constexpr qint64 TruthPeriod = truth::Period;
// 256 KiB of 100-byte frames of 8 instants: 0.42 s at 50 kHz.
constexpr qint64 BufferBytes = 1 << 18;
const double FillSeconds = double(BufferBytes) / 100 * 8 / Rate;
// What the stream may lag behind the amplifier's clock without any loss.
const qint64 Lag = qint64(RecordingTime::latencyInstants(Rate));

// The thread sanitizer's instrumented device does not keep up with 16
// channels at 200 kHz beside the other tests: rows above the usual rate are
// left to the plain build there.
#if defined(__SANITIZE_THREAD__)
#define SKIP_BEYOND_THREAD_SANITIZER(rate)                                                                   \
    do {                                                                                                     \
        if ((rate) > Rate)                                                                                   \
            QSKIP("16 channels at 200 kHz are beyond the thread sanitizer's device");                        \
    } while (false)
#else
#define SKIP_BEYOND_THREAD_SANITIZER(rate) Q_UNUSED(rate)
#endif

// An instrumented build (a sanitizer's) runs the same paths several times
// slower: tests that repeat a case at several sizes keep one of them there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool Instrumented = true;
#else
constexpr bool Instrumented = false;
#endif

// The instant the simulated amplifier's own clock has reached now.
inline qint64 amplifierNow(const SimulatedAmplifier &amp)
{
    return amp.instantDue(SimulatedUsbBus::defaultBus().clock().nowNs());
}

// The amplifier's instant at `ms` of the seam's clock, a moment past (its
// rate and clock unchanged since): an act's, as the model read it.
inline qint64 amplifierAt(const SimulatedAmplifier &amp, qint64 ms)
{
    qint64 nowMs = 0;
    qint64 now = 0;
    // Both read within one millisecond, however busy the machine.
    do {
        nowMs = SeamClock::instance().nowMs();
        now = amplifierNow(amp);
    } while (SeamClock::instance().nowMs() != nowMs);
    const double perMs = amp.rate() * (1 + amp.clockPpm() * 1e-6) / 1000;
    return now - qint64(std::llround(double(nowMs - ms) * perMs));
}

// Instants the amplifier dropped from `from` (an instant) up to `until`.
inline qint64 droppedBetween(const QVector<SimulatedAmplifier::Drop> &drops, qint64 from, qint64 until)
{
    qint64 n = 0;
    for (const SimulatedAmplifier::Drop &d : drops)
        n += qMax<qint64>(0, qMin(d.first + d.count, until) - qMax(d.first, from));
    return n;
}

// The relative time, in ms, of a lab book's first entry whose line goes
// on after its two times as `entry` (a pattern); -1 when none.
inline qint64 firstEntryMs(const QString &book, const QString &entry)
{
    const QRegularExpression line("^[0-9:.]+, ([0-9:.]+), " + entry);
    for (const QString &l : book.split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            return QTime::fromString(m.captured(1), "hh:mm:ss.zzz").msecsSinceStartOfDay();
    }
    return -1;
}

// The relative time, in ms, of the entry whose note is `text`; -1 when none.
inline qint64 noteMs(const QString &book, const QString &text)
{
    return firstEntryMs(book, "Written Note, '" + QRegularExpression::escape(text) + "'");
}

// The relative times of a lab book's entries, in ms, in file order, as the
// analysis program reads them (the days of its relative clock counted).
inline QVector<qint64> entryTimesMs(const QString &book)
{
    QVector<qint64> out;
    LabBookFormat::RelativeDays days;
    for (const QString &line : book.split('\n')) {
        if (line.isEmpty() || LabBookFormat::isHeadLine(line))
            continue;
        const QStringList fields = LabBookFormat::fields(line);
        const QTime relative = LabBookFormat::readTime(fields.value(1));
        if (!relative.isValid())
            continue;
        const int day = days.next(LabBookFormat::readTime(fields.value(0)), relative, LabBookFormat::isGapEntry(line));
        out << qint64(day) * LabBookFormat::MsPerDay + relative.msecsSinceStartOfDay();
    }
    return out;
}

// The relative time, in ms, of the first gap entry of a lab book; -1 when none.
inline qint64 gapEntryMs(const QString &book)
{
    return firstEntryMs(book, "Written Note, '(At least )?\\d+ samples");
}

// The sample of the tag whose comment begins with `text`, in the recording's
// first ABF file; -1 when none.
inline qint64 tagSample(const QString &folder, const QString &text, qint64 channelsInFile)
{
    const QStringList names = QDir(folder).entryList({"*.abf"}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        return -1;
    ABF abf;
    if (abf.Open(folder + names.first(), QIODevice::ReadOnly) != 1 || abf.ReadAllSections() != 1)
        return -1;
    const ABF_Section tags = abf.section(ABF::TagSection);
    abf.Close();
    QFile f(folder + names.first());
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    for (qint64 t = 0; t < tags.llNumEntries; ++t) {
        const qint64 at = qint64(tags.uBlockIndex) * 512 + t * 64;
        if (at + 64 > bytes.size())
            break;
        const AbfConstRecord tag(bytes.constData() + at, 64);
        if (tag.get(AbfTag::sComment).startsWith(text.toLatin1()))
            return tag.get(AbfTag::lTagTime) / channelsInFile;
    }
    return -1;
}

// The entries of a lab book that say samples are missing: where (ms of
// the files) and how many, in file order.
struct GapEntry {
    qint64 ms = 0;
    // Its clock column, ms of the day.
    qint64 clockMs = 0;
    qint64 instants = 0;
    bool atLeast = false;
    QString text;
};
inline QVector<GapEntry> gapEntries(const QString &book)
{
    const QRegularExpression line("^([0-9:.]+), ([0-9:.]+), Written Note, '((At least )?(\\d+) samples \\([^)]*\\) "
                                  "are missing before this point: [^']*)'");
    QVector<GapEntry> out;
    for (const QString &l : book.split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        GapEntry e;
        e.clockMs = QTime::fromString(m.captured(1), "hh:mm:ss.zzz").msecsSinceStartOfDay();
        e.ms = QTime::fromString(m.captured(2), "hh:mm:ss.zzz").msecsSinceStartOfDay();
        e.instants = m.captured(5).toLongLong();
        e.atLeast = !m.captured(4).isEmpty();
        e.text = m.captured(3);
        out << e;
    }
    return out;
}

// Why the recording's entries do not say what its figure says, or one
// stands past its files' end; empty when they do and none does.
inline QString entriesMiss(const QString &book, qint64 figure, quint64 written, double rate, qint64 tolerance)
{
    qint64 said = 0;
    for (const GapEntry &e : gapEntries(book))
        said += e.instants;
    const qint64 filesMs = qint64(double(written) * 1000 / rate);
    for (qint64 ms : entryTimesMs(book))
        if (ms < 0 || ms > filesMs)
            return QString("an entry at %1 ms of files of %2 ms\n%3").arg(ms).arg(filesMs).arg(book);
    if (qAbs(said - figure) > tolerance)
        return QString("entries say %1, the figure %2\n%3").arg(said).arg(figure).arg(book);
    return QString();
}

// The rows of a test run in the two binary formats.
inline void rawFloatAndAbf()
{
    QTest::addColumn<int>("format");
    QTest::newRow("raw float") << int(DataWriterFactory::Dat);
    QTest::newRow("ABF") << int(DataWriterFactory::Abf);
}

// Connected to the amplifier at 50 kHz, the device knowing its clock.
inline bool connectAt50k(MainWindow &w)
{
    return session::connectTo(w, Amplifier) && chooseRate(w, "50 kHz", Rate);
}

// The stop's click: the amplifier's instant just before it, and what the
// files held when the model said the recording stopped.
struct Stopped {
    qint64 instant = 0;
    quint64 written = 0;
};
inline Stopped clickStop(MainWindow &w, const SimulatedAmplifier &amp)
{
    Stopped s;
    s.instant = amplifierNow(amp);
    s.written = clickStopWritten(w);
    return s;
}

// Why files and figure do not make the recording's time within `tolerance`
// (all in instants); empty when they do.
inline QString figureMiss(qint64 leftOut, quint64 written, qint64 recording, qint64 tolerance)
{
    if (qAbs(leftOut + qint64(written) - recording) <= tolerance)
        return QString();
    return QString("said %1 + written %2 vs the recording's %3").arg(leftOut).arg(written).arg(recording);
}

// The instants of a raw recording's samples by the amplifier's own count,
// the last one near stopInstant.
inline QVector<qint64> fileInstants(const ProtocolRecord &decoding, const QString &file, qint64 stopInstant,
                             const QVector<SimulatedAmplifier::Drop> &drops)
{
    return truth::amplifierInstants(truth::recordedInstants(file, Channels, decoding), stopInstant, drops);
}
inline QVector<qint64> fileInstants(const MainWindow &w, const QString &file, qint64 stopInstant,
                             const QVector<SimulatedAmplifier::Drop> &drops)
{
    return fileInstants(w.getConnection()->config->getActiveProtocol(), file, stopInstant, drops);
}

// Stamps of input events taken as those of the computer's clock (the
// offscreen platform's are not), for as long as it stands.
struct StampsUsed {
    explicit StampsUsed(bool on) { ActMoment::useStamps(on); }
    ~StampsUsed() { ActMoment::useStamps(false); }
};

// Why a raw recording's samples, by the amplifier's own count, do not run
// from the first instant sampled at or after `start` to the last before
// `stop`, give or take `lag` and what a machine too busy for the stream
// lost across them (`busyLost`); empty when they do. *first: how far after
// `start` the first sample lies.
inline QString filesMiss(const MainWindow &w, const QString &file, quint64 written, qint64 start, qint64 stop,
                  const QVector<SimulatedAmplifier::Drop> &drops, qint64 lag, qint64 busyLost, qint64 *first = nullptr)
{
    const QVector<qint64> instants = fileInstants(w, file, stop, drops);
    if (instants.isEmpty() || quint64(instants.size()) != written)
        return QString("%1 samples in %2, %3 written").arg(instants.size()).arg(file).arg(written);
    const qint64 f = instants.first() - start;
    const qint64 l = instants.last() - stop;
    if (first)
        *first = f;
    if (f < -lag || f > lag + busyLost)
        return QString("the first sample %1 after the start").arg(f);
    if (l >= lag || l < -lag - busyLost)
        return QString("the last sample %1 after the stop").arg(l);
    return QString();
}

// The header's start time, in ms since the epoch; -1 when none.
inline qint64 headerStartMs(const QString &glv)
{
    const QDateTime start = headerStart(glv);
    return start.isValid() ? start.toMSecsSinceEpoch() : -1;
}

// The start time each ABF file of the folder carries, in ms since the epoch.
inline QVector<qint64> abfStartMs(const QString &folder)
{
    QVector<qint64> out;
    for (const QString &name : QDir(folder).entryList({"*.abf"}, QDir::Files, QDir::Name)) {
        ABF abf;
        if (abf.Open(folder + name, QIODevice::ReadOnly) != 1 || abf.ReadAllSections() != 1) {
            out << -1;
            continue;
        }
        const AbfConstRecord info = static_cast<const ABF &>(abf).fileInfo();
        const quint32 day = info.get(AbfFileInfo::uFileStartDate);
        const QDate date(int(day / 10000), int(day / 100 % 100), int(day % 100));
        out << QDateTime(date, QTime(0, 0).addMSecs(int(info.get(AbfFileInfo::uFileStartTimeMS)))).toMSecsSinceEpoch();
        abf.Close();
    }
    return out;
}

// Another consumer that holds the packet manager in its list lock (it
// does not let go of the block it is offered) while held; listed from
// construction until letGo(), however the test ends.
struct ManagerHeld {
    LockHolder holder;
    DeviceManager *manager;
    explicit ManagerHeld(DeviceManager *m) : manager(m) { manager->addConsumer(&holder); }
    ~ManagerHeld() { letGo(); }
    // Holds the manager from its next block on, until open() or at most
    // `mostMs`: a thread of its own lets it go then, even while the
    // window's thread is stuck (an act that waits for the manager's lock
    // goes on then, late, and the test fails on it instead of hanging).
    bool hold(int mostMs)
    {
        open();
        holder.close();
        if (!holder.waitUntilHolding())
            return false;
        timer = std::thread([this, mostMs] {
            std::unique_lock<std::mutex> lock(timerMutex);
            timerEnded.wait_for(lock, std::chrono::milliseconds(mostMs), [this] { return cancelled; });
            // Before the manager moves: an act that waited for it comes later.
            openedMs = SeamClock::instance().nowMs();
            holder.open();
        });
        return true;
    }
    // Lets it go now, if still held.
    void open()
    {
        if (!timer.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(timerMutex);
            cancelled = true;
        }
        timerEnded.notify_all();
        timer.join();
        cancelled = false;
    }
    // When it was let go last, on the seam's clock.
    qint64 openedAtMs() const { return openedMs.load(); }
    // Before the manager goes: it deletes what it still lists.
    void letGo()
    {
        open();
        holder.open();
        if (manager)
            manager->removeConsumer(&holder);
        manager = nullptr;
    }

private:
    std::thread timer;
    std::mutex timerMutex;
    std::condition_variable timerEnded;
    bool cancelled = false;
    std::atomic<qint64> openedMs{0};
};

// The amplifier's device, its read passes held where the test says, once
// each time it is asked: after the next pass's read (before the pass tells
// the device's clock what it saw and decodes), or at the first look made
// while the device knows the amplifier's clock (before its read). Held
// until goOn(), or until the gate opens wide.
class PassHeldDevice : public FtdiDevice
{
public:
    enum Hold { Nowhere, NextPass, NextRead, LookWithClock };
    PassHeldDevice(const QString &serial, Config *config, EEProm *memory) : FtdiDevice(serial, config, memory)
    {
        gate.close();
    }
    void holdAt(Hold at) { hold = at; }
    // The device's thread waits at the place asked.
    bool waitHeld() { return QTest::qWaitFor([this] { return gate.entered.tryAcquire(); }, 30000); }
    void goOn() { gate.open.release(); }
    WorkerGate gate;

    bool addData(BufferManager<DataPacket> &buffer) override
    {
        Hold h = hold.load();
        if (h == NextPass && hold.compare_exchange_strong(h, Nowhere))
            gate.pass();
        return FtdiDevice::addData(buffer);
    }

protected:
    void passReached(PassPoint at) override
    {
        Hold h = hold.load();
        const bool here = (h == NextRead && at == PassPoint::Read)
                          || (h == LookWithClock && at == PassPoint::Looked && knowsClock());
        if (here && hold.compare_exchange_strong(h, Nowhere))
            gate.pass();
    }

private:
    bool knowsClock() const
    {
        double instant = 0;
        return instantAt(SeamClock::instance().nowMs(), &instant);
    }
    std::atomic<Hold> hold{Nowhere};
};

struct AmplifierSetup {
    std::shared_ptr<SimulatedAmplifier> amp;
    explicit AmplifierSetup(std::shared_ptr<SimulatedAmplifier> a) : amp(std::move(a))
    {
        truth::setOn(*amp);
        amp->setBacklogLimit(BufferBytes);
    }
    // As it was for the tests after this one, however this one ends.
    ~AmplifierSetup()
    {
        amp->holdReads(false);
        amp->setClockPpm(0);
        amp->setSignalSource({});
        amp->setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
    }
};

// A raw recording by the truth signal, started by the start's click in the
// window connected at 50 kHz: where its files end.
struct TruthRecording {
    SimulatedAmplifier &amp;
    ProtocolRecord decoding;
    int dropsBefore = 0;
    quint64 ringBefore = 0;
    qint64 startInstant = 0;
    QString file;
    std::unique_ptr<WrittenAtStop> stopped;

    explicit TruthRecording(SimulatedAmplifier &a) : amp(a) {}
    // Clicks the start; true once a second of it is in its files.
    bool start(MainWindow &w, const QString &name)
    {
        decoding = w.getConnection()->config->getActiveProtocol();
        dropsBefore = amp.drops().size();
        ringBefore = ringDropped(w);
        startInstant = amplifierNow(amp);
        w.onSaveRequest(DcvQuickSave);
        const DataWriter *writer = w.getRecordingWriter();
        if (!writer)
            return false;
        file = writer->getSavePath() + name + "_000.dat";
        stopped = std::make_unique<WrittenAtStop>(w);
        return QTest::qWaitFor([&] { return writer->getWrittenSamples() > quint64(Rate); }, 60000);
    }
    // Once it stopped at the act of instant `end` (the ring had dropped
    // `ringDroppedBy` by then): why its files (by the amplifier's own count)
    // do not end there, within the stream's lag and what a machine too busy
    // for the stream lost, or files and figure do not make the time from the
    // start's click to it; empty when they do.
    QString endMiss(qint64 end, quint64 ringDroppedBy, const DeviceConfigModel &model) const
    {
        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        const qint64 busyLost = droppedBetween(drops, startInstant, end) + qint64(ringDroppedBy - ringBefore);
        const QVector<qint64> instants = fileInstants(decoding, file, end, drops);
        QStringList misses;
        if (quint64(instants.size()) != stopped->written)
            misses << QString("%1 samples in the files, %2 at the stop").arg(instants.size()).arg(stopped->written);
        const qint64 last = instants.isEmpty() ? 0 : instants.last() - end;
        if (instants.isEmpty() || last >= Lag || last < -Lag - busyLost)
            misses << QString("the last sample %1 after the act").arg(last);
        misses << figureMiss(qint64(model.recordingLeftOut()), stopped->written, end - startInstant, Lag);
        misses.removeAll(QString());
        return misses.join("; ");
    }
};

} // namespace
