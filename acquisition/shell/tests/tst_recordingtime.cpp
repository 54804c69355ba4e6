// A recording's time is the amplifier's, from its start to its stop, in the
// real main window on the simulated amplifier at 50 kHz: its files begin with
// the first instant sampled at or after the start even when the program is
// behind the amplifier then, its figure counts by the amplifier's clock
// (which need not run as the computer's), and a note stands at its samples,
// a gap before it notwithstanding. A stop is at its act's moment however
// late the window comes to it: a signal's, an input event's stamp.
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/recording/LabBook.h"
#include "acquisition/shell/ActMoment.h"
#include "acquisition/shell/RecordingTime.h"
#include "common/testsupport/MessageLog.h"
#include "common/writers/LabBookFormat.h"
#include "common/widgets/QuitSignals.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_recording.h"

#include <QRegularExpression>
#include <QDialog>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <csignal>
#include <thread>

namespace {

constexpr double Rate = 50000;
constexpr qint64 TruthPeriod = truth::Period;
// 256 KiB of 100-byte frames of 8 instants: 0.42 s at 50 kHz.
constexpr qint64 BufferBytes = 1 << 18;
const double FillSeconds = double(BufferBytes) / 100 * 8 / Rate;
// What the stream may lag behind the amplifier's clock without any loss.
const qint64 Lag = qint64(RecordingTime::latencyInstants(Rate));

// The instant the simulated amplifier's own clock has reached now.
qint64 amplifierNow(const SimulatedAmplifier &amp)
{
    return amp.instantDue(SimulatedUsbBus::defaultBus().clock().nowNs());
}

// The amplifier's instant at `ms` of the seam's clock, a moment past (its
// rate and clock unchanged since): an act's, as the model read it.
qint64 amplifierAt(const SimulatedAmplifier &amp, qint64 ms)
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
qint64 droppedBetween(const QVector<SimulatedAmplifier::Drop> &drops, qint64 from, qint64 until)
{
    qint64 n = 0;
    for (const SimulatedAmplifier::Drop &d : drops)
        n += qMax<qint64>(0, qMin(d.first + d.count, until) - qMax(d.first, from));
    return n;
}

// The relative time, in ms, of a lab book's first entry whose line goes
// on after its two times as `entry` (a pattern); -1 when none.
qint64 firstEntryMs(const QString &book, const QString &entry)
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
qint64 noteMs(const QString &book, const QString &text)
{
    return firstEntryMs(book, "Written Note, '" + QRegularExpression::escape(text) + "'");
}

// The relative times of a lab book's entries, in ms, in file order, as the
// analysis program reads them (the days of its relative clock counted).
QVector<qint64> entryTimesMs(const QString &book)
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
        const int day = days.next(LabBookFormat::readTime(fields.value(0)), relative);
        out << qint64(day) * LabBookFormat::MsPerDay + relative.msecsSinceStartOfDay();
    }
    return out;
}

// The relative time, in ms, of the first gap entry of a lab book; -1 when none.
qint64 gapEntryMs(const QString &book)
{
    return firstEntryMs(book, "Written Note, '(At least )?\\d+ samples");
}

// The sample of the tag whose comment begins with `text`, in the recording's
// first ABF file; -1 when none.
qint64 tagSample(const QString &folder, const QString &text, qint64 channelsInFile)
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
    qint64 instants = 0;
    bool atLeast = false;
    QString text;
};
QVector<GapEntry> gapEntries(const QString &book)
{
    const QRegularExpression line("^[0-9:.]+, ([0-9:.]+), Written Note, '((At least )?(\\d+) samples \\([^)]*\\) are "
                                  "missing before this point: [^']*)'");
    QVector<GapEntry> out;
    for (const QString &l : book.split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        GapEntry e;
        e.ms = QTime::fromString(m.captured(1), "hh:mm:ss.zzz").msecsSinceStartOfDay();
        e.instants = m.captured(4).toLongLong();
        e.atLeast = !m.captured(3).isEmpty();
        e.text = m.captured(2);
        out << e;
    }
    return out;
}

// Why the recording's entries do not say what its figure says, or one
// stands past its files' end; empty when they do and none does.
QString entriesMiss(const QString &book, qint64 figure, quint64 written, double rate, qint64 tolerance)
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
void rawFloatAndAbf()
{
    QTest::addColumn<int>("format");
    QTest::newRow("raw float") << int(DataWriterFactory::Dat);
    QTest::newRow("ABF") << int(DataWriterFactory::Abf);
}

// Connected to the amplifier at 50 kHz, the device knowing its clock.
bool connectAt50k(MainWindow &w)
{
    return session::connectTo(w, Amplifier) && chooseRate(w, "50 kHz", Rate);
}

// The stop's click: the amplifier's instant just before it, and what the
// files held when the model said the recording stopped.
struct Stopped {
    qint64 instant = 0;
    quint64 written = 0;
};
Stopped clickStop(MainWindow &w, const SimulatedAmplifier &amp)
{
    Stopped s;
    s.instant = amplifierNow(amp);
    s.written = clickStopWritten(w);
    return s;
}

// Why files and figure do not make the recording's time within `tolerance`
// (all in instants); empty when they do.
QString figureMiss(qint64 leftOut, quint64 written, qint64 recording, qint64 tolerance)
{
    if (qAbs(leftOut + qint64(written) - recording) <= tolerance)
        return QString();
    return QString("said %1 + written %2 vs the recording's %3").arg(leftOut).arg(written).arg(recording);
}

