// The jobs of the main window end to end: a filtered copy against scipy's
// filter, exports in each format re-opened (ABF also by an independent
// reader), and the ways a job ends early: a write error, a folder that cannot
// be written, the stop button, a small pool and closing the window.
#include "analysis/files/Marker.h"
#include "analysis/files/MarkerStore.h"
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/export/AbfDataWriter.h"
#include "analysis/files/export/BinaryDataWriter.h"
#include "analysis/files/export/CsvDataWriter.h"
#include "analysis/files/export/ExportJob.h"
#include "analysis/files/export/MovedLabBook.h"
#include "analysis/files/projects/OpenProjectDialog.h"
#include "analysis/files/projects/Project.h"
#include "analysis/files/projects/ProjectEntity.h"
#include "analysis/files/projects/ProjectsContainer.h"
#include "analysis/offline/FilterFIRDialog.h"
#include "analysis/shell/JobRunner.h"
#include "analysis/shell/SaveDialog.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/PlotMarkerManager.h"
#include "analysis/views/tests/helper_CanvasDraws.h"

#include "common/testsupport/FileSizeLimit.h"
#include "common/testsupport/MessageLog.h"
#include "common/writers/ABF.h"

#include "helper_Open.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QEventLoop>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>

namespace {

constexpr int FirSamples = 20000;
constexpr int FirCopyChannels = 3;
constexpr int ExportSamples = 40000;
const QByteArray DegreeLine = "Bath temperature: 21.5 \xC2\xB0" "C";

std::vector<float> readFloats(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::vector<float> out(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Distance in representable floats.
qint64 ulps(float a, float b)
{
    qint32 ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    if (ia < 0)
        ia = std::numeric_limits<qint32>::min() - ia;
    if (ib < 0)
        ib = std::numeric_limits<qint32>::min() - ib;
    return std::llabs(qint64(ia) - qint64(ib));
}

// Answers the range question with the view's cursors and the save dialog
// with the folder, the name and the format given.
void answerExport(ScriptedSeam &seam, const QString &folder, const QString &name, int format)
{
    seam.answerDialog(QDialog::Accepted);
    seam.answerDialog(QDialog::Accepted, [folder, name, format](QDialog *d) {
        d->findChild<QLineEdit *>("txtDirPath")->setText(folder);
        d->findChild<QLineEdit *>("txtName")->setText(name);
        const char *buttons[] = {"rbDatFormat", "rbCsvFormat", "rbAbfFormat"};
        d->findChild<QRadioButton *>(buttons[format])->click();
    });
}

QAction *action(pnq::MainWindow &w, const char *name)
{
    return w.findChild<QAction *>(name);
}

// Descriptors of this process open on files below a folder.
int openFilesBelow(const QString &folder)
{
    int n = 0;
    const QDir fds("/proc/self/fd");
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget().startsWith(folder))
            ++n;
    }
    return n;
}

// Message boxes that, as modal ones do, show and run an event loop of their
// own until they are answered: here once answerWhen holds, after what the
// program had posted by then (the user reads on while the program goes on
// behind the box). The box is shown as the program's are: a bare loop that
// posts nothing, opened from a posted event, was seen to leave an event
// posted just before it undelivered until it ended, which a real box's own
// posted events never allow.
class ModalSeam : public ScriptedSeam
{
public:
    QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                        const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        const QMessageBox::StandardButton answer =
            ScriptedSeam::message(parent, icon, title, text, buttons, defaultButton);
        if (answerWhen) {
            ++openBoxes;
            QMessageBox box(icon, title, text, buttons, parent);
            box.show();
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop, &poll] {
                if (!answerWhen())
                    return;
                poll.stop();
                // Two rounds: what the events posted now post in turn runs too.
                QMetaObject::invokeMethod(&loop, [&loop] {
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                }, Qt::QueuedConnection);
            });
            poll.start(5);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
            --openBoxes;
        }
        return answer;
    }

    std::function<bool()> answerWhen;
    int openBoxes = 0;
};

// Where a writer last wrote and where it closed its files.
struct WriterThreads {
    std::atomic<QThread *> lastWrite{nullptr};
    std::atomic<QThread *> closed{nullptr};
};

template <class Writer>
class ThreadProbed : public Writer
{
public:
    template <class... Args>
    explicit ThreadProbed(WriterThreads &t, Args &&...args) : Writer(std::forward<Args>(args)...), threads(t)
    {
    }
    bool writeToFile(const char *data, qint64 n) override
    {
        threads.lastWrite = QThread::currentThread();
        return Writer::writeToFile(data, n);
    }
    void finishSaving() override
    {
        threads.closed = QThread::currentThread();
        Writer::finishSaving();
    }

private:
    WriterThreads &threads;
};

} // namespace

class TestExportJobs : public QObject
{
    Q_OBJECT

    QTemporaryDir data;
    fixture::Spec exportSpec;
    fixture::Recording exportSource;
    fixture::Recording notedSource; // the export source with notes at 0.5, 1.5 and 3.8 s

    // A window with the export source open, its cursors at 1.0 s and 3.5 s.
    struct Opened {
        pnq::MainWindow window;
        ContentWidget *view = nullptr;
        pnq::JobRunner *jobs() { return window.getJobRunner(); }
    };
    bool open(Opened &o, ScriptedSeam &seam, const QString &header)
    {
        o.view = openRecording(o.window, seam, header);
        if (!o.view)
            return false;
        o.view->getCurrentPlot()->setFirstCursorValue(1.0);
        o.view->getCurrentPlot()->setSecondCursorValue(3.5);
        return true;
    }
    // Opens the export source and exports its range as raw data into folder.
    bool startExport(Opened &o, ScriptedSeam &seam, const QString &folder)
    {
        if (!open(o, seam, exportSource.header))
            return false;
        answerExport(seam, folder, "Out", 0);
        o.window.findChild<QAction *>("actionExport_Data")->trigger();
        return true;
    }
    // The next job finishes at its first progress report, however fast its
    // producer: connected before the job starts.
    void finishAtFirstReport(pnq::JobRunner *jobs)
    {
        connect(jobs, &pnq::JobRunner::jobStarting, this, [](ExportJob *job) {
            FileReaderProducer *producer = job->getProducer();
            connect(producer, &FileReaderProducer::onProgress, producer, [producer](int) { producer->finish(); },
                    Qt::DirectConnection);
        });
    }
    static bool waitForJobs(pnq::JobRunner *jobs)
    {
        QElapsedTimer waited;
        waited.start();
        while (jobs->runningJobs() > 0 && waited.elapsed() < 60000)
            QTest::qWait(20);
        return jobs->runningJobs() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        useAnalyzerIdentity();
        exportSpec = fixture::specIn(data.path() + "/");
        exportSpec.name = "Source";
        exportSpec.channels = 2;
        exportSpec.rateHz = 10000;
        exportSpec.samples = ExportSamples;
        exportSpec.headerTemplate = fixture::defaultTemplate(2) + QString::fromUtf8(DegreeLine) + "\n";
        exportSpec.notes.push_back(fixture::note(1500, "export note", 1));
        exportSource = fixture::write(exportSpec);
        QVERIFY(exportSource.ok);
        QVERIFY(readAll(exportSource.header).contains(DegreeLine));

        fixture::Spec noted = exportSpec;
        noted.folder = data.path() + "/noted/";
        noted.notes = {fixture::note(500, "before", 1), fixture::note(1500, "inside", 2),
                       fixture::note(3800, "after", 1)};
        notedSource = fixture::write(noted);
        QVERIFY(notedSource.ok);
    }

