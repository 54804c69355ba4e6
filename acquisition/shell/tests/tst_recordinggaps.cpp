// A recording in the real main window on the simulated four-channel
// amplifier at 50 kHz while the program does not read the amplifier for a
// while (its reads held in the bus, as a starved program's would be): the
// amplifier's buffer overflows and drops what it samples. The figure the
// stop gives is what the files lack, and the recording's lab book has an
// entry at each place in the files where samples are missing, saying how many.
#include "acquisition/shell/StopStep.h"
#include "common/testsupport/MessageLog.h"
#include "common/widgets/QuitSignals.h"
#include "common/widgets/ScriptedSeam.h"
#include "common/writers/BinaryDataWriter.h"
#include "acquisition/shell/RecordingTime.h"
#include "helper_recording.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QRegularExpression>
#include <QWindow>

namespace {

constexpr double Rate = 50000;
constexpr qint64 Period = 65536;
constexpr qint64 TruthPeriod = truth::Period;
// 256 KiB of 100-byte frames of 8 instants: 0.42 s at 50 kHz (the counter's
// period is 1.3 s).
constexpr qint64 BufferBytes = 1 << 18;
const double FillSeconds = double(BufferBytes) / 100 * 8 / Rate;
// What the stream may lag behind the amplifier's clock without any loss.
const qint64 Lag = qint64(RecordingTime::latencyInstants(Rate));

struct Entry {
    qint64 ms = 0; // of the files: the relative time
    qint64 instants = 0;
};

// The millisecond of the files a sample falls in.
qint64 msOf(qint64 sample)
{
    return sample * 1000 / qint64(Rate);
}

// The recording's lab-book entries that say samples are missing.
QVector<Entry> gapEntries(const QString &book)
{
    QVector<Entry> out;
    const QRegularExpression line("^[0-9:.]+, ([0-9:.]+), Written Note, '(\\d+) samples \\([^)]*\\) are missing "
                                  "before this point: .*'$");
    for (const QString &l : book.split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        const QTime t = QTime::fromString(m.captured(1), "hh:mm:ss.zzz");
        out.append({t.msecsSinceStartOfDay(), m.captured(2).toLongLong()});
    }
    return out;
}

// Writes `good` batches, then fails as a full disk does: the batches after
// the failure are dropped.
class FailingWriter : public DeviceDataWriter<BinaryDataWriter>
{
public:
    FailingWriter(Config *config, double rate, QVector<bool> off) : DeviceDataWriter(config, rate, std::move(off)) {}
    static constexpr int Good = 5;

protected:
    void writeBatch(std::vector<DataPacket> *batch, int n) override
    {
        if (batches++ < Good)
            DeviceDataWriter::writeBatch(batch, n);
        else
            onErrorSaving("DAT: Write raw data failed.");
    }

private:
    int batches = 0;
};

class FailingWindow : public MainWindow
{
protected:
    DataWriter *makeWriter(int type, Config *config, double rate, QVector<bool> off) override
    {
        if (type == DataWriterFactory::Dat)
            return new FailingWriter(config, rate, std::move(off));
        return MainWindow::makeWriter(type, config, rate, std::move(off));
    }
};

const QString ErrorTitle = QStringLiteral("The following error was detected while recording data:");

} // namespace