// The instants of a raw recording's samples by the amplifier's own count,
// the last one near stopInstant.
QVector<qint64> fileInstants(const ProtocolRecord &decoding, const QString &file, qint64 stopInstant,
                             const QVector<SimulatedAmplifier::Drop> &drops)
{
    return truth::amplifierInstants(truth::recordedInstants(file, Channels, decoding), stopInstant, drops);
}
QVector<qint64> fileInstants(const MainWindow &w, const QString &file, qint64 stopInstant,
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
QString filesMiss(const MainWindow &w, const QString &file, quint64 written, qint64 start, qint64 stop,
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
qint64 headerStartMs(const QString &glv)
{
    const QDateTime start = headerStart(glv);
    return start.isValid() ? start.toMSecsSinceEpoch() : -1;
}

// The start time each ABF file of the folder carries, in ms since the epoch.
QVector<qint64> abfStartMs(const QString &folder)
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
    enum Hold { Nowhere, NextRead, LookWithClock };
    PassHeldDevice(const QString &serial, Config *config, EEProm *memory) : FtdiDevice(serial, config, memory)
    {
        gate.close();
    }
    void holdAt(Hold at) { hold = at; }
    // The device's thread waits at the place asked.
    bool waitHeld() { return QTest::qWaitFor([this] { return gate.entered.tryAcquire(); }, 30000); }
    void goOn() { gate.open.release(); }
    WorkerGate gate;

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

class TestRecordingTime : public QObject
{
    Q_OBJECT

    session::Folder folder;
    QTemporaryDir recordings;

private slots:
    void initTestCase()
    {
        folder.setUp();
        QVERIFY(recordings.isValid());
    }
    void cleanupTestCase() { folder.tearDown(); }
    void init() { QThreadPool::globalInstance()->setMaxThreadCount(100); }

    // The program is behind the amplifier at the click: its reads are held
    // until the amplifier's buffer has dropped for a second, then come back
    // half a second after the start. What the buffer held was sampled before
    // the start: none of it is the recording's, and what was dropped before
    // the start is not counted. (ABF: its files' start time is the header's.)
    void behindAtTheStart_data()
    {
        rawFloatAndAbf();
    }
    void behindAtTheStart()
    {
        QFETCH(int, format);
        const QString name = format == DataWriterFactory::Abf ? "behind_abf" : "behind";
        storeRecordingSettings(recordings.path() + "/", name, format);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();

        const int dropsBefore = amp.drops().size();
        amp.holdReads(true);
        QTRY_COMPARE(amp.readsWaiting(), 1);
        QTest::qWait(int((FillSeconds + 1.0) * 1000));
        const qint64 startInstant = amplifierNow(amp);
        const qint64 clickMs = QDateTime::currentMSecsSinceEpoch();
        const quint64 ringBefore = ringDropped(w);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        // A note while the amplifier still drops what it samples: its
        // samples lie in the gap the files begin after.
        QTest::qWait(300);
        writeNote(w, "just after the start");
        QTest::qWait(200);
        const qint64 resumeInstant = amplifierNow(amp);
        amp.holdReads(false);
        // A second of the recording in its files, however long a busy machine takes.
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(Rate), 60000);
        QTest::qWait(500);
        const auto [stopInstant, written] = clickStop(w, amp);
        QVERIFY(!model->isRecording());

        const QString book = session::readAll(path + name + "_lab_book.txt");
        // The recording's lab book says what is missing before the files' first sample, at their start.
        const QRegularExpression atStart("\n[0-9:.]+, 00:00:00.000, Written Note, '(\\d+) samples \\([^)]*\\) are missing before this point: the amplifier's buffer overflowed");
        const QRegularExpressionMatch entry = atStart.match(book);
        QVERIFY2(entry.hasMatch(), qPrintable(book));
        // So does the note made in that gap.
        const qint64 noteAt = noteMs(book, "just after the start");
        QVERIFY2(noteAt >= 0 && noteAt <= 20, qPrintable(QString("the note at %1 ms").arg(noteAt)));
        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        qint64 first = entry.captured(1).toLongLong();
        if (format == DataWriterFactory::Dat) {
            const QVector<qint64> instants =
                truth::recordedInstants(path + name + "_000.dat", Channels, w.getConnection()->config->getActiveProtocol());
            QVERIFY(!instants.isEmpty());
            QCOMPARE(quint64(instants.size()), written);
            // The files begin at the first instant sampled after the start: the
            // reads came back half a second after it, the buffer dropping till then.
            first = truth::amplifierInstants(instants, stopInstant, drops).first() - startInstant;
            QVERIFY2(first >= 0, qPrintable(QString("first sample %1 after the start").arg(first)));
            // And not later: what lies before it the amplifier dropped, or the
            // ring of a machine too busy for the stream.
            const qint64 ringLost = qint64(ringDropped(w) - ringBefore);
            const qint64 notDropped = first - droppedBetween(drops, startInstant, startInstant + first);
            QVERIFY2(notDropped <= Lag + ringLost,
                     qPrintable(QString("first sample %1 after the start, %2 before it not dropped by the amplifier (the ring dropped %3)")
                                    .arg(first)
                                    .arg(notDropped)
                                    .arg(ringLost)));
            // At least what the amplifier dropped from the start until the reads
            // came back comes before it (a busy machine may drop more on the way,
            // the amplifier's buffer or the ring, later too).
            const qint64 lostWhileHeld = droppedBetween(drops, startInstant, resumeInstant);
            QVERIFY2(first >= lostWhileHeld - Lag,
                     qPrintable(QString("dropped while held after the start %1, first sample %2 after it").arg(lostWhileHeld).arg(first)));
            QVERIFY(qAbs(entry.captured(1).toLongLong() - first) <= Lag);
        }
        // The header's start time is the first sample's (and an ABF file's).
        const qint64 headerMs = headerStartMs(path + name + ".glv");
        const qint64 firstSampleMs = clickMs + first * 1000 / qint64(Rate);
        // (As well as the device's look at the amplifier's clock tells it: a
        // busy machine's looks are wider.)
        QVERIFY2(qAbs(headerMs - firstSampleMs) <= 100,
                 qPrintable(QString("header %1 ms after the click, first sample %2 ms").arg(headerMs - clickMs).arg(firstSampleMs - clickMs)));
        if (format == DataWriterFactory::Abf) {
            QTRY_VERIFY(!abfStartMs(path).isEmpty() && AbfFolder(path).readable);
            for (qint64 ms : abfStartMs(path))
                QCOMPARE(ms, headerMs);
        }

        // Files and figure make the recording's time, within the stream's lag.
        const qint64 leftOut = qint64(model->recordingLeftOut());
        const qint64 recordingTime = stopInstant - startInstant;
        QVERIFY2(qAbs(leftOut + qint64(written) - recordingTime) <= qint64(0.05 * Rate),
                 qPrintable(QString("said %1 + written %2 vs the recording's %3 (lost after the start %4)")
                                .arg(leftOut)
                                .arg(written)
                                .arg(recordingTime)
                                .arg(droppedBetween(drops, startInstant, stopInstant))));
        QVERIFY(!model->recordingLeftOutAtLeast());
        QTRY_COMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, MissingTitle);
        session::disconnect(w);
    }

    // A recording started after the stream lost samples earlier in the
    // connection (the amplifier's buffer dropped for a second): the device
    // counts them in its instants, so the files begin at the start's click,
    // end at the stop's, and nothing is said missing.
    void aStartAfterAnEarlierLoss()
    {
        storeRecordingSettings(recordings.path() + "/", "afterloss", DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(connectAt50k(w));
        const int dropsBefore = amp.drops().size();
        amp.holdReads(true);
        QTRY_COMPARE(amp.readsWaiting(), 1);
        QTest::qWait(int((FillSeconds + 1.0) * 1000));
        amp.holdReads(false);
        QTRY_VERIFY(amp.drops().size() > dropsBefore);
        QTest::qWait(1500);
        DeviceConfigModel *model = w.getModel();
        const int dropsAtStart = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        const qint64 startInstant = amplifierNow(amp);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(2 * Rate), 60000);
        const auto [stopInstant, written] = clickStop(w, amp);
        QVERIFY(!model->isRecording());
        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        const qint64 busyLost = droppedBetween(drops, startInstant, stopInstant) + qint64(ringDropped(w) - ringBefore);
        const QString filesWrong = filesMiss(w, path + "afterloss_000.dat", written, startInstant, stopInstant, drops, Lag, busyLost);
        QVERIFY2(filesWrong.isEmpty(), qPrintable(filesWrong));
        const qint64 leftOut = qint64(model->recordingLeftOut());
        const QString miss = figureMiss(leftOut, written, stopInstant - startInstant, Lag);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        if (busyLost == 0 && amp.drops().size() == dropsAtStart)
            QCOMPARE(leftOut, 0);
        session::disconnect(w);
    }

    // The packet manager is held in its list lock for a second at each act
    // (another consumer does not let go of the block it is offered): the
    // start and the stop take their acts all the same, while it is held.
    // The files begin with the first instant sampled at or after the
    // start's act and end with the last before the stop's; files and
    // figure make the time between the acts; the header (and an ABF file)
    // names the first sample's time.
    void actsWhileTheManagerIsHeld_data()
    {
        rawFloatAndAbf();
    }
    void actsWhileTheManagerIsHeld()
    {
        QFETCH(int, format);
        const QString name = format == DataWriterFactory::Abf ? "held_abf" : "held_dat";
        storeRecordingSettings(recordings.path() + "/", name, format);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        amp.setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        ManagerHeld held(model->getManager());
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);

        // Held until a second after the start's click (a start that waits
        // for the manager: five seconds).
        QVERIFY(held.hold(5000));
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        const DeviceConfigModel::Act startAct = model->startedAt();
        const qint64 startInstant = amplifierAt(amp, startAct.ms);
        QTest::qWait(1000);
        held.open();
        QVERIFY2(startAct.ms < held.openedAtMs(), qPrintable(QString("the start's act %1 ms after the manager was let go")
                                                                 .arg(startAct.ms - held.openedAtMs())));
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(Rate), 60000);
        QTest::qWait(1000);

        // And a second into the stop, whose wait answers events.
        QVERIFY(held.hold(1000));
        const quint64 written = clickStopWritten(w);
        QVERIFY(!model->isRecording());
        QVERIFY(written > 0);
        const qint64 stopMs = model->stoppedAt().ms;
        const qint64 stopInstant = amplifierAt(amp, stopMs);
        held.open();
        QVERIFY2(stopMs < held.openedAtMs(), qPrintable(QString("the stop's act %1 ms after the manager was let go")
                                                            .arg(stopMs - held.openedAtMs())));
        const qint64 busyLost = droppedBetween(amp.drops().mid(dropsBefore), startInstant, stopInstant)
                                + (w.getConnection() ? qint64(ringDropped(w) - ringBefore) : 0);

        qint64 first = 0;
        if (format == DataWriterFactory::Dat) {
            const QString filesWrong = filesMiss(w, path + name + "_000.dat", written, startInstant, stopInstant,
                                                 amp.drops().mid(dropsBefore), Lag, busyLost, &first);
            QVERIFY2(filesWrong.isEmpty(), qPrintable(filesWrong));
        }
        // Files and figure make the time between the acts.
        const QString miss = figureMiss(qint64(model->recordingLeftOut()), written, stopInstant - startInstant, Lag);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        // The header names the first sample's time.
        const qint64 headerMs = headerStartMs(path + name + ".glv");
        const qint64 firstSampleMs = startAct.wallMs + first * 1000 / qint64(Rate);
        QVERIFY2(qAbs(headerMs - firstSampleMs) <= 100,
                 qPrintable(QString("header %1 ms after the act, first sample %2 ms")
                                .arg(headerMs - startAct.wallMs)
                                .arg(firstSampleMs - startAct.wallMs)));
        if (format == DataWriterFactory::Abf) {
            // Its files are closed a moment after the stop.
            QTRY_VERIFY(!abfStartMs(path).isEmpty());
            QTRY_VERIFY(AbfFolder(path).readable);
            for (qint64 ms : abfStartMs(path))
                QCOMPARE(ms, headerMs);
        }
        held.letGo();
        session::disconnect(w);
    }

    // The amplifier's clock runs 1 % off the computer's and nothing is lost:
    // nothing is said. With the reads held at the stop, what they held is.
    void amplifierClockOffTheComputers_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("holdAtTheStop");
        QTest::newRow("1 % slower") << 0.99 << false;
        QTest::newRow("1 % faster") << 1.01 << false;
        QTest::newRow("1 % slower, reads held at the stop") << 0.99 << true;
        QTest::newRow("1 % faster, reads held at the stop") << 1.01 << true;
    }
    void amplifierClockOffTheComputers()
    {
        QFETCH(double, factor);
        QFETCH(bool, holdAtTheStop);
        storeRecordingSettings(recordings.path() + "/", holdAtTheStop ? "drift_held" : "drift", DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        // Room for what the stop holds.
        amp.setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        MessageLog log;
        QVERIFY(connectAt50k(w));
        // The amplifier's crystal, not the computer's clock.
        amp.setClockPpm((factor - 1) * 1e6);
        QTest::qWait(1500);
        DeviceConfigModel *model = w.getModel();
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        const qint64 startInstant = amplifierNow(amp);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        QTest::qWait(10000);
        qint64 held = 0;
        qint64 heldFrom = amplifierNow(amp);
        if (holdAtTheStop) {
            amp.holdReads(true);
            QTRY_COMPARE(amp.readsWaiting(), 1);
            heldFrom = amplifierNow(amp);
            QTest::qWait(1000);
            held = amplifierNow(amp) - heldFrom;
        }
        const auto [stopInstant, written] = clickStop(w, amp);
        amp.holdReads(false);
        QVERIFY(!model->isRecording());
        // Files and figure make the recording's time by the amplifier's clock,
        // give or take the stream's lag and the drift over a hold, which the
        // device can only take from the computer's clock.
        const qint64 figure = qint64(model->recordingLeftOut());
        const qint64 recording = stopInstant - startInstant;
        QVERIFY2(qAbs(figure + qint64(written) - recording) <= Lag + qint64(0.04 * Rate),
                 qPrintable(QString("said %1 + written %2 vs the recording's %3").arg(figure).arg(written).arg(recording)));
        // Nothing lost but what a machine too busy for the stream drops (at
        // the amplifier's buffer before the hold, at the ring) or has not
        // read yet at the stop.
        const qint64 ringLost = qint64(ringDropped(w) - ringBefore);
        const qint64 busyLost = droppedBetween(amp.drops().mid(dropsBefore), startInstant, heldFrom);
        const bool keptUp = ringLost == 0 && busyLost == 0 && qint64(written) + Lag >= recording - held;
        if (!holdAtTheStop && keptUp) {
            QCOMPARE(figure, 0);
            QTest::qWait(300);
            QCOMPARE(seam.shown.size(), 0);
        } else if (holdAtTheStop) {
            // What the held reads kept in the amplifier's buffer is none of the files'.
            QVERIFY2(figure >= held - Lag, qPrintable(QString("said %1, held about %2").arg(figure).arg(held)));
            if (keptUp)
                QVERIFY2(qAbs(figure - held) <= Lag + qint64(0.04 * Rate),
                         qPrintable(QString("said %1, held about %2").arg(figure).arg(held)));
            QTRY_COMPARE(seam.shown.size(), 1);
        }
        QVERIFY(written > 0);
        session::disconnect(w);
    }

    // A start before the device's first look at the amplifier's clock (an
    // outage took its reference; the device reads again but has not taken
    // it yet), the amplifier's clock 5 % off the computer's. The device is
    // behind at the act: what the amplifier sampled for seconds before it
    // is put after it. Its first reading of the clock is a wide one (a look
    // at the queue held for seconds), which places the act a second or more
    // late and comes while the device has not reached the act yet; later
    // readings place it well. The files begin with the first instant
    // sampled at or after the start's act and end with the last before the
    // stop's; files and figure make the recording's time by the
    // amplifier's own count, and nothing is said missing when nothing was
    // lost.
    void aStartBeforeTheDevicesFirstLook_data()
    {
        QTest::addColumn<double>("ppm");
        QTest::newRow("5 % slow") << -50000.0;
        QTest::newRow("5 % fast") << 50000.0;
    }
    void aStartBeforeTheDevicesFirstLook()
    {
        QFETCH(double, ppm);
        storeRecordingSettings(recordings.path() + "/", "firstlook", DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        amp.setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        amp.setClockPpm(ppm);
        // Plugged in again however the test ends: the tests after it use it.
        struct Replug {
            std::shared_ptr<SimulatedAmplifier> amplifier;
            bool out = false;
            ~Replug()
            {
                if (out)
                    SimulatedUsbBus::defaultBus().plug(amplifier);
            }
        } replug{setup.amp};
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        seam.answerDialog(QDialog::Rejected); // the link-loss dialog: the link comes back
        QVERIFY(session::select(w, Amplifier));
        DeviceConfigModel *model = w.getModel();
        const Device *detected = model->getSelectedDevice();
        auto *device = new PassHeldDevice(detected->getName(), detected->getConfig(), detected->getEEProm());
        model->replaceDevice(model->getSelectedDeviceIndex(), device);
        // However the test ends, the device's passes and reads go on before the window goes.
        const struct GoOn {
            PassHeldDevice *device;
            SimulatedAmplifier &amp;
            ~GoOn()
            {
                device->gate.openWide();
                amp.holdReads(false);
            }
        } goOn{device, amp};
        session::connectButton(w)->click();
        QVERIFY(w.getConnection() && w.getConnection()->device == device);
        QTRY_VERIFY_WITH_TIMEOUT(knowsTheClock(w), 30000);
        const double rate = model->getFrequency();
        QVERIFY(rate > 0);
        const qint64 lag = qint64(RecordingTime::latencyInstants(rate));
        replug.out = SimulatedUsbBus::defaultBus().unplug(Amplifier);
        QVERIFY(replug.out);
        QTRY_VERIFY_WITH_TIMEOUT(!knowsTheClock(w), 30000);

        // The first pass after the link is back (the one that ends the
        // outage) is held after its read, while the reads are held from the
        // next look on: that look, the device's first, lasts two seconds.
        device->holdAt(PassHeldDevice::NextRead);
        SimulatedUsbBus::defaultBus().plug(replug.amplifier);
        replug.out = false;
        QVERIFY(device->waitHeld());
        amp.holdReads(true);
        device->goOn();
        QTRY_COMPARE_WITH_TIMEOUT(amp.readsWaiting(), 1, 30000);
        const qint64 lookFrom = amplifierNow(amp);
        QTRY_VERIFY_WITH_TIMEOUT(amplifierNow(amp) - lookFrom > qint64(2 * rate), 60000);
        // That pass is held after its read for a second, so that the next
        // one reads far enough beyond its look to take it as a reading.
        device->holdAt(PassHeldDevice::NextRead);
        amp.holdReads(false);
        QVERIFY(device->waitHeld());
        const qint64 readAt = amplifierNow(amp);
        QTRY_VERIFY_WITH_TIMEOUT(amplifierNow(amp) - readAt > qint64(rate), 60000);
        // And the next pass after its read: a second later, the start's
        // click, beyond what that pass read. The device has no reading then.
        device->holdAt(PassHeldDevice::NextRead);
        device->goOn();
        QVERIFY(device->waitHeld());
        const qint64 lastReadAt = amplifierNow(amp);
        QTRY_VERIFY_WITH_TIMEOUT(amplifierNow(amp) - lastReadAt > qint64(rate), 60000);
        QVERIFY(!knowsTheClock(w));
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        const qint64 startInstant = amplifierAt(amp, model->startedAt().ms);
        // A second later the pass goes on and takes the wide look as the
        // device's first reading (the stream it has decoded still before
        // the act); the next one, which reads a second beyond the act, waits
        // before its read, while the recording has only that reading.
        QTRY_VERIFY_WITH_TIMEOUT(amplifierNow(amp) - startInstant > qint64(rate), 60000);
        device->holdAt(PassHeldDevice::LookWithClock);
        device->goOn();
        QVERIFY(device->waitHeld());
        QTest::qWait(500);
        device->gate.openWide();
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(2 * rate), 60000);
        const quint64 written = clickStopWritten(w);
        QVERIFY(!model->isRecording());
        const qint64 stopInstant = amplifierAt(amp, model->stoppedAt().ms);

        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        const qint64 busyLost = droppedBetween(drops, startInstant, stopInstant) + qint64(ringDropped(w) - ringBefore);
        const QString filesWrong = filesMiss(w, path + "firstlook_000.dat", written, startInstant, stopInstant, drops, lag, busyLost);
        QVERIFY2(filesWrong.isEmpty(), qPrintable(filesWrong));
        const qint64 figure = qint64(model->recordingLeftOut());
        const QString miss = figureMiss(figure, written, stopInstant - startInstant, lag);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        // Nothing lost but what a machine too busy for the stream drops.
        if (busyLost == 0 && amp.drops().size() == dropsBefore) {
            QVERIFY2(figure == 0, qPrintable(figureMiss(figure, written, stopInstant - startInstant, 0)));
            QTest::qWait(300);
            QCOMPARE(seam.shown.size(), 0);
        }
        session::disconnect(w);
    }

    // A gap of about three seconds, then a note written 1.5 s after the reads
    // came back: it stands at its samples in the lab book, and its ABF tag too.
    void aNoteAfterAGap_data()
    {
        rawFloatAndAbf();
    }
    void aNoteAfterAGap()
    {
        QFETCH(int, format);
        const QString name = format == DataWriterFactory::Abf ? "note_abf" : "note_dat";
        storeRecordingSettings(recordings.path() + "/", name, format);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();

        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        const qint64 startInstant = amplifierNow(amp);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTest::qWait(700);
        amp.holdReads(true);
        QTRY_COMPARE(amp.readsWaiting(), 1);
        QTest::qWait(int((FillSeconds + 3.2) * 1000));
        amp.holdReads(false);
        QTest::qWait(1500);
        const qint64 noteInstant = amplifierNow(amp);
        const qint64 ringLost = qint64(ringDropped(w) - ringBefore);
        writeNote(w, "after the gap");
        QTest::qWait(1500);
        const quint64 written = clickStop(w, amp).written;
        QVERIFY(!model->isRecording());

        // Its samples: what the amplifier sampled up to the note, less what it dropped.
        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        const qint64 lost = droppedBetween(drops, startInstant, noteInstant);
        QVERIFY2(lost > qint64(3 * Rate), qPrintable(QString::number(lost)));
        const qint64 expectedMs = (noteInstant - startInstant - lost - ringLost) * 1000 / qint64(Rate);
        const QString book = session::readAll(path + name + "_lab_book.txt");
        const qint64 ms = noteMs(book, "after the gap");
        QVERIFY2(ms >= 0, qPrintable(book));
        // A machine too busy for the stream is behind the amplifier by up to
        // its buffer: what the amplifier dropped in that stretch before the
        // note the program has not read of yet.
        const qint64 unread = droppedBetween(drops, noteInstant - qint64(FillSeconds * Rate) - Lag, noteInstant);
        QVERIFY2(ms >= expectedMs - 50 && ms <= expectedMs + unread * 1000 / qint64(Rate) + 50,
                 qPrintable(QString("the note at %1 ms, its samples at %2 ms (%3 dropped shortly before it)")
                                .arg(ms)
                                .arg(expectedMs)
                                .arg(unread)));
        if (format == DataWriterFactory::Abf) {
            // Its files are closed a moment after the stop.
            QTRY_VERIFY(AbfFolder(path).tags > 0);
            const AbfFolder abf(path);
            QVERIFY(abf.readable && !abf.entries.isEmpty() && written > 0);
            const qint64 channelsInFile = abf.entries.first() / qint64(written);
            const qint64 sample = tagSample(path, "after the gap", channelsInFile);
            QVERIFY(sample >= 0);
            QVERIFY2(qAbs(sample * 1000 / qint64(Rate) - ms) <= 2,
                     qPrintable(QString("the tag at %1 ms, the note at %2 ms").arg(sample * 1000 / qint64(Rate)).arg(ms)));
        }
        session::disconnect(w);
    }

    // A note written while the amplifier drops what it samples and the
    // device has not found that gap yet (its reads are held): it stands at
    // the gap's place, as the gap's entry does, in the recording's lab book
    // and its ABF tag (the session lab book has it at once), and every
    // entry reads at its time as the analysis program reads the lab book.
    void aNoteInAGapNotFoundYet_data()
    {
        rawFloatAndAbf();
    }
    void aNoteInAGapNotFoundYet()
    {
        QFETCH(int, format);
        const QString name = format == DataWriterFactory::Abf ? "ingap_abf" : "ingap_dat";
        storeRecordingSettings(recordings.path() + "/", name, format);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        const int dropsBefore = amp.drops().size();
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTest::qWait(1000);
        amp.holdReads(true);
        QTRY_COMPARE(amp.readsWaiting(), 1);
        // The buffer has dropped for a second: the note's instant lies in the gap.
        QTest::qWait(int((FillSeconds + 1.0) * 1000));
        const qint64 noteInstant = amplifierNow(amp);
        writeNote(w, "in the gap");
        QVERIFY(session::readAll(w.getConnection()->labBook->sessionPath()).contains("'in the gap'"));
        QTest::qWait(1000);
        amp.holdReads(false);
        QTest::qWait(1500);
        writeNote(w, "after the gap");
        QTest::qWait(1500);
        const auto [stopInstant, written] = clickStop(w, amp);
        QVERIFY(!model->isRecording());

        const QString book = session::readAll(path + name + "_lab_book.txt");
        const qint64 noteAt = noteMs(book, "in the gap");
        const qint64 gapAt = gapEntryMs(book);
        QVERIFY2(noteAt >= 0 && gapAt >= 0, qPrintable(book));
        // A busy machine may lose a little more around it (at the ring, or
        // the buffer again): the gap's entry gathers what lies within a second.
        QVERIFY2(qAbs(noteAt - gapAt) <= 20 || (noteAt <= gapAt && gapAt - noteAt < 1000),
                 qPrintable(QString("the note at %1 ms, the gap's entry at %2 ms\n%3").arg(noteAt).arg(gapAt).arg(book)));
        if (format == DataWriterFactory::Dat) {
            // By the amplifier's own count: the files' first sample after the note's instant.
            const QVector<qint64> instants =
                fileInstants(w, path + name + "_000.dat", stopInstant, amp.drops().mid(dropsBefore));
            QCOMPARE(quint64(instants.size()), written);
            const qint64 place = std::lower_bound(instants.begin(), instants.end(), noteInstant) - instants.begin();
            QVERIFY2(qAbs(noteAt - place * 1000 / qint64(Rate)) <= 20,
                     qPrintable(QString("the note at %1 ms, its place at %2 ms").arg(noteAt).arg(place * 1000 / qint64(Rate))));
        } else {
            QTRY_VERIFY(AbfFolder(path).tags > 0);
            const AbfFolder abf(path);
            QVERIFY(abf.readable && !abf.entries.isEmpty() && written > 0);
            const qint64 sample = tagSample(path, "in the gap", abf.entries.first() / qint64(written));
            QVERIFY(sample >= 0);
            QVERIFY2(qAbs(sample * 1000 / qint64(Rate) - noteAt) <= 2,
                     qPrintable(QString("the tag at %1 ms, the note at %2 ms").arg(sample * 1000 / qint64(Rate)).arg(noteAt)));
        }
        // Every entry within the files, as the analysis program reads them.
        const qint64 filesMs = qint64(written) * 1000 / qint64(Rate);
        for (qint64 ms : entryTimesMs(book))
            QVERIFY2(ms >= 0 && ms <= filesMs, qPrintable(QString("an entry at %1 ms of %2 ms\n%3").arg(ms).arg(filesMs).arg(book)));
        session::disconnect(w);
    }

    // Another consumer holds the stream back until the packet ring drops
    // blocks, in the middle of the recording: the files lack them there, and
    // the recording's lab book and the run log say it where they lie. (The
    // ring then hands the writer 20 s of samples at once, which the text
    // writer cannot always take on a busy machine: the binary formats only.)
    void ringDropInsideTheFiles_data()
    {
        rawFloatAndAbf();
    }
    void ringDropInsideTheFiles()
    {
        QFETCH(int, format);
        const QString name = QString("ring_%1").arg(format);
        storeRecordingSettings(recordings.path() + "/", name, format);
        const std::shared_ptr<SimulatedAmplifier> amp = session::amplifier(Amplifier);
        QVERIFY(amp);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        MessageLog log;
        QVERIFY(connectAt50k(w));
        DeviceConfigModel *model = w.getModel();
        const int dropsBefore = amp->drops().size();
        const qint64 startInstant = amplifierNow(*amp);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTest::qWait(1200);
        const BufferManager<DataPacket> &ring = w.getConnection()->device->getBuffer();
        const quint64 droppedBefore = ring.droppedCount();
        {
            StreamHeldBack held(model->getManager());
            QTRY_VERIFY_WITH_TIMEOUT(ring.droppedCount() > droppedBefore + 2000, 30000);
            QTest::qWait(200);
        }
        // The files hold more than a second beyond the drop (the ring may
        // drop a block more while the manager catches up).
        QTest::qWait(2500);
        const quint64 dropped = ring.droppedCount() - droppedBefore;
        const auto [stopInstant, written] = clickStop(w, *amp);
        QVERIFY(!model->isRecording());
        // What a machine too busy for the stream lets the amplifier's buffer drop.
        const qint64 busyLost = droppedBetween(amp->drops().mid(dropsBefore), startInstant, stopInstant);

        const QString book = session::readAll(path + name + "_lab_book.txt");
        const QRegularExpression entry("^[0-9:.]+, [0-9:.]+, Written Note, '(\\d+) samples \\([^)]*\\) are missing "
                                       "before this point: ([^']*)'$");
        qint64 said = 0;
        int entries = 0;
        int ringEntries = 0;
        for (const QString &l : book.split('\n')) {
            const QRegularExpressionMatch m = entry.match(l);
            if (m.hasMatch()) {
                said += m.captured(1).toLongLong();
                ++entries;
                ringEntries += m.captured(2).contains("the program could not keep up with the data stream");
            }
        }
        QVERIFY2(ringEntries >= 1, qPrintable(book));
        if (busyLost == 0)
            QCOMPARE(quint64(said), dropped);
        else
            QVERIFY2(said >= qint64(dropped) && said <= qint64(dropped) + busyLost, qPrintable(book));
        QCOMPARE(log.texts(QtWarningMsg).filter("are missing before this point").size(), entries);
        QCOMPARE(log.texts(QtWarningMsg).filter("could not keep up with the data stream (at").size(), ringEntries);
        // The figure: those, and what a machine that busy had not read yet at
        // the stop; files and figure make the time between the clicks (the
        // manager busy offering the held stream's blocks notwithstanding).
        const qint64 figure = qint64(model->recordingLeftOut());
        QVERIFY2(figure >= qint64(dropped) + busyLost,
                 qPrintable(QString("said %1, dropped %2 + %3").arg(figure).arg(dropped).arg(busyLost)));
        const QString miss = figureMiss(figure, written, stopInstant - startInstant, Lag);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        // A machine that kept up: the figure is the drops, to the sample, and
        // what was on its way at the stop.
        // (The ring may drop a block more until the stop.)
        const qint64 droppedAtStop = qint64(ring.droppedCount() - droppedBefore);
        if (qint64(written + dropped) + busyLost + Lag >= stopInstant - startInstant)
            QVERIFY2(figure - droppedAtStop - busyLost <= Lag,
                     qPrintable(QString("said %1, dropped %2 + %3").arg(figure).arg(droppedAtStop).arg(busyLost)));
        QTRY_COMPARE(seam.shown.size(), 1);
        session::disconnect(w);
    }

    // The link goes a second into the recording and is still down when the
    // recording ends 1.2 s later: by the stop's click, the link-loss
    // dialog's "Disconnect", or the window's close. The amplifier samples
    // on: the files end where the link went, and what they lack of the time
    // up to the act is in the figure, the box (the run log when the program
    // ends) and the lab book (at the files' end, "the USB link was lost"),
    // the entries adding up to the figure, none past the files' end.
    void endedWhileTheLinkIsDown_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("format");
        for (const char *way : {"stop", "disconnect", "close"}) {
            QTest::newRow(qPrintable(QString("%1, raw float").arg(way))) << way << int(DataWriterFactory::Dat);
            QTest::newRow(qPrintable(QString("%1, CSV").arg(way))) << way << int(DataWriterFactory::Csv);
            QTest::newRow(qPrintable(QString("%1, ABF").arg(way))) << way << int(DataWriterFactory::Abf);
        }
    }
    void endedWhileTheLinkIsDown()
    {
        QFETCH(QString, way);
        QFETCH(int, format);
        const QString name = QString("down_%1_%2").arg(way).arg(format);
        storeRecordingSettings(recordings.path() + "/", name, format);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        amp.setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        // Plugged in again however the test ends: the tests after it use it.
        struct Replug {
            std::shared_ptr<SimulatedAmplifier> amplifier;
            bool out = false;
            ~Replug()
            {
                if (out)
                    SimulatedUsbBus::defaultBus().plug(amplifier);
            }
        } replug{setup.amp};
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        MessageLog log;
        qint64 stopInstant = 0;
        if (way == "disconnect") {
            // The link-loss dialog stands 1.2 s, then its "Disconnect" is clicked.
            seam.answerDialog(QDialog::Accepted, [&](QDialog *) {
                QTest::qWait(1200);
                stopInstant = amplifierNow(amp);
            });
        } else {
            seam.answerDialog(QDialog::Rejected);
        }
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        const ProtocolRecord decoding = w.getConnection()->config->getActiveProtocol();
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        const qint64 startInstant = amplifierNow(amp);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        quint64 written = 0;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] { written = writer->getWrittenSamples(); });
        QTest::qWait(1000);
        const qint64 unplugInstant = amplifierNow(amp);
        replug.out = SimulatedUsbBus::defaultBus().unplug(Amplifier);
        QVERIFY(replug.out);
        if (way == "disconnect") {
            QTRY_VERIFY_WITH_TIMEOUT(!model->isRecording() && stopInstant > 0, 30000);
        } else {
            QTest::qWait(1200);
            stopInstant = amplifierNow(amp);
            if (way == "stop")
                w.onSaveRequest(DcvQuickSave);
            else
                w.close();
        }
        QVERIFY(!model->isRecording());
        QVERIFY(written > 0);
        const qint64 busyLost = droppedBetween(amp.drops().mid(dropsBefore), startInstant, stopInstant)
                                + (w.getConnection() ? qint64(ringDropped(w) - ringBefore) : 0);

        // Files and figure make the time between the acts.
        const qint64 figure = qint64(model->recordingLeftOut());
        const QString miss = figureMiss(figure, written, stopInstant - startInstant, Lag);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        // The files lack at least what was sampled since the link went.
        QVERIFY2(figure >= stopInstant - unplugInstant - Lag,
                 qPrintable(QString("said %1, the link away for %2").arg(figure).arg(stopInstant - unplugInstant)));
        if (way == "close") {
            QVERIFY(!log.texts(QtWarningMsg).filter("made during the recording were left out").isEmpty());
        } else {
            QTRY_VERIFY(!seam.shown.isEmpty());
            QCOMPARE(seam.shown.last().title, MissingTitle);
        }
        if (format == DataWriterFactory::Dat) {
            // Nothing in them sampled after the link went.
            const QVector<qint64> instants = truth::amplifierInstants(
                truth::recordedInstants(path + name + "_000.dat", Channels, decoding), unplugInstant,
                amp.drops().mid(dropsBefore));
            QCOMPARE(quint64(instants.size()), written);
            QVERIFY2(instants.last() < unplugInstant + Lag,
                     qPrintable(QString("the last sample %1 after the link went").arg(instants.last() - unplugInstant)));
        }
        // The lab book says where: at the files' end, the link lost; every
        // entry within the files, together what the figure says.
        const QString book = session::readAll(path + name + "_lab_book.txt");
        const QVector<GapEntry> entries = gapEntries(book);
        QVERIFY2(!entries.isEmpty() && entries.last().text.contains("the USB link was lost"), qPrintable(book));
        QVERIFY2(qAbs(entries.last().ms - qint64(written) * 1000 / qint64(Rate)) <= 1, qPrintable(book));
        const QString said = entriesMiss(book, figure, written, Rate, busyLost > 0 ? busyLost : 1);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        if (w.getConnection())
            session::disconnect(w);
    }

    // A start made during an outage long enough to fill the amplifier's
    // buffer (unplugged before the click, plugged back after it): what the
    // amplifier still held at the reopen was sampled before the click, and
    // none of it is the recording's. The files begin with the first sample
    // taken after the outage; the header names its time, and the entry at
    // the files' start says what the outage took of the recording. With the
    // amplifier's usual buffer nothing fills.
    void aStartDuringAnOutage_data()
    {
        QTest::addColumn<QString>("amplifier");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("buffer");
        QTest::addColumn<int>("beforeMs"); // unplugged before the click
        QTest::addColumn<int>("afterMs");  // plugged back after it
        QTest::newRow("256 KiB, filled before the click")
            << Amplifier << Rate << BufferBytes << 500 << 1000;
        QTest::newRow("8 MiB, not filled")
            << Amplifier << Rate << SimulatedAmplifier::DefaultBacklogLimit << 300 << 700;
        QTest::newRow("16 channels at 200 kHz, 8 MiB filled before the click")
            << QString("CZenob0016") << 200000.0 << SimulatedAmplifier::DefaultBacklogLimit << 1600 << 500;
    }
    void aStartDuringAnOutage()
    {
        QFETCH(QString, amplifier);
        QFETCH(double, rate);
        QFETCH(qint64, buffer);
        QFETCH(int, beforeMs);
        QFETCH(int, afterMs);
        const bool truthKnown = amplifier == Amplifier;
        const QString name = QString("startout_%1").arg(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
        storeRecordingSettings(recordings.path() + "/", name, DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        if (!truthKnown)
            amp.setSignalSource({});
        amp.setBacklogLimit(buffer);
        struct Replug {
            std::shared_ptr<SimulatedAmplifier> amplifier;
            QString serial;
            bool out = false;
            ~Replug()
            {
                if (out)
                    SimulatedUsbBus::defaultBus().plug(amplifier);
            }
        } replug{setup.amp, amplifier};
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        seam.answerDialog(QDialog::Rejected); // the link-loss dialog: the link comes back
        QVERIFY(session::connectTo(w, amplifier));
        QVERIFY(chooseRate(w, rate == Rate ? "50 kHz" : "200 kHz", rate));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        const qint64 lag = qint64(RecordingTime::latencyInstants(rate));
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);

        replug.out = SimulatedUsbBus::defaultBus().unplug(amplifier);
        QVERIFY(replug.out);
        QTest::qWait(beforeMs);
        const qint64 startInstant = amplifierNow(amp);
        const qint64 clickMs = QDateTime::currentMSecsSinceEpoch();
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTest::qWait(afterMs);
        const qint64 plugInstant = amplifierNow(amp);
        SimulatedUsbBus::defaultBus().plug(replug.amplifier);
        replug.out = false;
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(rate), 60000);
        QTest::qWait(500);
        const auto [stopInstant, written] = clickStop(w, amp);
        QVERIFY(!model->isRecording());
        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        const qint64 busyLost = qint64(ringDropped(w) - ringBefore);

        // The outage took the recording's first part: said at the files'
        // start, the link lost; the header names the first sample's time.
        const QString book = session::readAll(path + name + "_lab_book.txt");
        const QVector<GapEntry> entries = gapEntries(book);
        QVERIFY2(!entries.isEmpty() && entries.first().ms == 0 && entries.first().text.contains("the USB link was lost"),
                 qPrintable(book));
        const qint64 lead = entries.first().instants;
        // The link reopens a little after the plug (the recovery's pauses):
        // what the amplifier held until then its reopen purged.
        const qint64 outage = plugInstant - startInstant;
        QVERIFY2(lead >= outage - lag && lead <= outage + qint64(rate),
                 qPrintable(QString("said lost at the start %1, the link away %2 after the click").arg(lead).arg(outage)));
        const qint64 headerMs = headerStartMs(path + name + ".glv");
        const qint64 firstSampleMs = clickMs + lead * 1000 / qint64(rate);
        QVERIFY2(qAbs(headerMs - firstSampleMs) <= 100,
                 qPrintable(QString("header %1 ms after the click, the first sample %2 ms")
                                .arg(headerMs - clickMs)
                                .arg(firstSampleMs - clickMs)));
        if (truthKnown) {
            // By the amplifier's own count: nothing sampled before the click,
            // the first sample after the outage.
            const QVector<qint64> instants = fileInstants(w, path + name + "_000.dat", stopInstant, drops);
            QCOMPARE(quint64(instants.size()), written);
            const qint64 first = instants.first() - startInstant;
            QVERIFY2(first >= 0, qPrintable(QString("the first sample %1 before the click").arg(-first)));
            QVERIFY2(qAbs(first - lead) <= lag + busyLost,
                     qPrintable(QString("the first sample %1 after the click, said %2").arg(first).arg(lead)));
        }
        const qint64 figure = qint64(model->recordingLeftOut());
        const QString miss = figureMiss(figure, written, stopInstant - startInstant, lag + busyLost);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        const QString said = entriesMiss(book, figure, written, rate, lag + busyLost);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        session::disconnect(w);
    }

    // SIGTERM, and the window's thread held right after it while the
    // amplifier samples a second and a half on: the program ends as closing
    // does, and the recording at the signal's moment. Its files (raw float)
    // hold nothing sampled after the signal; files and figure make the time
    // from the start's click to the signal.
    void aSignalWhileTheWindowIsHeld()
    {
        storeRecordingSettings(recordings.path() + "/", "signal", DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        setup.amp->setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        const std::unique_ptr<QuitSignals> quitSignals = ActMoment::endingOnSignals();
        QVERIFY(quitSignals->isInstalled());
        quitSignals->windowStands(w);
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        TruthRecording recording(*setup.amp);
        QVERIFY(recording.start(w, "signal"));
        const BufferManager<DataPacket> &ring = w.getConnection()->device->getBuffer();

        const qint64 signalMs = SeamClock::steadyMs();
        const qint64 signalInstant = amplifierNow(*setup.amp);
        QCOMPARE(::raise(SIGTERM), 0);
        while (amplifierNow(*setup.amp) < signalInstant + qint64(1.5 * Rate))
            QThread::msleep(10);
        const qint64 heldUntilMs = SeamClock::steadyMs();
        const quint64 ringDroppedBy = ring.droppedCount();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 60000);
        QVERIFY(!w.getModel()->isRecording());

        const qint64 actMs = w.getModel()->lastStopAct().ms;
        QVERIFY2(actMs >= signalMs && actMs < heldUntilMs,
                 qPrintable(QString("the stop's act %1 ms after the signal, the window held %2 ms")
                                .arg(actMs - signalMs)
                                .arg(heldUntilMs - signalMs)));
        const QString miss = recording.endMiss(signalInstant, ringDroppedBy, *w.getModel());
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
    }

    // Ctrl+G or a click of the record button stops the recording, the
    // event handled half a second after the window system stamped it (the
    // stream held back meanwhile, so nothing the files would hold is written
    // yet): where stamps are of the computer's clock and lie within reach,
    // the act is the stamp (the click's release), else the moment the event
    // is handled. The files end at the act.
    void anInputEventStampedBeforeItIsHandled_data()
    {
        QTest::addColumn<bool>("click"); // else Ctrl+G
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("inReach");
        QTest::newRow("Ctrl+G") << false << true << true;
        QTest::newRow("record button") << true << true << true;
        QTest::newRow("Ctrl+G, stamps of another clock") << false << false << true;
        QTest::newRow("Ctrl+G, a stamp out of reach") << false << true << false;
    }
    void anInputEventStampedBeforeItIsHandled()
    {
        QFETCH(bool, click);
        QFETCH(bool, usable);
        QFETCH(bool, inReach);
        const QString name = QString("stamped_%1").arg(QTest::currentDataTag()).remove(QRegularExpression("\\W"));
        storeRecordingSettings(recordings.path() + "/", name, DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        setup.amp->setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        const StampsUsed stamps(usable);
        QVERIFY(connectAt50k(w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ManagerHeld held(w.getModel()->getManager());
        TruthRecording recording(*setup.amp);
        QVERIFY(recording.start(w, name));

        held.holder.close();
        QVERIFY(held.holder.waitUntilHolding());
        const qint64 heldMs = SeamClock::steadyMs();
        const qint64 heldInstant = amplifierNow(*setup.amp);
        QVERIFY(QTest::qWaitFor([&] { return SeamClock::steadyMs() >= heldMs + 500; }, 60000));
        // Let go once the stop waits (its wait answers events).
        QTimer::singleShot(0, this, [&] { held.holder.open(); });
        const qint64 handledMs = SeamClock::steadyMs();
        const qint64 handledInstant = amplifierNow(*setup.amp);
        const qint64 stampMs = inReach ? heldMs : handledMs - ActMoment::StampReachMs - 1000;
        const ulong stamp = ulong(quint32(quint64(stampMs)));
        if (click) {
            QPushButton *record = w.getDeviceView()->findChild<QPushButton *>("quickSaveBtn");
            QVERIFY(record && record->isEnabled());
            const QPoint centre = record->rect().center();
            const QPointF at = record->mapTo(&w, centre);
            const QPointF global = record->mapToGlobal(centre);
            // Pressed a while before: the click is its release.
            qt_handleMouseEvent(w.windowHandle(), at, global, Qt::LeftButton, Qt::LeftButton,
                                QEvent::MouseButtonPress, Qt::NoModifier, int(stamp - 200));
            qt_handleMouseEvent(w.windowHandle(), at, global, Qt::NoButton, Qt::LeftButton,
                                QEvent::MouseButtonRelease, Qt::NoModifier, int(stamp));
        } else {
            QVERIFY(qt_sendShortcutOverrideEvent(w.windowHandle(), stamp, Qt::Key_G, Qt::ControlModifier));
        }
        QVERIFY(!w.getModel()->isRecording());

        const qint64 actMs = w.getModel()->lastStopAct().ms;
        const bool atTheStamp = usable && inReach;
        if (atTheStamp)
            QVERIFY2(actMs >= stampMs && actMs < handledMs,
                     qPrintable(QString("the act %1 ms after the stamp, handled %2 ms after it")
                                    .arg(actMs - stampMs)
                                    .arg(handledMs - stampMs)));
        else
            QVERIFY2(actMs >= handledMs, qPrintable(QString("the act %1 ms before it was handled").arg(handledMs - actMs)));
        const QString miss =
            recording.endMiss(atTheStamp ? heldInstant : handledInstant, ringDropped(w), *w.getModel());
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        held.letGo();
        session::disconnect(w);
    }
};

QTEST_MAIN(TestRecordingTime)
#include "tst_recordingtime.moc"