    void init() { QSettings().remove(pnq::SaveDialog::SettingsGroup); }

    // The copy holds scipy's filter of each current within a float step and
    // the voltage as it was; it opens as an entity of the same project.
    void firCopy()
    {
        const std::vector<float> input = readFloats(REFERENCE_DIR "/fir_copy_input.f32");
        const std::vector<float> expected = readFloats(REFERENCE_DIR "/fir_copy_output.f32");
        QCOMPARE(int(input.size()), FirSamples * FirCopyChannels);
        QCOMPARE(expected.size(), input.size());
        fixture::Spec spec = fixture::specIn(data.path() + "/fir/");
        spec.channels = FirCopyChannels;
        spec.rateHz = 20000;
        spec.samples = FirSamples;
        spec.current = [&input](qint64 s, int c) { return input[std::size_t(c) * FirSamples + std::size_t(s)]; };
        const fixture::Recording source = fixture::write(spec);
        QVERIFY(source.ok);

        ScriptedSeam seam;
        pnq::MainWindow w;
        ContentWidget *view = openRecording(w, seam, source.header);
        QVERIFY(view);
        Project *project = ProjectsContainer::getInstance()->getSelectedProject();
        QSignalSpy created(&w, &pnq::MainWindow::NewContent);
        seam.answerDialog(QDialog::Accepted, [](QDialog *d) {
            auto *dialog = qobject_cast<pnq::FilterFIRDialog *>(d);
            dialog->comboBox()->setCurrentIndex(dialog->comboBox()->findText("2 kHz"));
        });
        action(w, "actionFIR")->trigger();
        QVERIFY(!action(w, "actionFIR")->isEnabled());
        w.setEnableCommands(true);
        QVERIFY(!action(w, "actionFIR")->isEnabled());
        QVERIFY(created.wait(60000));
        QVERIFY(action(w, "actionFIR")->isEnabled());
        QVERIFY2(seam.shown.isEmpty() && seam.unexpected.isEmpty(), qPrintable(seam.unexpected.join("; ")));

        auto *copy = created.first().first().value<ContentWidget *>();
        QCOMPARE(copy->windowTitle(), view->windowTitle() + " 2 kHz");
        QCOMPARE(project->getEntities().size(), 2);
        QCOMPARE(project->getEntities().last()->getName(), QString("FIR 2 kHz"));
        auto *loader = dynamic_cast<SectionLoader *>(project->getEntities().last()->getModel());
        QVERIFY(loader);
        IMultiFileReader *reader = loader->getReader();
        QCOMPARE(reader->getHeaderFilePath(), source.header);
        QCOMPARE(reader->getSize(), qint64(FirSamples));
        QVERIFY(QFileInfo(w.getFilterFolder() + "000").isDir());

        MultiFileReader in(source.header);
        qint64 worst = 0;
        for (int s = 0; s < FirSamples; ++s) {
            for (int c = 0; c < FirCopyChannels; ++c)
                worst = std::max(worst, ulps(float(reader->getSampleAt(s, c)),
                                             expected[std::size_t(c) * FirSamples + std::size_t(s)]));
            if (float(reader->getSampleAt(s, FirCopyChannels)) != float(in.getSampleAt(s, FirCopyChannels)))
                QFAIL(qPrintable(QString("voltage of sample %1 changed").arg(s)));
        }
        QVERIFY2(worst <= 1, qPrintable(QString("%1 float steps from scipy").arg(worst)));

        // A further copy of the copy takes the source's header; an entry
        // already in the folder is passed over.
        QVERIFY(QDir().mkpath(w.getFilterFolder() + "001"));
        QCOMPARE(w.getFilteredDataName(), QString("002"));
        QCOMPARE(w.getFilteredDataName(), QString("003"));
        // So is a link, also one whose target is gone.
        QVERIFY(QFile::link(w.getFilterFolder() + "gone", w.getFilterFolder() + "004"));
        QCOMPARE(w.getFilteredDataName(), QString("005"));
    }

    // The copy's header gives the band the taps pass as its bandwidth, in
    // the source's unit (the source's is 1 kHz; 500 Hz passes to 484 Hz at
    // 10 kHz), so that the open dialog shows both alike; its lab book names
    // the filter before the source's note; exporting the copy keeps both.
    void firCopySaysItIsFiltered()
    {
        ScriptedSeam seam;
        pnq::MainWindow w;
        QVERIFY(openRecording(w, seam, exportSource.header));
        QSignalSpy created(&w, &pnq::MainWindow::NewContent);
        seam.answerDialog(QDialog::Accepted); // the first cut, 500 Hz
        action(w, "actionFIR")->trigger();
        QVERIFY(created.wait(60000));
        auto *copyView = created.first().first().value<ContentWidget *>();
        auto *loader = dynamic_cast<SectionLoader *>(
            ProjectsContainer::getInstance()->getSelectedProject()->getEntities().last()->getModel());
        QVERIFY(loader);
        const QString filterNote = "FIR low-pass 500 Hz (-3 dB at 484 Hz; 251 taps; the data lag 125 samples)";
        const auto says = [&filterNote](IMultiFileReader &reader, const QString &what) {
            if (reader.getHeader().bandwidth != "0.484")
                return what + " bandwidth " + reader.getHeader().bandwidth;
            if (!reader.GetMarkerStore())
                return what + " without a lab book";
            const QStringList notes = markersOf(reader);
            const QStringList expected({"0 0 " + filterNote, "1.5 1 export note"});
            return notes == expected ? QString() : what + " notes " + notes.join("; ");
        };
        const QStringList copies = filesIn(w.getFilterFolder(), "*.glv");
        QCOMPARE(copies.size(), 1);
        QVERIFY(readAll(copies.first()).contains("\nFinal bandwidth: 0.484 kHz (FIR low-pass 500 Hz)\n"));
        MultiFileReader copy(copies.first());
        MultiFileReader source(exportSource.header);
        QCOMPARE(OpenProjectDialog::statusTexts(source).at(3), QString("Bandwidth: 1"));
        QCOMPARE(OpenProjectDialog::statusTexts(copy).at(3), QString("Bandwidth: 0.484"));
        const QString copyTold = says(copy, "copy");
        QVERIFY2(copyTold.isEmpty(), qPrintable(copyTold));

        // The whole copy: an export keeps the lab book's times as they are.
        w.setSelectedContentView(copyView);
        copyView->getCurrentPlot()->setFirstCursorValue(0.0);
        copyView->getCurrentPlot()->setSecondCursorValue(4.0);
        answerExport(seam, data.path() + "/copy-export/", "Out", 0);
        action(w, "actionExport_Data")->trigger();
        QVERIFY(waitForJobs(w.getJobRunner()));
        QVERIFY2(seam.shown.isEmpty() && seam.unexpected.isEmpty(), qPrintable(seam.unexpected.join("; ")));
        const QStringList exported = filesIn(data.path() + "/copy-export", "*.glv");
        QCOMPARE(exported.size(), 1);
        MultiFileReader out(exported.first());
        QCOMPARE(out.getStatus(), 0);
        const QString exportTold = says(out, "export");
        QVERIFY2(exportTold.isEmpty(), qPrintable(exportTold));
    }