class TestRecordingGaps : public QObject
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
    // A window's close leaves the pool one thread.
    void init() { QThreadPool::globalInstance()->setMaxThreadCount(100); }

    void heldReadsOverflowTheAmplifier_data()
    {
        QTest::addColumn<double>("beyond"); // counter periods past the buffer's fill
        QTest::newRow("less than the counter's period") << 0.3;
        QTest::newRow("more than the counter's period") << 2.4;
    }
    void heldReadsOverflowTheAmplifier()
    {
        QFETCH(double, beyond);
        const QString name = beyond < 1 ? "held_short" : "held_long";
        storeRecordingSettings(recordings.path() + "/", name, DataWriterFactory::Dat);
        const std::shared_ptr<SimulatedAmplifier> amp = session::amplifier(Amplifier);
        QVERIFY(amp);
        // As it was for the tests after this one, however this one ends.
        struct Restore {
            std::shared_ptr<SimulatedAmplifier> amp;
            ~Restore()
            {
                amp->holdReads(false);
                amp->setSignalSource({});
                amp->setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
            }
        } restore{amp};
        truth::setOn(*amp);
        amp->setBacklogLimit(BufferBytes);

        MainWindow w;
        w.show();
        ScriptedSeam seam;
        MessageLog log;
        QVERIFY(session::connectTo(w, Amplifier));
        QVERIFY(chooseRate(w, "50 kHz", Rate));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();

        // What a busy machine drops from the start on counts too.
        const int dropsBefore = amp->drops().size();
        const quint64 ringBefore = ringDropped(w);
        QElapsedTimer wall;
        wall.start();
        w.onSaveRequest(DcvQuickSave);
        const qint64 startedMs = wall.elapsed();
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTest::qWait(700);
        amp->holdReads(true);
        QTRY_COMPARE(amp->readsWaiting(), 1);
        QTest::qWait(int((FillSeconds + beyond * Period / Rate) * 1000));
        amp->holdReads(false);
        QTest::qWait(1500);
        const qint64 stoppedMs = wall.elapsed();
        const quint64 written = clickStopWritten(w);
        QVERIFY(!model->isRecording());

        // The held reads cost one drop at least, as long as the row asks (a
        // busy machine adds to it).
        const QVector<SimulatedAmplifier::Drop> drops = amp->drops().mid(dropsBefore);
        QVERIFY(!drops.isEmpty());
        qint64 longest = 0;
        for (const SimulatedAmplifier::Drop &d : drops)
            longest = qMax(longest, d.count);
        if (beyond > 1)
            QVERIFY2(longest > Period, qPrintable(QString::number(longest)));
        else if (longest >= Period)
            qWarning().noquote() << "A machine this busy held the reads longer than the row asks:" << longest;

        // Where the files skip, and by how much (the amplifier's record). A
        // skip the amplifier did not drop is the ring's, on a machine too
        // busy for the stream.
        const qint64 ringLost = qint64(ringDropped(w) - ringBefore);
        const QVector<qint64> instants =
            truth::recordedInstants(path + name + "_000.dat", Channels, w.getConnection()->config->getActiveProtocol());
        QCOMPARE(quint64(instants.size()), written);
        QVector<qint64> skipsAt;
        qint64 skipped = 0;
        qint64 amplifierSkips = 0;
        qint64 ringSkipped = 0;
        for (int i = 1; i < instants.size(); ++i) {
            const qint64 size = (instants[i] - instants[i - 1] - 1 + TruthPeriod) % TruthPeriod;
            if (size == 0)
                continue;
            skipsAt << i;
            const qint64 first = (instants[i - 1] + 1) % TruthPeriod;
            const auto d = std::find_if(drops.begin(), drops.end(),
                                        [&](const SimulatedAmplifier::Drop &x) { return x.first % TruthPeriod == first; });
            if (d != drops.end()) {
                ++amplifierSkips;
                // The ring may have dropped next to it (the truth's period
                // is shorter than a long drop: the rest is taken modulo it).
                const qint64 besides = ((size - d->count) % TruthPeriod + TruthPeriod) % TruthPeriod;
                skipped += d->count + besides;
                ringSkipped += besides;
                continue;
            }
            ringSkipped += size;
            skipped += size;
        }
        QVERIFY(amplifierSkips > 0);
        QVERIFY2(ringSkipped <= ringLost,
                 qPrintable(QString("skips of %1 the amplifier did not drop, the ring dropped %2").arg(ringSkipped).arg(ringLost)));

        // The figure: what the files lack of the recording's time, within
        // 0.05 s, and never less than the gaps inside them (the device may
        // have been behind at the start: the files then begin before it).
        const qint64 lacking = std::llround((stoppedMs - startedMs) * Rate / 1000) - qint64(written);
        const qint64 leftOut = qint64(model->recordingLeftOut());
        QVERIFY2(leftOut >= skipped && qAbs(leftOut - qMax(lacking, skipped)) <= 0.05 * Rate,
                 qPrintable(QString("said %1, lacking %2, skipped %3").arg(leftOut).arg(lacking).arg(skipped)));
        QVERIFY(!model->recordingLeftOutAtLeast());
        QCOMPARE(log.count(DeviceConfigModel::leftOutText(quint64(leftOut), Rate)), 1);

        // One entry for the skips of each second, at the last of them (to the
        // millisecond the lab book writes), with all they lack; the run log
        // says each.
        const QVector<Entry> entries = gapEntries(session::readAll(path + name + "_lab_book.txt"));
        QVERIFY(!entries.isEmpty());
        qint64 said = 0;
        int skip = 0;
        qint64 lead = 0;
        qint64 allSaid = 0;
        for (const Entry &e : entries) {
            allSaid += e.instants;
            // A machine too busy at the start: what was missing before the
            // files' first sample is said at their start.
            if (&e == &entries.first() && e.ms == 0 && (skipsAt.isEmpty() || msOf(skipsAt.first()) > 0)) {
                lead = e.instants;
                continue;
            }
            // Or too busy at the stop: what the files lack after their last
            // sample is said at their end.
            if (&e == &entries.last() && e.ms == msOf(qint64(written)))
                continue;
            while (skip < skipsAt.size() && msOf(skipsAt[skip]) < e.ms)
                ++skip;
            QStringList at;
            for (qint64 k : skipsAt)
                at << QString("%1 (%2 ms)").arg(k).arg(msOf(k));
            QVERIFY2(skip < skipsAt.size() && msOf(skipsAt[skip]) == e.ms,
                     qPrintable(QString("an entry at %1 ms, no skip there; skips at %2; book %3").arg(e.ms).arg(at.join(", "), session::readAll(path + name + "_lab_book.txt"))));
            said += e.instants;
            ++skip;
        }
        QStringList at;
        for (qint64 k : skipsAt)
            at << QString("%1 (%2 ms)").arg(k).arg(msOf(k));
        QVERIFY2(skip == skipsAt.size(), qPrintable(QString("skips at %1 of %2 written; book %3")
                                                         .arg(at.join(", "))
                                                         .arg(written)
                                                         .arg(session::readAll(path + name + "_lab_book.txt"))));
        QCOMPARE(said, skipped);
        QVERIFY(leftOut >= skipped + lead);
        // The entries add up to the figure.
        QVERIFY2(qAbs(allSaid - leftOut) <= Lag, qPrintable(QString("entries say %1, the figure %2").arg(allSaid).arg(leftOut)));
        QCOMPARE(log.texts(QtWarningMsg).filter("are missing before this point").size(), entries.size());
        // And the box, once the stop is over.
        QTRY_COMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, MissingTitle);
        QVERIFY(seam.shown[0].text.startsWith(DeviceConfigModel::leftOutText(quint64(leftOut), Rate) + "\n"));
        // Lost where the amplifier dropped them: nothing was held back for it.
        QVERIFY2(seam.shown[0].text.contains("did not read them from the amplifier"), qPrintable(seam.shown[0].text));
        session::disconnect(w);
    }

    // A write that fails: the recording stops, and the error's box says what
    // the files lack, the batches the writer let go after the failure too.
    void writeErrorSaysWhatTheWriterDropped()
    {
        storeRecordingSettings(recordings.path() + "/", "failing", DataWriterFactory::Dat);
        FailingWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(session::connectTo(w, Amplifier));
        DeviceConfigModel *model = w.getModel();
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTRY_COMPARE_WITH_TIMEOUT(seam.shown.size(), 1, 30000);
        QVERIFY(!model->isRecording());
        const qint64 written = QFileInfo(path + "failing_000.dat").size() / ((Channels + 1) * qint64(sizeof(float)));
        const quint64 made = model->recordingUntil() - model->recordingFrom();
        QVERIFY(written > 0 && quint64(written) < made);
        // Files and figure make the time between the acts by the amplifier's
        // clock (on a busy machine the stop may come before the device has
        // read all of it: that tail is in the figure too).
        const std::shared_ptr<SimulatedAmplifier> amp = session::amplifier(Amplifier);
        const qint64 recording = qint64(std::llround(double(model->stoppedAt().ms - model->startedAt().ms) * amp->rate()
                                                     * (1 + amp->clockPpm() * 1e-6) / 1000));
        const quint64 figure = model->recordingLeftOut();
        const qint64 lag = qint64(RecordingTime::latencyInstants(model->getFrequency()));
        QVERIFY(figure >= made - quint64(written));
        // A figure said as its least (an act read on a clock not measured
        // yet, across a look long past: a slow, instrumented build) may be
        // short of it, never over.
        const qint64 over = written + qint64(figure) - recording;
        QVERIFY2(over <= lag && (model->recordingLeftOutAtLeast() || over >= -lag),
                 qPrintable(QString("said %1%2 + written %3 vs the recording's %4")
                                .arg(model->recordingLeftOutAtLeast() ? "at least " : "")
                                .arg(figure)
                                .arg(written)
                                .arg(recording)));
        QCOMPARE(seam.shown[0].title, ErrorTitle);
        QVERIFY2(seam.shown[0].text.startsWith("DAT: Write raw data failed.\n"
                                               + DeviceConfigModel::leftOutText(figure, model->getFrequency(),
                                                                                model->recordingLeftOutAtLeast())
                                               + "\n"),
                 qPrintable(seam.shown[0].text));
        QTest::qWait(200);
        QCOMPARE(seam.shown.size(), 1);
        session::disconnect(w);
    }

    // The user's stop meets "cannot keep up" on its way (the writer's queue
    // full, its report not yet delivered), and the amplifier lost samples
    // before: one box, the error's, with the figure. None when a close (the
    // window system's, or Ctrl+C) was asked during the stop: the program
    // ends, and the run log says both.
    void oneBoxForAStopThatMeetsTheError_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("no close") << "";
        QTest::newRow("window closed") << "close";
        QTest::newRow("Ctrl+C") << "Ctrl+C";
    }
    void oneBoxForAStopThatMeetsTheError()
    {
        QFETCH(QString, end);
        const std::shared_ptr<SimulatedAmplifier> amp = session::amplifier(Amplifier);
        struct Restore {
            std::shared_ptr<SimulatedAmplifier> amp;
            ~Restore()
            {
                amp->holdReads(false);
                amp->setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
            }
        } restore{amp};
        amp->setBacklogLimit(16384); // 1.1 s at 1.25 kHz
        HoldingWindow w;
        ScriptedSeam seam;
        MessageLog log;
        Held *held = startHeld(w, recordings.path() + "/", "meets" + QString(end).remove('+'), DataWriterFactory::Csv);
        QVERIFY(held);
        DeviceConfigModel *model = w.getModel();
        // Once the device knows the amplifier's clock at the rate chosen.
        QTRY_VERIFY_WITH_TIMEOUT(knowsTheClock(w), 30000);
        QTest::qWait(500);
        // The amplifier drops what its small buffer cannot hold.
        amp->holdReads(true);
        QTest::qWait(2500);
        amp->holdReads(false);
        // The report waits in the window's queue while the user stops.
        QElapsedTimer waited;
        waited.start();
        while (!held->hasReported() && waited.elapsed() < 60000)
            QThread::msleep(5);
        QVERIFY(held->hasReported());
        QTimer ticks;
        bool asked = false;
        connect(&ticks, &QTimer::timeout, this, [&] {
            held->tick();
            if (end.isEmpty() || asked || !model->isStopping())
                return;
            asked = true;
            if (end == "Ctrl+C")
                QuitSignals::endAsClosed(w);
            else
                w.windowHandle()->close();
        });
        // The writer may go with its recording after that.
        connect(model, &DeviceConfigModel::recordingStop, &ticks, &QTimer::stop);
        ticks.start(StopStep::TickMs);
        w.onSaveRequest(DcvQuickSave);
        QVERIFY(!model->isRecording());
        QCOMPARE(asked, !end.isEmpty());
        const quint64 leftOut = model->recordingLeftOut();
        QVERIFY(leftOut > 0);
        // (A loaded machine may leave the count only a lower bound: the text says so.)
        const QString said =
            DeviceConfigModel::leftOutText(leftOut, model->getFrequency(), model->recordingLeftOutAtLeast());
        if (end.isEmpty()) {
            QTRY_COMPARE(seam.shown.size(), 1);
            QTest::qWait(300);
            QCOMPARE(seam.shown.size(), 1);
            QCOMPARE(seam.shown[0].title, ErrorTitle);
            QVERIFY2(seam.shown[0].text.startsWith("Recording cannot keep up with the data stream.\n" + said + "\n"),
                     qPrintable(seam.shown[0].text));
        } else {
            QTRY_VERIFY(!w.isVisible());
            QTest::qWait(300);
            QCOMPARE(seam.shown.size(), 0);
        }
        QCOMPARE(log.count(said), 1);
        QCOMPARE(log.count(ErrorTitle + " Recording cannot keep up with the data stream."), 1);
        if (end.isEmpty()) {
            session::disconnect(w);
        } else {
            // The quit it asked for is spent, for the tests after this one.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        }
    }

    // A close (the window system's, or Ctrl+C) asked during a user's stop
    // that then leaves packets out: the program ends after the stop without
    // a box; the run log says what was left out.
    void noBoxAtTheProgramsEnd_data()
    {
        QTest::addColumn<bool>("signal");
        QTest::newRow("window closed") << false;
        QTest::newRow("Ctrl+C") << true;
    }
    void noBoxAtTheProgramsEnd()
    {
        QFETCH(bool, signal);
        storeRecordingSettings(recordings.path() + "/", signal ? "ended_signal" : "ended_close", 0);
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, Amplifier));
        ScriptedSeam seam;
        MessageLog log;
        DeviceConfigModel *model = w.getModel();
        w.onSaveRequest(DcvQuickSave);
        QVERIFY(w.getRecordingWriter());
        // Another consumer holds the stream back for good: the stop gives up
        // on what it holds.
        StreamHeldBack heldBack(model->getManager());
        DeviceManager *manager = model->getManager();
        QTRY_VERIFY_WITH_TIMEOUT(manager->producedPackets() > manager->offeredPackets() + 1000, 20000);
        QTimer closer;
        bool asked = false;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (!model->isStopping() || asked)
                return;
            asked = true;
            if (signal)
                QuitSignals::endAsClosed(w);
            else
                w.windowHandle()->close();
        });
        closer.start(StopStep::TickMs);
        w.onSaveRequest(DcvQuickSave);
        QVERIFY(asked);
        const quint64 leftOut = model->recordingLeftOut();
        QVERIFY(leftOut > 0);
        // Taken off before the close (it comes after the stop, from the event
        // loop) ends the link: the manager would delete what it lists.
        heldBack.letGo();
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(seam.shown.size(), 0);
        QCOMPARE(log.count(DeviceConfigModel::leftOutText(leftOut, model->getFrequency(), model->recordingLeftOutAtLeast())),
                 1);
        // The quit it asked for is spent, for the tests after this one.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
};

QTEST_MAIN(TestRecordingGaps)
#include "tst_recordinggaps.moc"
