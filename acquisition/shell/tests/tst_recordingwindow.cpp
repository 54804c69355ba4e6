// Recording from the real main window on the simulated four-channel amplifier:
// starting and stopping, failures, and the files every way a recording can end
// leaves behind.
#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/display/PlotTab.h"
#include "acquisition/display/RealTimePlot.h"
#include "acquisition/recording/DataWriterFactory.h"
#include "acquisition/recording/DeviceDataWriter.h"
#include "acquisition/recording/LabBookView.h"
#include "acquisition/shell/StopProgress.h"
#include "acquisition/shell/StopStep.h"
#include "common/testsupport/AbfWriter.h"
#include "common/testsupport/Consumers.h"
#include "common/testsupport/MessageLog.h"
#include "common/widgets/QuitSignals.h"
#include "common/widgets/ScriptedSeam.h"
#include "common/writers/ABF.h"
#include "common/writers/AbfDataWriter.h"
#include "common/writers/CsvDataWriter.h"
#include "helper_session.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

const QString Amplifier = QStringLiteral("CTessa0107");
const int Channels = 4;

void storeRecordingSettings(const QString &folder, const QString &name, int format)
{
    QSettings settings;
    settings.setValue("dirPath", folder);
    settings.setValue("name", name);
    settings.setValue("format", format);
    settings.setValue("chkSplit", false);
    settings.setValue("chkStopAfter", false);
}

// Whether every control the settings dock locks while recording is enabled.
bool controlsEnabled(const MainWindow &w)
{
    for (QWidget *control : w.getConnection()->settingsDock->getDisabledWhileSaving())
        if (!control->isEnabled())
            return false;
    return true;
}

void writeNote(const MainWindow &w, const QString &text)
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
    std::atomic<quint64> offered{0};
};

// A writer held back: its worker takes no batch until the writer has said
// it cannot keep up (its short queue, at least three seconds of the stream,
// is full then), and from then on writes one batch per tick of the window's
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
    bool isStuck() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stuck;
    }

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
};

// Records CSV and ABF through a held writer, raw data as the program does. A
// disk that does not answer is said after StalledMs; ending without the rest
// is noted, and lets the stuck writer go on (the program would end there).
class HoldingWindow : public MainWindow
{
public:
    static constexpr int StalledMs = 1000;
    QStringList endsAsked;

protected:
    DataWriter *makeWriter(int type, Config *config, double rate, QVector<bool> off) override
    {
        if (type == DataWriterFactory::Csv)
            return new HeldWriter<CsvDataWriter>(config, rate, std::move(off));
        if (type == DataWriterFactory::Abf)
            return new HeldWriter<AbfDataWriter>(config, rate, std::move(off), DataWriterFactory::abfScale(config));
        return MainWindow::makeWriter(type, config, rate, std::move(off));
    }
    int stopStalledMs() const override { return StalledMs; }
    void endWithoutTheRest(const QString &folder, quint64 instantsLeft) override
    {
        endsAsked << QString("%1 %2").arg(folder).arg(instantsLeft);
        if (auto *held = dynamic_cast<Held *>(getRecordingWriter()))
            held->unstick();
    }
};

// Connects the window to the amplifier and starts a recording of the format
// with the stored settings: its held writer, or null.
Held *startHeld(HoldingWindow &w, const QString &folder, const QString &name, int format)
{
    storeRecordingSettings(folder, name, format);
    w.show();
    if (!session::connectTo(w, Amplifier))
        return nullptr;
    w.onSaveRequest(DcvQuickSave);
    return dynamic_cast<Held *>(w.getRecordingWriter());
}

} // namespace

class TestRecordingWindow : public QObject
{
    Q_OBJECT

    session::Folder folder;
    QTemporaryDir recordings;

    QString home() const { return folder.homePath(); }

private slots:
    void initTestCase()
    {
        folder.setUp();
        QVERIFY(recordings.isValid());
    }
    void cleanupTestCase() { folder.tearDown(); }
    void cleanup() { QThreadPool::globalInstance()->setMaxThreadCount(100); }