    // The copy opens as the selected view, and the marker panes follow it at
    // once: its filter's note, then the source's.
    void panesFollowTheFilteredCopy()
    {
        ScriptedSeam seam;
        pnq::MainWindow w;
        w.show();
        ContentWidget *source = openRecording(w, seam, exportSource.header);
        QVERIFY(source);
        auto *list = w.findChild<QTableWidget *>("markerList");
        QCOMPARE(list->rowCount(), 1);
        QSignalSpy created(&w, &pnq::MainWindow::NewContent);
        seam.answerDialog(QDialog::Accepted); // the first cut, 500 Hz
        action(w, "actionFIR")->trigger();
        QVERIFY(created.wait(60000));
        auto *copy = created.first().first().value<ContentWidget *>();
        QTRY_COMPARE(list->rowCount(), 2);
        const QList<Marker *> copyMarkers = copy->GetPlotMarkerManager()->GetMarkers(true, false);
        for (int row = 0; row < 2; ++row)
            QCOMPARE(reinterpret_cast<Marker *>(list->item(row, 0)->data(Qt::UserRole).value<quintptr>()),
                     copyMarkers.value(row));
        QCOMPARE(w.getSelectedContentView(), copy);
        QCOMPARE(w.GetMarkerManager(), static_cast<IPlotMarkerManager *>(copy->GetPlotMarkerManager()));
        QVERIFY(w.findChild<QMenu *>("menuMarker")->isEnabled());
        QVERIFY2(seam.shown.isEmpty() && seam.unexpected.isEmpty(), qPrintable(seam.unexpected.join("; ")));
    }

    // The copy's plots are drawn once each, in turns of the event loop of
    // their own after the view is built (the window answering between): the
    // window's bar, shown by the copy's load, has a paint pending when the
    // view is built, and the view's axis announcements, taken after that
    // paint, draw nothing again.
    void firCopyIsDrawnOnce()
    {
        const fixture::Recording source = writeRecording(data.path(), "Drawn", false, 10000, 16);
        QVERIFY(source.ok);
        ScriptedSeam seam;
        pnq::MainWindow w;
        QVERIFY(showWindow(w, QSize(1200, 800)));
        QVERIFY(openRecording(w, seam, source.header));
        CanvasDraws draws;
        LoopTurns beforeDrawn([&] { return draws.draws.isEmpty(); });
        LoopTurns betweenPlots([&] { return draws.draws.size() == 1; });
        connect(&w, &pnq::MainWindow::NewContent, this, [&](ContentWidget *copy) {
            for (ControlledPlot *plot : {copy->getCurrentPlot(), copy->getVoltagePlot()})
                draws.watch(plot->getPlot());
            beforeDrawn.start();
            betweenPlots.start();
        });
        seam.answerDialog(QDialog::Accepted, [](QDialog *d) {
            auto *dialog = qobject_cast<pnq::FilterFIRDialog *>(d);
            dialog->comboBox()->setCurrentIndex(dialog->comboBox()->findText("2 kHz"));
        });
        action(w, "actionFIR")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(draws.draws.size(), 2, 60000);
        QVERIFY2(beforeDrawn.turns >= 1, qPrintable(QString("answered %1 times before").arg(beforeDrawn.turns)));
        QVERIFY2(betweenPlots.turns >= 1, qPrintable(QString("answered %1 times between").arg(betweenPlots.turns)));
        QTRY_VERIFY(draws.paints >= 4); // shown
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        for (int drawn : draws.draws)
            QCOMPARE(drawn, 1);
        // The copy's sub-window passes the focus on along its own controls.
        auto *sub = qobject_cast<QMdiSubWindow *>(w.getSelectedContentView()->parentWidget());
        QVERIFY(sub && sub->isAncestorOf(sub->nextInFocusChain()));
        QVERIFY2(seam.shown.isEmpty() && seam.unexpected.isEmpty(), qPrintable(seam.unexpected.join("; ")));
    }

    // A filtering job stopped before its end makes no copy, as after a
    // write error: nothing opens, the box says so, and FIR is offered again.
    void firStopped()
    {
        ScriptedSeam seam;
        pnq::MainWindow w;
        QVERIFY(openRecording(w, seam, exportSource.header));
        Project *project = ProjectsContainer::getInstance()->getSelectedProject();
        QSignalSpy created(&w, &pnq::MainWindow::NewContent);
        finishAtFirstReport(w.getJobRunner());
        seam.answerDialog(QDialog::Accepted);
        action(w, "actionFIR")->trigger();
        QVERIFY(w.getJobRunner()->findChild<ExportJob *>());
        QVERIFY(waitForJobs(w.getJobRunner()));
        QTRY_COMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Information);
        QCOMPARE(seam.shown[0].title, QString("FIR"));
        QCOMPARE(seam.shown[0].text, QString("The filtering was stopped before its end.\nNo filtered copy was made."));
        QTest::qWait(100);
        QVERIFY(created.isEmpty());
        QCOMPARE(project->getEntities().size(), 1);
        QVERIFY(QDir(w.getFilterFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(action(w, "actionFIR")->isEnabled());
    }

    // A filtered copy fails on a full disk while its box is open: the box's
    // own event loop runs the job's end, as a modal box does. Once the box
    // is answered FIR works again at once.
    void firAgainAfterTheFailureBox()
    {
        ModalSeam seam;
        Opened o;
        QVERIFY(open(o, seam, exportSource.header));
        pnq::JobRunner *jobs = o.jobs();
        // Answered once the job has ended.
        QWidget *stop = o.window.findChild<QWidget *>("stopProcessBtn");
        seam.answerWhen = [stop] { return stop->isHidden(); };
        {
            FileSizeLimit limit(50003);
            QVERIFY(limit.isSet());
            seam.answerDialog(QDialog::Accepted);
            action(o.window, "actionFIR")->trigger();
            QCOMPARE(jobs->runningJobs(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(seam.shown.size() == 1 && seam.openBoxes == 0, 60000);
        }
        QVERIFY2(seam.shown[0].text.endsWith(": File too large\nPlease check that your disk has enough\nspace to "
                                             "perform the filtering.\nNo filtered copy was made."),
                 qPrintable(seam.shown[0].text));
        QVERIFY(action(o.window, "actionFIR")->isEnabled());
        seam.answerWhen = nullptr;
        QSignalSpy created(&o.window, &pnq::MainWindow::NewContent);
        seam.answerDialog(QDialog::Accepted);
        action(o.window, "actionFIR")->trigger();
        QCOMPARE(jobs->runningJobs(), 1);
        QVERIFY(created.wait(60000));
        QCOMPARE(seam.shown.size(), 1);
        QVERIFY(action(o.window, "actionFIR")->isEnabled());
    }

    void firCancelled()
    {
        ScriptedSeam seam;
        pnq::MainWindow w;
        QVERIFY(openRecording(w, seam, exportSource.header));
        seam.answerDialog(QDialog::Rejected);
        action(w, "actionFIR")->trigger();
        QCOMPARE(w.getJobRunner()->runningJobs(), 0);
        QVERIFY(action(w, "actionFIR")->isEnabled());
        QVERIFY(QDir(w.getFilterFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }

    // "FIR" offers only the cuts below half the recording's rate; with none
    // left it says why and makes no copy.
    void firCutsBelowHalfTheRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("1.22 kHz") << 1220.703125 << QStringList({"500 Hz"});
        QTest::newRow("800 Hz") << 800.0 << QStringList();
    }
    void firCutsBelowHalfTheRate()
    {
        QFETCH(double, rate);
        QFETCH(QStringList, offered);
        fixture::Spec spec = fixture::specIn(data.path() + "/rate " + QTest::currentDataTag() + "/");
        spec.rateHz = rate;
        const fixture::Recording source = fixture::write(spec);
        QVERIFY(source.ok);
        ScriptedSeam seam;
        pnq::MainWindow w;
        QVERIFY(openRecording(w, seam, source.header));
        QStringList enabled;
        seam.answerDialog(QDialog::Rejected, [&enabled](QDialog *d) {
            QComboBox *combo = qobject_cast<pnq::FilterFIRDialog *>(d)->comboBox();
            for (int i = 0; i < combo->count(); ++i)
                if (combo->model()->index(i, 0).flags() & Qt::ItemIsEnabled)
                    enabled << combo->itemText(i);
        });
        action(w, "actionFIR")->trigger();
        QCOMPARE(w.getJobRunner()->runningJobs(), 0);
        QVERIFY(QDir(w.getFilterFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(action(w, "actionFIR")->isEnabled());
        if (!offered.isEmpty()) {
            QCOMPARE(enabled, offered);
            QVERIFY(seam.shown.isEmpty());
            return;
        }
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown.first().title, QString("FIR"));
        QCOMPARE(seam.shown.first().text, QString("Every cut frequency is at or above half the recording's sampling "
                                                  "rate (400 Hz): no filtered copy can be made."));
        // The dialog was not asked: its scripted answer is still waiting.
        QVERIFY(enabled.isEmpty());
    }

    // 1.0 s to 3.5 s at 10 kHz: samples 10000 to 34999, lab book and header with it.
    void exportDat()
    {
        ScriptedSeam seam;
        Opened o;
        QVERIFY(startExport(o, seam, data.path() + "/dat/"));
        QVERIFY(waitForJobs(o.jobs()));
        QVERIFY2(seam.shown.isEmpty() && seam.unexpected.isEmpty(), qPrintable(seam.unexpected.join("; ")));
        // Whole: under its own name, and the status bar says where.
        QCOMPARE(QDir(data.path() + "/dat").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Out"});
        QCOMPARE(o.window.statusBar()->currentMessage(), "Export finished: " + data.path() + "/dat/Out");

        const QStringList dats = filesIn(data.path() + "/dat", "*.dat");
        QCOMPARE(dats.size(), 1);
        QCOMPARE(QFileInfo(dats.first()).size(), qint64(300000));
        const QStringList headers = filesIn(data.path() + "/dat", "*.glv");
        QCOMPARE(headers.size(), 1);
        const QByteArray header = readAll(headers.first());
        QVERIFY(header.startsWith("GLV Version: 2.0"));
        QVERIFY(header.contains(DegreeLine + "\n"));
        QCOMPARE(filesIn(data.path() + "/dat", "*lab_book*").size(), 1);

        MultiFileReader in(exportSource.header);
        MultiFileReader out(headers.first());
        QCOMPARE(out.getStatus(), 0);
        QCOMPARE(out.getSize(), qint64(25000));
        QVERIFY(out.ExistMarkers());
        for (int s = 0; s < 25000; ++s)
            for (int c = 0; c < 3; ++c)
                if (out.getSampleAt(s, c) != in.getSampleAt(10000 + s, c))
                    QFAIL(qPrintable(QString("sample %1 channel %2").arg(s).arg(c)));
    }

    // The notes of an exported range at their times in it, read back as the
    // program shows them; a note outside the range stays as a head line. The
    // whole recording's lab book is copied as it is.
    void exportedLabBook_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<QStringList>("notes"); // "seconds channel text"
        QTest::addColumn<QStringList>("outside");

        QTest::newRow("whole recording") << true << 1.0 << 3.5
                                         << QStringList{"0.5 1 before", "1.5 2 inside", "3.8 1 after"} << QStringList();
        QTest::newRow("from 0 s") << false << 0.0 << 2.5 << QStringList{"0.5 1 before", "1.5 2 inside"}
                                  << QStringList{"after"};
        QTest::newRow("from 1 s") << false << 1.0 << 3.5 << QStringList{"0.5 2 inside"}
                                  << QStringList{"before", "after"};
        QTest::newRow("from 1.5 s: a note at the start")
            << false << 1.5 << 4.0 << QStringList{"0 2 inside", "2.3 1 after"} << QStringList{"before"};
    }
    void exportedLabBook()
    {
        QFETCH(bool, all);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(QStringList, notes);
        QFETCH(QStringList, outside);
        const QString folder = data.path() + "/noted-" + QTest::currentDataTag() + "/";
        ScriptedSeam seam;
        pnq::MainWindow w;
        ContentWidget *view = openRecording(w, seam, notedSource.header);
        QVERIFY(view);
        view->getCurrentPlot()->setFirstCursorValue(from);
        view->getCurrentPlot()->setSecondCursorValue(to);
        seam.answerDialog(QDialog::Accepted, [all](QDialog *d) {
            if (all)
                d->findChild<QCheckBox *>("allBox")->click();
        });
        seam.answerDialog(QDialog::Accepted, [folder](QDialog *d) {
            d->findChild<QLineEdit *>("txtDirPath")->setText(folder);
            d->findChild<QLineEdit *>("txtName")->setText("Out");
        });
        action(w, "actionExport_Data")->trigger();
        QVERIFY(waitForJobs(w.getJobRunner()));
        QVERIFY2(seam.shown.isEmpty() && seam.unexpected.isEmpty(), qPrintable(seam.unexpected.join("; ")));

        const QByteArray source = readAll(notedSource.labBook);
        const QByteArray book = readAll(folder + "Out/Out_lab_book.txt");
        if (all)
            QCOMPARE(book, source);
        MultiFileReader out(folder + "Out/Out.glv");
        QCOMPARE(out.getStatus(), 0);
        QVERIFY(out.GetMarkerStore());
        QCOMPARE(markersOf(out).join("; "), notes.join("; "));
        // Nothing lost: each note outside the range is there as it was written.
        for (const QString &text : outside) {
            const QString line = QString::fromUtf8(source).split('\n').filter("'" + text + "'").value(0);
            QVERIFY(!line.isEmpty());
            QVERIFY2(book.contains("\n_Outside the exported time: " + line.toUtf8() + "\n"), book.constData());
        }
        // The header starts at the range's first sample: its start and each
        // note's time in the range give the note's clock time, as written.
        const QString form = "dd/MM/yyyy hh:mm:ss.zzz";
        const QDateTime sourceStart =
            QDateTime::fromString(MultiFileReader(notedSource.header).getHeader().acquisitionTime, form);
        const QDateTime start = QDateTime::fromString(out.getHeader().acquisitionTime, form);
        QVERIFY(sourceStart.isValid());
        QCOMPARE(start, sourceStart.addMSecs(all ? 0 : qRound64(from * 1000)));
        int entries = 0;
        for (const QString &line : QString::fromUtf8(book).split('\n')) {
            if (line.isEmpty() || line.startsWith('_'))
                continue;
            const QStringList fields = line.split(", ");
            const QTime clock = QTime::fromString(fields.value(0), "hh:mm:ss.zzz");
            const QTime elapsed = QTime::fromString(fields.value(1), "hh:mm:ss.zzz");
            QVERIFY2(clock.isValid() && elapsed.isValid(), qPrintable(line));
            QCOMPARE(start.addMSecs(elapsed.msecsSinceStartOfDay()).time(), clock);
            ++entries;
        }
        QCOMPARE(entries, notes.size());
    }

    // CSV with a time column is marked as not loadable; ABF with a stored
    // time stamp gets none and reopens, here and in an independent reader.
    void exportCsvAndAbf()
    {
        QSettings settings;
        settings.beginGroup(pnq::SaveDialog::SettingsGroup);
        settings.setValue("chkTimeStamp", true);
        settings.setValue("format", 2);
        settings.sync();
        ScriptedSeam seam;
        Opened o;
        QVERIFY(open(o, seam, exportSource.header));
        // The stored ABF choice with its stored time stamp, as the user leaves it.
        seam.answerDialog(QDialog::Accepted);
        seam.answerDialog(QDialog::Accepted, [this](QDialog *d) {
            auto *save = qobject_cast<pnq::SaveDialog *>(d);
            QVERIFY(save->timeStampBox()->isChecked() && save->timeStampBox()->isEnabled());
            QVERIFY(!save->requestTimeStamp());
            d->findChild<QLineEdit *>("txtDirPath")->setText(data.path() + "/abf/");
        });
        action(o.window, "actionExport_Data")->trigger();
        seam.answerDialog(QDialog::Accepted);
        seam.answerDialog(QDialog::Accepted, [this](QDialog *d) {
            d->findChild<QLineEdit *>("txtDirPath")->setText(data.path() + "/csv/");
            d->findChild<QRadioButton *>("rbCsvFormat")->click();
            d->findChild<QCheckBox *>("chkTimeStamp")->setChecked(true);
        });
        action(o.window, "actionExport_Data")->trigger();
        QVERIFY(waitForJobs(o.jobs()));
        QVERIFY(seam.shown.isEmpty());

        const QStringList csv = filesIn(data.path() + "/csv", "*.glv");
        QCOMPARE(csv.size(), 1);
        QCOMPARE(MultiFileReader(csv.first()).getStatus(), int(MultiFileReader::NotLoadable));

        const QStringList abf = filesIn(data.path() + "/abf", "*.glv");
        QCOMPARE(abf.size(), 1);
        MultiFileReader out(abf.first());
        QCOMPARE(out.getStatus(), 0);
        QCOMPARE(out.getSize(), qint64(25000));

        // Beside each channel's file, what it should hold: the source's
        // current and voltage, sample by sample.
        MultiFileReader in(exportSource.header);
        const QStringList files = filesIn(data.path() + "/abf", "*.abf");
        QCOMPARE(files.size(), 2);
        QStringList arguments{STFIO_CHECK};
        for (int c = 0; c < 2; ++c) {
            QFile f(files[c].chopped(4) + ".f32");
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (int s = 0; s < 25000; ++s) {
                const float pair[2] = {float(in.getSampleAt(10000 + s, c)), float(in.getSampleAt(10000 + s, 2))};
                f.write(reinterpret_cast<const char *>(pair), sizeof pair);
            }
            arguments << files[c];
        }
        arguments << "--samples" << "25000" << "--compare" << "--tolerance"
                  << QString("%1,0.5").arg(200.0 / 32768, 0, 'g', 17);
        QProcess check;
        check.start("/usr/bin/python3", arguments);
        QVERIFY(check.waitForFinished(120000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput() + check.readAllStandardError());
    }

    // A folder that cannot be written: the box, no job, nothing in it.
    void readOnlyFolder()
    {
        QString folder = data.path() + "/locked/";
        QVERIFY(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Permissions do not bind the superuser: a folder below a plain file
        // cannot be made by anyone.
        const bool bound = !QFileInfo(folder).isWritable();
        if (!bound) {
            QFile plain(data.path() + "/plain");
            QVERIFY(plain.open(QIODevice::WriteOnly));
            folder = plain.fileName() + "/";
        }
        ScriptedSeam seam;
        Opened o;
        QVERIFY(startExport(o, seam, folder));
        QCOMPARE(o.jobs()->runningJobs(), 0);
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QString("There was an error saving the data."));
        QCOMPARE(seam.shown[0].text, QString("Please check that your disk has enough\nspace to perform the export."));
        QVERIFY(o.window.findChild<QProgressBar *>("progressBar")->isHidden());
        if (bound)
            QVERIFY(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // A name whose files would pass the file system's limit: the box says
    // so, and nothing is written.
    void nameTooLong()
    {
        const QString folder = data.path() + "/long/";
        QVERIFY(QDir().mkpath(folder));
        ScriptedSeam seam;
        Opened o;
        QVERIFY(open(o, seam, exportSource.header));
        answerExport(seam, folder, QString(242, 'n'), 2); // "_CH002_000.abf" makes 256 bytes
        action(o.window, "actionExport_Data")->trigger();
        QCOMPARE(o.jobs()->runningJobs(), 0);
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QString("The data cannot be saved as asked."));
        QCOMPARE(seam.shown[0].text, QString("The name is too long: a file of this recording would have a name of "
                                             "256 bytes, more than the 255 a file name can have.\n"
                                             "Please choose a shorter name."));
        QVERIFY(QDir(folder).isEmpty());
    }

    // An ABF export whose files could not hold what the recording shows (no
    // current channel; one channel listed twice) is refused with its reason
    // before anything is written.
    void abfRefused_data()
    {
        QTest::addColumn<QVector<bool>>("off");
        QTest::addColumn<QString>("active"); // the header's list instead of its own; empty: as written
        QTest::addColumn<QString>("text");
        QTest::newRow("no current channel") << QVector<bool>{true, true} << QString()
                                            << "No current channel to export: ABF files hold one current channel "
                                               "each, with the voltage, so nothing would be kept.\nDAT and CSV files "
                                               "keep the voltage alone.";
        QTest::newRow("one channel twice") << QVector<bool>{false, false} << "Active channels: 1 1"
                                           << QString(pnq::AbfDataWriter::ChannelListText);
    }
    void abfRefused()
    {
        QFETCH(QVector<bool>, off);
        QFETCH(QString, active);
        QFETCH(QString, text);
        fixture::Spec spec = exportSpec;
        spec.folder = data.path() + "/refused-" + QTest::currentDataTag() + "/";
        spec.switchedOff = off;
        spec.notes.clear();
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        if (!active.isEmpty()) {
            QString header = QString::fromUtf8(readAll(r.header));
            header.replace(QRegularExpression("^Active channels:.*$", QRegularExpression::MultilineOption), active);
            QFile file(r.header);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(header.toUtf8());
        }
        const QString folder = spec.folder + "out/";
        QVERIFY(QDir().mkpath(folder));
        ScriptedSeam seam;
        Opened o;
        QVERIFY(open(o, seam, r.header));
        answerExport(seam, folder, "Out", 2);
        action(o.window, "actionExport_Data")->trigger();
        QCOMPARE(o.jobs()->runningJobs(), 0);
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QString("The data cannot be saved as asked."));
        QCOMPARE(seam.shown[0].text, text);
        QVERIFY(QDir(folder).isEmpty());
    }

    // A write error stops the producer and shows the writer's message, then
    // the job's texts, once.
    void writeError_data()
    {
        QTest::addColumn<bool>("filter");
        QTest::addColumn<QString>("text");
        QTest::newRow("export") << false
                                << "disk full\nPlease check that your disk has enough\nspace to perform the export.\n"
                                   "What was written before the error stays, incomplete, in\n" + data.path()
                                       + "/error/Out.incomplete";
        QTest::newRow("filter") << true
                                << "disk full\nPlease check that your disk has enough\nspace to perform the "
                                   "filtering.\nNo filtered copy was made.";
    }
    void writeError()
    {
        QFETCH(bool, filter);
        QFETCH(QString, text);
        ScriptedSeam seam;
        Opened o;
        QVERIFY(open(o, seam, exportSource.header));
        // Connected before the job starts, however fast its producer: the
        // disk fills at the first progress report, while the producer runs,
        // and the producer's finish is counted on this thread (a spy would be
        // appended to from the producer's).
        int producing = 0;
        QObject counter; // goes with the count
        connect(o.jobs(), &pnq::JobRunner::jobStarting, &counter, [&counter, &producing](ExportJob *job) {
            FileReaderProducer *producer = job->getProducer();
            connect(producer, &FileReaderProducer::finishedProducing, &counter, [&producing] { ++producing; },
                    Qt::QueuedConnection);
            ::DataWriter *writer = job->getWriter()->writer();
            auto failed = std::make_shared<std::atomic<bool>>(false);
            connect(producer, &FileReaderProducer::onProgress, producer, [writer, failed](int) {
                if (!failed->exchange(true))
                    emit writer->errorSaving("disk full");
            }, Qt::DirectConnection);
        });
        if (filter) {
            seam.answerDialog(QDialog::Accepted);
            action(o.window, "actionFIR")->trigger();
        } else {
            answerExport(seam, data.path() + "/error/", "Out", 0);
            action(o.window, "actionExport_Data")->trigger();
        }
        QCOMPARE(o.jobs()->runningJobs(), 1);
        QVERIFY(waitForJobs(o.jobs()));
        QCoreApplication::processEvents();
        QCOMPARE(producing, 1);
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(seam.shown[0].title, QString("There was an error saving the data."));
        QCOMPARE(seam.shown[0].text, text);
    }

    // A disk that fills during the job (each file may grow to 50,003 bytes,
    // less than any data file would hold). An export keeps whole rows: raw
    // data of whole records, CSV of whole lines, ABF files equal in length
    // and read back to it by an independent reader, with the header and the
    // lab book whole; its box names the failed file with the reason, and
    // the incomplete folder. A filtered copy goes: nothing opens, nothing
    // stays, and FIR is offered again; its box names the failed file too.
    // The run log names the failed file once.
    void fullDisk_data()
    {
        QTest::addColumn<int>("format"); // -1: a filtered copy
        QTest::addColumn<QString>("failed"); // the writer's words, and the file that failed in the job's folder
        QTest::addColumn<QString>("file");
        QTest::newRow("dat") << 0 << "DAT: Write raw data failed." << "Out_000.dat";
        QTest::newRow("csv") << 1 << "CSV: Write raw data failed." << "Out_000.csv";
        QTest::newRow("abf") << 2 << "ABF: Write raw data failed." << "Out_CH001_000.abf";
        QTest::newRow("filter") << -1 << "DAT: Write raw data failed." << "000_000.dat";
    }
    void fullDisk()
    {
        QFETCH(int, format);
        QFETCH(QString, failed);
        QFETCH(QString, file);
        const QString folder = data.path() + "/full-" + QTest::currentDataTag() + "/";
        MessageLog log;
        ScriptedSeam seam;
        Opened o;
        QVERIFY(open(o, seam, exportSource.header));
        QSignalSpy created(&o.window, &pnq::MainWindow::NewContent);
        {
            FileSizeLimit limit(50003);
            QVERIFY(limit.isSet());
            if (format < 0) {
                seam.answerDialog(QDialog::Accepted);
                action(o.window, "actionFIR")->trigger();
            } else {
                answerExport(seam, folder, "Out", format);
                action(o.window, "actionExport_Data")->trigger();
            }
            QCOMPARE(o.jobs()->runningJobs(), 1);
            QVERIFY(waitForJobs(o.jobs()));
        }
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QString("There was an error saving the data."));
        QCOMPARE(log.texts(QtWarningMsg).filter("Write failed:").size(), 1);
        QVERIFY(log.texts(QtWarningMsg).filter("Write failed:").first().endsWith(": File too large"));
        const QString jobFolder = format < 0 ? QDir(o.window.getFilterFolder()).filePath("000/") : folder + "Out.incomplete/";
        const QString failure = failed + "\n" + jobFolder + file + ": File too large\n";
        if (format < 0) {
            QCOMPARE(seam.shown[0].text, failure + "Please check that your disk has enough\nspace to perform the "
                                                   "filtering.\nNo filtered copy was made.");
            QTest::qWait(100);
            QVERIFY(created.isEmpty());
            QCOMPARE(ProjectsContainer::getInstance()->getSelectedProject()->getEntities().size(), 1);
            QVERIFY(QDir(o.window.getFilterFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
            QVERIFY(action(o.window, "actionFIR")->isEnabled());
            return;
        }
        QCOMPARE(seam.shown[0].text, failure + "Please check that your disk has enough\nspace to perform the export.\n"
                                               "What was written before the error stays, incomplete, in\n"
                                         + folder + "Out.incomplete");
        QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Out.incomplete"});
        const QString base = folder + "Out.incomplete/Out";
        QVERIFY(readAll(base + ".glv").contains(DegreeLine + "\n"));
        // The range's lab book, whole.
        QCOMPARE(QString::fromUtf8(readAll(base + "_lab_book.txt")),
                 movedlabbook::forExport(exportSource.labBook, exportSource.header, 10000, 25000, ExportSamples, 10000)
                     .value_or("no lab book"));
        MultiFileReader in(exportSource.header);
        if (format == 0) {
            const std::vector<float> v = readFloats(base + "_000.dat");
            QCOMPARE(v.size() % 3, std::size_t(0));
            QVERIFY(v.size() > 0 && v.size() < 3 * 25000);
            for (std::size_t r = 0; r < v.size() / 3; ++r)
                for (int c = 0; c < 3; ++c)
                    if (v[3 * r + std::size_t(c)] != float(in.getSampleAt(10000 + qint64(r), c)))
                        QFAIL(qPrintable(QString("row %1 column %2").arg(r).arg(c)));
        } else if (format == 1) {
            const QByteArray text = readAll(base + "_000.csv");
            QVERIFY(text.endsWith('\n'));
            const QList<QByteArray> lines = text.chopped(1).split('\n');
            QVERIFY(lines.size() > 1 && lines.size() < 25001);
            for (const QByteArray &line : lines)
                QCOMPARE(line.count(','), 2);
        } else {
            const QStringList files = filesIn(folder, "*.abf");
            QCOMPARE(files.size(), 2);
            qint64 entries = -1;
            QStringList arguments{STFIO_CHECK};
            for (int c = 0; c < 2; ++c) {
                ABF abf;
                QCOMPARE(abf.Open(files[c], QIODevice::ReadOnly), 1);
                QCOMPARE(abf.ReadAllSections(), 1);
                const ABF_Section d = abf.section(ABF::DataSection);
                QVERIFY(entries < 0 || d.llNumEntries == entries);
                entries = d.llNumEntries;
                QCOMPARE(QFileInfo(files[c]).size(), qint64(d.uBlockIndex) * 512 + 2 * entries);
                QFile f(files[c].chopped(4) + ".f32");
                QVERIFY(f.open(QIODevice::WriteOnly));
                for (qint64 s = 0; s < entries / 2; ++s) {
                    const float pair[2] = {float(in.getSampleAt(10000 + s, c)), float(in.getSampleAt(10000 + s, 2))};
                    f.write(reinterpret_cast<const char *>(pair), sizeof pair);
                }
                arguments << files[c];
            }
            QVERIFY(entries > 0 && entries < 2 * 25000);
            arguments << "--samples" << QString::number(entries / 2) << "--compare" << "--tolerance"
                      << QString("%1,0.5").arg(200.0 / 32768, 0, 'g', 17);
            QProcess check;
            check.start("/usr/bin/python3", arguments);
            QVERIFY(check.waitForFinished(120000));
            QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput() + check.readAllStandardError());
        }
    }

    // A full disk whose cut back fails too: the box names the failed file
    // with the reason, then that file, left with a cut row, as not whole,
    // besides the incomplete folder.
    void cutBackFailsNamedInBox()
    {
        struct Uncuttable : pnq::BinaryDataWriter {
            using pnq::BinaryDataWriter::BinaryDataWriter;
            bool cutFile(QFileDevice &, qint64) override { return false; }
        };
        MessageLog log;
        ScriptedSeam seam;
        Opened o;
        QVERIFY(open(o, seam, exportSource.header));
        MultiFileReader reader(exportSource.header);
        auto *writer = new Uncuttable(reader.getHeader(), 0);
        writer->setFileDir(data.path() + "/uncut/");
        writer->setFileName("Out");
        QString note;
        {
            FileSizeLimit limit(50003);
            QVERIFY(limit.isSet());
            const bool started = writer->startSaving(ExportJob::readHeaderText(exportSource.header), {}, QString(), false);
            note = pnq::JobRunner::incompleteFolderText(writer);
            QVERIFY(o.jobs()->launch(writer, started, std::make_unique<FileReaderProducer>(&reader),
                                     pnq::JobRunner::ExportErrorText, note));
            QVERIFY(waitForJobs(o.jobs()));
            QTRY_COMPARE(seam.shown.size(), 1);
        }
        const QString data000 = data.path() + "/uncut/Out/Out_000.dat";
        QCOMPARE(seam.shown[0].text, "DAT: Write raw data failed.\n" + data000 + ": File too large\n" + data000
                                         + " is not whole.\nPlease check that your disk has enough\nspace to "
                                           "perform the export.\n" + note);
        QCOMPARE(log.texts(QtWarningMsg).filter("Left not whole: " + data000).size(), 1);
    }

    // A whole export whose folder cannot take its final name is not said
    // to be finished: the status bar and a box name the working folder.
    void finalRenameFails()
    {
        struct Unrenamable : pnq::BinaryDataWriter {
            using pnq::BinaryDataWriter::BinaryDataWriter;
            bool renameDirectory(const QString &, const QString &) override { return false; }
        };
        ScriptedSeam seam;
        Opened o;
        QVERIFY(open(o, seam, exportSource.header));
        MultiFileReader reader(exportSource.header);
        auto *writer = new Unrenamable(reader.getHeader(), 0);
        const QString folder = data.path() + "/unrenamed/";
        writer->setFileDir(folder);
        writer->setFileName("Out");
        writer->setWorkingFolder(true);
        const bool started = writer->startSaving(ExportJob::readHeaderText(exportSource.header), {}, QString(), false);
        ExportJob *job = o.jobs()->launch(writer, started, std::make_unique<FileReaderProducer>(&reader),
                                          pnq::JobRunner::ExportErrorText, pnq::JobRunner::incompleteFolderText(writer),
                                          "Export");
        QVERIFY(job);
        QVERIFY(waitForJobs(o.jobs()));
        QTRY_COMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QString("The data were saved under a working name."));
        QCOMPARE(seam.shown[0].text, "Everything was written, but the folder could not take its final name.\n"
                                     "It keeps its working name:\n" + folder + "Out.incomplete");
        QCOMPARE(o.window.statusBar()->currentMessage(),
                 "Export written whole, but its folder could not take its final name: it is " + folder
                     + "Out.incomplete");
        QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Out.incomplete"});
    }

    // The job ends with its work: when it announces its end every row is
    // written and its files are closed, and nothing on its way slept.
    void jobEndsWithItsWork_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("dat") << 0;
        QTest::newRow("csv") << 1;
        QTest::newRow("abf") << 2;
    }
    void jobEndsWithItsWork()
    {
        QFETCH(int, format);
        const QString folder = data.path() + "/ends-" + QTest::currentDataTag() + "/";
        ScriptedSeam seam;
        Opened o;
        QVERIFY(open(o, seam, exportSource.header));
        seam.sleeps.clear();
        answerExport(seam, folder, "Out", format);
        action(o.window, "actionExport_Data")->trigger();
        ExportJob *job = o.jobs()->findChild<ExportJob *>();
        QVERIFY(job);
        int openAtEnd = -1;
        quint64 writtenAtEnd = 0;
        connect(job, &ExportJob::finished, this, [&openAtEnd, &writtenAtEnd, job, folder] {
            openAtEnd = openFilesBelow(folder);
            writtenAtEnd = job->getWriter()->writer()->getWrittenSamples();
        });
        QVERIFY(waitForJobs(o.jobs()));
        QVERIFY(seam.shown.isEmpty());
        QCOMPARE(writtenAtEnd, quint64(25000));
        QCOMPARE(openAtEnd, 0);
        QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Out"});
        QVERIFY2(seam.sleeps.isEmpty(), qPrintable(QString("%1 sleeps, %2 ms in all").arg(seam.sleeps.size())
                                                       .arg(std::accumulate(seam.sleeps.begin(), seam.sleeps.end(), 0))));
    }

    // The end of a job keeps the window's thread free: the last batch is
    // written and the files are closed on a thread of the job's own, and
    // the job is over once they are.
    void jobEndsOffTheWindowThread_data()
    {
        QTest::addColumn<bool>("filter");
        QTest::newRow("fir copy") << true;
        QTest::newRow("csv export") << false;
    }
    void jobEndsOffTheWindowThread()
    {
        QFETCH(bool, filter);
        ScriptedSeam seam;
        Opened o;
        QVERIFY(open(o, seam, exportSource.header));
        MultiFileReader reader(exportSource.header);
        WriterThreads threads;
        pnq::DataWriter *writer = filter
            ? static_cast<pnq::DataWriter *>(new ThreadProbed<pnq::BinaryDataWriter>(threads, reader.getHeader(), 1))
            : new ThreadProbed<pnq::CsvDataWriter>(threads, reader.getHeader());
        const QString folder = data.path() + "/offwindow-" + QTest::currentDataTag() + "/";
        writer->writer()->setFileDir(folder);
        writer->writer()->setFileName("Out");
        const bool started = writer->startSaving(ExportJob::readHeaderText(exportSource.header), {}, QString(), false);
        ExportJob *job = o.jobs()->launch(writer, started, std::make_unique<FileReaderProducer>(&reader),
                                          pnq::JobRunner::ExportErrorText, QString());
        QVERIFY(job);
        QThread *closedAtEnd = nullptr;
        connect(job, &ExportJob::finished, this, [&closedAtEnd, &threads] { closedAtEnd = threads.closed; });
        QVERIFY(waitForJobs(o.jobs()));
        QVERIFY(seam.shown.isEmpty());
        QVERIFY(closedAtEnd);
        QVERIFY(threads.lastWrite.load());
        QVERIFY(threads.lastWrite.load() != QThread::currentThread());
        QVERIFY(closedAtEnd != QThread::currentThread());
        QCOMPARE(MultiFileReader(filesIn(folder, "*.glv").value(0)).getSize(), qint64(ExportSamples));
    }

    // As on two cores: the job's three threads still all run.
    void smallPool()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int before = pool->maxThreadCount();
        ScriptedSeam seam;
        {
            Opened o;
            QVERIFY(open(o, seam, exportSource.header));
            QTRY_COMPARE(pool->activeThreadCount(), 0);
            pool->setMaxThreadCount(2);
            answerExport(seam, data.path() + "/pool/", "Out", 0);
            action(o.window, "actionExport_Data")->trigger();
            QVERIFY(waitForJobs(o.jobs()));
            QVERIFY(seam.shown.isEmpty());
        }
        pool->setMaxThreadCount(before);
        QCOMPARE(MultiFileReader(filesIn(data.path() + "/pool", "*.glv").value(0)).getSize(), qint64(25000));
    }

    // The stop button at the first progress report: a shorter export under
    // its working name, which reopens and holds the first samples of the
    // range; no box.
    void stopButton()
    {
        ScriptedSeam seam;
        Opened o;
        QVERIFY(open(o, seam, exportSource.header));
        finishAtFirstReport(o.jobs());
        answerExport(seam, data.path() + "/stopped/", "Out", 0);
        action(o.window, "actionExport_Data")->trigger();
        QVERIFY(o.jobs()->findChild<ExportJob *>());
        auto *stop = o.window.findChild<QPushButton *>("stopProcessBtn");
        QVERIFY(!stop->isHidden());
        // The click then finds the job finishing, as any later click would.
        stop->click();
        QVERIFY(waitForJobs(o.jobs()));
        QVERIFY(stop->isHidden());
        QVERIFY(seam.shown.isEmpty());
        // Not whole: its folder's name says so, and the status bar.
        const QString folder = data.path() + "/stopped/Out.incomplete";
        QCOMPARE(QDir(data.path() + "/stopped").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{"Out.incomplete"});
        QCOMPARE(o.window.statusBar()->currentMessage(),
                 "Export stopped before its end: what was written is in " + folder);
        MultiFileReader out(filesIn(data.path() + "/stopped", "*.glv").value(0));
        QCOMPARE(out.getStatus(), 0);
        QVERIFY2(out.getSize() < 25000, qPrintable(QString::number(out.getSize())));
        MultiFileReader in(exportSource.header);
        for (qint64 s = 0; s < out.getSize(); ++s)
            QCOMPARE(out.getSampleAt(s, 0), in.getSampleAt(10000 + s, 0));
    }

    // Closing mid-export: the jobs' threads end and the partial export reopens.
    void closeDuringExport()
    {
        ScriptedSeam seam;
        {
            Opened o;
            QVERIFY(startExport(o, seam, data.path() + "/closed/"));
            QCOMPARE(o.jobs()->runningJobs(), 1);
            o.window.close();
            QCOMPARE(o.jobs()->runningJobs(), 0);
        }
        QElapsedTimer idle;
        idle.start();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QVERIFY(idle.elapsed() < 10000);
        MultiFileReader out(filesIn(data.path() + "/closed", "*.glv").value(0));
        QCOMPARE(out.getStatus(), 0);
        QVERIFY(out.getSize() <= 25000);
        QVERIFY(seam.shown.isEmpty());
    }
};

QTEST_MAIN(TestExportJobs)
#include "tst_exportjobs.moc"