    void quickSaveStartsAndStops()
    {
        session::clearLabBooks(home());
        storeRecordingSettings(recordings.path() + "/", "quick", 0);
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, Amplifier));
        QSignalSpy disabled(&w, &MainWindow::disableForSaving);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier);
        QVERIFY(w.getModel()->isRecording());
        QVERIFY(w.getRecordingWriter());
        writeNote(w, "quick");
        const QString folderPath = w.getRecordingWriter()->getSavePath();
        QVERIFY(folderPath.startsWith(recordings.path() + "/quick"));
        QVERIFY(!controlsEnabled(w));
        QCOMPARE(disabled.last().at(0).toBool(), true);
        QVERIFY(QFile::exists(folderPath + "quick_lab_book.txt"));

        QTest::qWait(200);
        QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier);
        QVERIFY(!w.getModel()->isRecording());
        QVERIFY(!w.getRecordingWriter());
        QVERIFY(controlsEnabled(w));
        QCOMPARE(disabled.last().at(0).toBool(), false);
        QVERIFY(QFile::exists(folderPath + "quick_000.dat"));
        // The finished writer is deleted soon after.
        QTRY_COMPARE(w.finishedWritersCount(), 0);
        session::disconnect(w);
        QCOMPARE(session::sessionLabBook(home()).count("_Stopped recording"), 1);
    }

    void setUpDialogCancelled()
    {
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        ScriptedSeam seam;
        seam.answerDialog(QDialog::Rejected);
        w.onSaveRequest(DcvSetupAndSave);
        QVERIFY(!w.getModel()->isRecording());
        QVERIFY(controlsEnabled(w));
        QVERIFY(seam.shown.isEmpty());
        QVERIFY(seam.unexpected.isEmpty());
    }

    void unwritableFolder()
    {
        // A folder path under a plain file cannot be made, whoever runs the test.
        QFile blocker(recordings.path() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        storeRecordingSettings(blocker.fileName() + "/", "run", 0);
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        QSignalSpy disabled(&w, &MainWindow::disableForSaving);
        ScriptedSeam seam;
        w.onSaveRequest(DcvQuickSave);
        QVERIFY(!w.getModel()->isRecording());
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(seam.shown[0].title, QString("Couldn't create save file"));
        QCOMPARE(seam.shown[0].text,
                 QString("You can try reducing file name length or checking you have write permissions.\n"
                         "It's also possible that you do not have enough space on your disk."));
        QVERIFY(controlsEnabled(w));
        QVERIFY(disabled.isEmpty());
        QCOMPARE(w.finishedWritersCount(), 0);
    }

    // A name whose files would pass the file system's limit is refused with
    // that reason before anything is written.
    void nameTooLong()
    {
        const QString name(242, 'n'); // "_CH004_000.abf" makes 256 bytes
        storeRecordingSettings(recordings.path() + "/", name, 2);
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        ScriptedSeam seam;
        w.onSaveRequest(DcvQuickSave);
        QVERIFY(!w.getModel()->isRecording());
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QString("Couldn't create save file"));
        QCOMPARE(seam.shown[0].text, QString("The name is too long: a file of this recording would have a name of "
                                             "256 bytes, more than the 255 a file name can have.\n"
                                             "Please choose a shorter name."));
        QVERIFY(!QFileInfo::exists(recordings.path() + "/" + name));
        QVERIFY(controlsEnabled(w));
    }

    // Every current channel switched off on the plots: an ABF recording
    // would keep nothing (its files are the current channels'), so it is
    // refused with that reason before anything is written; raw data keep
    // the voltage alone.
    void noCurrentChannel_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("records");
        QTest::newRow("abf") << 2 << false;
        QTest::newRow("dat") << 0 << true;
    }
    void noCurrentChannel()
    {
        QFETCH(int, format);
        QFETCH(bool, records);
        const QString name = QStringLiteral("off_") + QTest::currentDataTag();
        storeRecordingSettings(recordings.path() + "/", name, format);
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, Amplifier));
        const DeviceConnection *c = w.getConnection();
        for (int channel = 0; channel < Channels; ++channel)
            c->plotTab->getPlots()[channel]->getChOnButton()->click();
        QCOMPARE(c->plotTab->getOffedChannels().mid(0, Channels), QVector<bool>(Channels, true));
        ScriptedSeam seam;
        w.onSaveRequest(DcvQuickSave);
        QCOMPARE(w.getModel()->isRecording(), records);
        if (records) {
            QVERIFY(seam.shown.isEmpty());
            w.onSaveRequest(DcvQuickSave);
            QVERIFY(!w.getModel()->isRecording());
            QVERIFY(QFile::exists(recordings.path() + "/" + name + "/" + name + "_000.dat"));
            return;
        }
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(seam.shown[0].title, QString("Couldn't create save file"));
        QCOMPARE(seam.shown[0].text, QString("No current channel to record: ABF files hold one current channel each, "
                                             "with the voltage, so nothing would be kept.\n"
                                             "DAT and CSV files keep the voltage alone."));
        QVERIFY(!QFileInfo::exists(recordings.path() + "/" + name));
        QVERIFY(controlsEnabled(w));
        QCOMPARE(w.finishedWritersCount(), 0);
    }

    void writeError()
    {
        session::clearLabBooks(home());
        storeRecordingSettings(recordings.path() + "/", "failing", 0);
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        writeNote(w, "failing");
        ScriptedSeam seam;
        QSignalSpy disabled(&w, &MainWindow::disableForSaving);
        emit writer->errorSaving("DAT: Write raw data failed.");
        QTRY_COMPARE(seam.shown.size(), 1);
        QVERIFY(!w.getModel()->isRecording());
        QVERIFY(controlsEnabled(w));
        QCOMPARE(disabled.last().at(0).toBool(), false);
        QCOMPARE(seam.shown[0].title, QString("The following error was detected while recording data:"));
        QVERIFY(seam.shown[0].text.startsWith("DAT: Write raw data failed.\nPlease report this error to "));
        QVERIFY(seam.shown[0].text.endsWith("(if needed move the files to a remote location after the recording\nhas ended)."));

        // The writer's automatic stop, queued before the error was handled, starts nothing.
        emit writer->onAutoStop();
        QTest::qWait(50);
        QVERIFY(!w.getModel()->isRecording());
        session::disconnect(w);
        QCOMPARE(session::sessionLabBook(home()).count("_Stopped recording"), 1);
    }

    // The writer falls three seconds behind and says it cannot keep up; the
    // stop that this brings writes every packet made before it, with the
    // window's event loop answering throughout: its 50 ms timer paces the
    // writer (a held loop would leave it without a tick), the stop's
    // progress counts the seconds left down, the controls stay locked, the
    // user's typing and a second stop (Ctrl+G) do nothing, and the box
    // comes once the files are finished. Ctrl+C, a close of the window as
    // the window system asks for it, or a disconnect asked during the stop
    // waits for it and for its box, then ends the program (or the link).
    void stopAnswersWhileWriting_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("cannot keep up") << "";
        // The quit they ask for is spent at the end of the test.
        QTest::newRow("Ctrl+C during the stop") << "Ctrl+C";
        QTest::newRow("window closed during the stop") << "close";
        QTest::newRow("disconnect during the stop") << "disconnect";
        // The teardown that follows waits for the stop and its box as well.
        QTest::newRow("link ends by itself during the stop") << "link ends";
    }
    void stopAnswersWhileWriting()
    {
        QFETCH(QString, during);
        const QString name = "behind_" + QString(during).remove('+');
        HoldingWindow w;
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ScriptedSeam seam;
        Held *held = startHeld(w, recordings.path() + "/", name, DataWriterFactory::Csv);
        QVERIFY(held);
        DataWriter *writer = w.getRecordingWriter();
        const QString path = writer->getSavePath();
        const QString file = path + name + "_000.csv";
        DeviceConfigModel *model = w.getModel();
        QLineEdit *note = w.getConnection()->labBookView->noteEdit();
        note->clear();
        QTimer timer;
        // The writer's figures at the end of the stop (it may go with the window after it).
        quint64 written = 0;
        quint64 offered = 0;
        int missedTicks = -1;
        int pacedBatches = 0;
        int boxesAtStop = -1;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] {
            written = writer->getWrittenSamples();
            offered = held->offered.load();
            missedTicks = held->missedTicks();
            pacedBatches = held->pacedBatches();
            boxesAtStop = seam.shown.size();
            timer.stop(); // the writer may go with the window from here on
        });
        int boxesAtTeardown = -1;
        connect(w.getConnection()->settingsDock, &QObject::destroyed, this,
                [&] { boxesAtTeardown = seam.shown.size(); });

        // What each tick during the stop found.
        int stopTicks = 0;
        QStringList progress;
        bool unlocked = false;
        bool typed = false;
        bool torn = false;
        bool asked = false;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            held->tick();
            if (!model->isStopping())
                return;
            if (stopTicks++ == 0) {
                // Before the progress shows: what the user does acts on nothing.
                QTest::keyClicks(note, "typed");
                w.onSaveRequest(DcvQuickSave);
            }
            torn = torn || !w.getConnection();
            unlocked = unlocked || (!torn && controlsEnabled(w));
            typed = typed || !note->text().isEmpty();
            StopProgress *shown = w.getStopProgress();
            if (!shown || !shown->isVisible())
                return;
            progress << shown->text();
            if (asked)
                return;
            asked = true;
            QTest::keyClicks(note, "typed");
            if (during == "Ctrl+C")
                QuitSignals::endAsClosed(w);
            else if (during == "close")
                w.windowHandle()->close(); // as the window manager's close button does
            else if (during == "disconnect")
                model->disconnectDevice(); // as the link-loss dialog's button does
            else if (during == "link ends") {
                // The producer stops and its reader wakes: the manager ends on its own thread.
                Device *device = w.getConnection()->device;
                device->stop();
                device->getBuffer().releaseFilled();
            }
        });
        timer.start();

        QTRY_COMPARE_WITH_TIMEOUT(seam.shown.size(), 1, 60000);
        QCOMPARE(missedTicks, 0);
        QVERIFY(pacedBatches > 10);
        QVERIFY(stopTicks > pacedBatches / 2);
        QVERIFY(!unlocked);
        QVERIFY(!typed);
        QVERIFY(!torn);
        QCOMPARE(boxesAtStop, 0);
        QCOMPARE(seam.shown[0].title, QString("The following error was detected while recording data:"));
        QVERIFY(seam.shown[0].text.startsWith("Recording cannot keep up with the data stream.\n"));
        QVERIFY(!model->isRecording());

        // The seconds left, shown from the start of the stop down to its end.
        QVERIFY(!progress.isEmpty());
        QVector<int> seconds;
        const QRegularExpression left("^Writing the recording's last seconds to disk\\.\nLeft to write: (\\d+) s$");
        for (const QString &text : qAsConst(progress)) {
            const QRegularExpressionMatch m = left.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            seconds << m.captured(1).toInt();
        }
        QVERIFY2(seconds.first() >= 2, qPrintable(progress.first()));
        for (int i = 1; i < seconds.size(); ++i)
            QVERIFY(seconds[i] <= seconds[i - 1]);
        QVERIFY(seconds.last() < seconds.first());

        // Every packet made before the stop and offered is in the file; what
        // the stream dropped while the writer held it back is said.
        QVERIFY(offered > 0);
        QCOMPARE(written, offered);
        const quint64 made = model->recordingUntil() - model->recordingFrom();
        // A link that ends leaves what the amplifier's ring still held unread.
        QCOMPARE(written + (during == "link ends" ? model->recordingLeftOut() : 0), made);
        const QByteArray csv = session::readAll(file).toLatin1();
        QCOMPARE(quint64(csv.count('\n')), 1 + written);
        if (model->recordingLeftOut() > 0)
            QVERIFY(seam.shown[0].text.contains(
                QString("(%1 samples) made during the recording were left out.\n").arg(model->recordingLeftOut())));

        QVERIFY(asked);
        if (during == "Ctrl+C" || during == "close") {
            // The close it asked for comes after the stop and its box: the window goes.
            QTRY_VERIFY(!w.isVisible());
            QVERIFY(!w.getConnection());
            QCOMPARE(boxesAtTeardown, 1);
            // The quit it asked for is spent, for the tests after this one.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        } else if (during == "disconnect" || during == "link ends") {
            QTRY_VERIFY(!w.getConnection());
            QCOMPARE(boxesAtTeardown, 1);
            QVERIFY(w.isVisible());
            // Finished once, then deleted.
            QTRY_COMPARE(w.finishedWritersCount(), 0);
        } else {
            QTRY_VERIFY(controlsEnabled(w));
            QVERIFY(!model->isRecording()); // the second stop started nothing
            session::disconnect(w);
        }
        QCOMPARE(seam.shown.size(), 1);
    }

    // The amplifier unplugged during a slow stop of an ABF recording, and a
    // note written meanwhile: the files are finished once the writer is
    // done, the progress counts on, the link-loss dialog comes after the
    // stop; neither the note nor the loss is in the recording's lab book or
    // its tags: the session lab book has both, outside the recording.
    void unpluggedDuringASlowStop()
    {
        session::clearLabBooks(home());
        // Plugged in again however the test ends: the tests after it use it.
        struct Replug {
            std::shared_ptr<SimulatedAmplifier> amplifier = session::amplifier(Amplifier);
            bool out = false;
            ~Replug()
            {
                if (out)
                    SimulatedUsbBus::defaultBus().plug(amplifier);
            }
        } replug;
        QVERIFY(replug.amplifier);
        HoldingWindow w;
        ScriptedSeam seam;
        DeviceConfigModel *model = w.getModel();
        bool stopOver = false;
        int dialogs = 0;
        bool dialogDuringStop = false;
        seam.answerDialog(QDialog::Rejected, [&](QDialog *d) {
            dialogs += d->windowTitle() == "Warning";
            dialogDuringStop = dialogDuringStop || model->isStopping() || !stopOver;
        });
        Held *held = startHeld(w, recordings.path() + "/", "unplugged", DataWriterFactory::Abf);
        QVERIFY(held);
        DataWriter *writer = w.getRecordingWriter();
        const QString path = writer->getSavePath();
        writeNote(w, "before the stop");
        quint64 written = 0;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] {
            stopOver = true;
            written = writer->getWrittenSamples();
        });

        QTimer timer;
        QStringList afterUnplug;
        bool unplugged = false;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            held->tick();
            StopProgress *shown = w.getStopProgress();
            if (!model->isStopping() || !shown)
                return;
            if (!unplugged) {
                unplugged = true;
                writeNote(w, "during the stop");
                replug.out = SimulatedUsbBus::defaultBus().unplug(Amplifier);
            } else if (afterUnplug.isEmpty() || afterUnplug.last() != shown->text()) {
                afterUnplug << shown->text();
            }
        });
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(stopOver, 60000);
        timer.stop();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs, 1, 10000);
        QVERIFY(replug.out);
        QVERIFY(!dialogDuringStop);
        QVERIFY2(afterUnplug.size() >= 2, qPrintable(afterUnplug.join(" | ")));
        QCOMPARE(seam.shown.size(), 1);
        QVERIFY(seam.shown[0].text.startsWith("Recording cannot keep up with the data stream.\n"));

        const QString book = session::readAll(path + "unplugged_lab_book.txt");
        QVERIFY(book.contains("'before the stop'"));
        QVERIFY(!book.contains("during the stop"));
        QVERIFY(!book.contains("USB connection lost"));
        const QString sessionBook = session::sessionLabBook(home());
        QVERIFY(sessionBook.contains(", Not Recording, Written Note, 'during the stop'"));
        QVERIFY(sessionBook.contains(", Not Recording, Written Note, 'USB connection lost'"));
        QVERIFY(sessionBook.indexOf("USB connection lost") < sessionBook.indexOf("_Stopped recording"));

        QTRY_VERIFY(AbfFolder(path).readable && AbfFolder(path).tags == Channels);
        for (const QString &name : QDir(path).entryList({"*.abf"}, QDir::Files)) {
            const AbfFileContent file(path + name);
            QCOMPARE(file.values.size(), 2 * qint64(written));
            QCOMPARE(file.tagComments().size(), 1);
            QVERIFY(file.tagComments()[0].startsWith("before the stop"));
            QVERIFY(file.tagTimes()[0] < 2 * qint64(written));
        }
        session::disconnect(w);
    }

    // A stop whose disk does not answer (a write that never returns): after
    // a while without a write the progress says so, with the folder, and
    // offers to end the program without the rest; the stop goes on waiting
    // until the user chooses, and ends as usual once the disk answers.
    void stalledDiskCanEnd_data()
    {
        QTest::addColumn<bool>("endChosen");
        QTest::newRow("the user ends it") << true;
        QTest::newRow("the disk answers again") << false;
    }
    void stalledDiskCanEnd()
    {
        QFETCH(bool, endChosen);
        const QString name = endChosen ? "stalled_end" : "stalled_on";
        HoldingWindow w;
        ScriptedSeam seam;
        Held *held = startHeld(w, recordings.path() + "/", name, DataWriterFactory::Csv);
        QVERIFY(held);
        DataWriter *writer = w.getRecordingWriter();
        const QString path = writer->getSavePath();
        DeviceConfigModel *model = w.getModel();
        quint64 written = 0;
        bool stopOver = false;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] {
            stopOver = true;
            written = writer->getWrittenSamples();
        });

        QTimer timer;
        QString stalledText;
        bool answeredAgain = false;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            held->tick();
            StopProgress *shown = w.getStopProgress();
            if (!model->isStopping() || !shown)
                return;
            if (!held->isStuck() && stalledText.isEmpty()) {
                held->stick();
            } else if (shown->isStalled() && stalledText.isEmpty()) {
                stalledText = shown->text();
                QVERIFY(shown->endButton()->isVisible());
                if (endChosen) {
                    QTest::mouseClick(shown->endButton(), Qt::LeftButton);
                } else {
                    held->unstick();
                }
            } else if (!stalledText.isEmpty() && !shown->isStalled()) {
                answeredAgain = true;
            }
        });
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(stopOver, 60000);
        timer.stop();
        QVERIFY2(stalledText.startsWith(QString("Nothing has been written to \"%1\" for 1 s: its disk does not "
                                                "answer.\nLeft to write: ")
                                            .arg(path)),
                 qPrintable(stalledText));
        QVERIFY(stalledText.contains("Ending the program now loses the last "));
        if (endChosen) {
            QCOMPARE(w.endsAsked.size(), 1);
            QVERIFY(w.endsAsked[0].startsWith(path + " "));
            QVERIFY(w.endsAsked[0].section(' ', -1).toULongLong() > 0);
        } else {
            QVERIFY(w.endsAsked.isEmpty());
            QVERIFY(answeredAgain);
        }
        // Waited for all the same: the file is whole.
        const QByteArray csv = session::readAll(path + name + "_000.csv").toLatin1();
        QCOMPARE(quint64(csv.count('\n')), 1 + written);
        QCOMPARE(written, model->recordingUntil() - model->recordingFrom());
        QTRY_COMPARE(seam.shown.size(), 1); // the box of the queue that filled
        session::disconnect(w);
    }

    // A user's stop while another consumer held the stream back for
    // seconds: the packets made before the stop still wait in the
    // amplifier's ring. The stop waits for them with the window answering
    // and counts them in its figure, and they are written once they move.
    // When they never move again, the stop gives up after 2 s and says on
    // the screen, after the stop, what was left out, as the run log does.
    void userStopWaitsForWhatTheStreamHeldBack_data()
    {
        QTest::addColumn<bool>("letGo");
        QTest::newRow("let go during the stop") << true;
        QTest::newRow("held for good") << false;
    }
    void userStopWaitsForWhatTheStreamHeldBack()
    {
        QFETCH(bool, letGo);
        const QString name = letGo ? "heldback_go" : "heldback_kept";
        storeRecordingSettings(recordings.path() + "/", name, 0);
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, Amplifier));
        ScriptedSeam seam;
        DeviceConfigModel *model = w.getModel();
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        // Let go and taken off the stream however the test ends.
        struct HeldBack {
            WorkerGate gate;
            Holder holder{&gate};
            DeviceManager *manager;
            explicit HeldBack(DeviceManager *m) : manager(m)
            {
                gate.close();
                holder.enabled = true;
                holder.start();
                manager->addConsumer(&holder);
            }
            ~HeldBack()
            {
                gate.openWide();
                manager->removeConsumer(&holder);
            }
        } heldBack(model->getManager());
        WorkerGate &gate = heldBack.gate;
        QTest::qWait(3000);

        QTimer timer;
        QStringList progress;
        int ticks = 0;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            if (!model->isStopping())
                return;
            ++ticks;
            // A batch (1,000 packets) every 8 ticks: slower than the stream held back.
            if (letGo && ticks % 8 == 0)
                gate.open.release();
            if (StopProgress *shown = w.getStopProgress())
                progress << shown->text();
        });
        timer.start();
        MessageLog log;
        quint64 written = 0;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] { written = writer->getWrittenSamples(); });
        w.onSaveRequest(DcvQuickSave); // the user's stop
        timer.stop();
        QVERIFY(!model->isRecording());
        QVERIFY(ticks > 10);
        QVERIFY(!progress.isEmpty());
        const QRegularExpression left("Left to write: (\\d+) s$");
        QVERIFY2(left.match(progress.first()).captured(1).toInt() >= 1, qPrintable(progress.first()));

        const quint64 made = model->recordingUntil() - model->recordingFrom();
        const quint64 leftOut = model->recordingLeftOut();
        QCOMPARE(written + leftOut, made);
        QFile data(path + name + "_000.dat");
        QCOMPARE(data.size(), qint64(written) * (Channels + 1) * qint64(sizeof(float)));
        if (letGo) {
            QCOMPARE(leftOut, quint64(0));
            QTest::qWait(100);
            QVERIFY(seam.shown.isEmpty());
        } else {
            QVERIFY(leftOut > 0);
            const QString said = DeviceConfigModel::leftOutText(leftOut, model->getFrequency());
            QTRY_COMPARE(seam.shown.size(), 1);
            QCOMPARE(seam.shown[0].title, QString("Part of the recording is missing"));
            QVERIFY(seam.shown[0].text.startsWith(said + "\n"));
            QCOMPARE(log.count(said), 1);
        }
    }

    void automaticStop()
    {
        session::clearLabBooks(home());
        storeRecordingSettings(recordings.path() + "/", "auto", 0);
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        w.onSaveRequest(DcvQuickSave);
        DataWriter *first = w.getRecordingWriter();
        writeNote(w, "automatic");
        // Stopped by hand while its automatic stop is on its way: no new recording.
        emit first->onAutoStop();
        w.onSaveRequest(DcvQuickSave);
        QTest::qWait(50);
        QVERIFY(!w.getModel()->isRecording());

        // A recording's own automatic stop ends it as a stop request does.
        w.onSaveRequest(DcvQuickSave);
        DataWriter *second = w.getRecordingWriter();
        QVERIFY(second && w.getModel()->isRecording());
        emit second->onAutoStop();
        QTRY_VERIFY(!w.getModel()->isRecording());
        QVERIFY(controlsEnabled(w));
        session::disconnect(w);
        QCOMPARE(session::sessionLabBook(home()).count("_Stopped recording"), 2);
    }

    // Only an ABF recording takes the lab book's entries as tags and resolves
    // a pending placeholder when it stops.
    void placeholdersAndTags_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("resolved");
        QTest::newRow("raw") << 0 << false;
        QTest::newRow("abf") << 2 << true;
    }
    void placeholdersAndTags()
    {
        QFETCH(int, format);
        QFETCH(bool, resolved);
        storeRecordingSettings(recordings.path() + "/", QString("tags%1").arg(format), format);
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        w.onSaveRequest(DcvQuickSave);
        const QString path = w.getRecordingWriter()->getSavePath();
        writeNote(w, "first pore");
        writeNote(w, QString()); // marks the moment of a note still to be typed
        LabBookView *view = w.getConnection()->labBookView;
        QVERIFY(view->isPlaceholderPending());
        QTest::qWait(100);
        w.onSaveRequest(DcvQuickSave);
        QCOMPARE(!view->isPlaceholderPending(), resolved);
        session::disconnect(w);

        const AbfFolder abf(path);
        QVERIFY(abf.readable);
        QCOMPARE(abf.entries.size(), format == 2 ? Channels : 0);
        QCOMPARE(abf.tags > 0, format == 2);
    }

    void endings_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("format");
        for (const char *ending : {"disconnect", "removal", "close", "close after stop"}) {
            QTest::newRow(qPrintable(QString(ending) + ", raw")) << ending << 0;
            QTest::newRow(qPrintable(QString(ending) + ", abf")) << ending << 2;
        }
    }
    void endings()
    {
        QFETCH(QString, ending);
        QFETCH(int, format);
        session::clearLabBooks(home());
        storeRecordingSettings(recordings.path() + "/", "end", format);
        QString path;
        quint64 written = 0;
        {
            MainWindow w;
            QVERIFY(session::connectTo(w, Amplifier));
            w.onSaveRequest(DcvQuickSave);
            DataWriter *writer = w.getRecordingWriter();
            QVERIFY(writer);
            path = writer->getSavePath();
            connect(w.getModel(), &DeviceConfigModel::recordingStop, this, [&] { written = writer->getWrittenSamples(); });
            writeNote(w, "before the end");
            QTRY_VERIFY(writer->getWrittenSamples() > 2000);
            if (ending == "disconnect") {
                // The dock's button is locked while recording; the link-loss dialog's is not.
                w.getModel()->disconnectDevice();
            } else if (ending == "removal") {
                w.getModel()->removeDevice(Amplifier);
                QCOMPARE(session::indexOf(w, Amplifier), -1);
            } else if (ending == "close") {
                w.close();
            } else {
                w.onSaveRequest(DcvQuickSave);
                QTest::qWait(100);
                w.close();
            }
            QVERIFY(!w.getConnection());
            QVERIFY(!w.getModel()->isRecording());
        }
        QVERIFY(written > 2000);
        const QString book = session::sessionLabBook(home());
        QCOMPARE(book.count("_Stopped recording"), 1);
        QVERIFY(book.contains("before the end"));

        if (format == 0) {
            QFile data(path + "end_000.dat");
            QCOMPARE(data.size(), qint64(written) * (Channels + 1) * qint64(sizeof(float)));
        } else {
            const AbfFolder abf(path);
            QVERIFY(abf.readable);
            QCOMPARE(abf.entries, QVector<qint64>(Channels, qint64(2 * written)));
            for (qint64 spare : abf.spare)
                QVERIFY(spare >= 0);
            // Tags are written when the files are closed: the note is among them.
            QVERIFY(abf.tags > 0);
        }
    }
};

QTEST_MAIN(TestRecordingWindow)
#include "tst_recordingwindow.moc"
