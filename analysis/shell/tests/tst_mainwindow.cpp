#include "helper_Open.h"

#include "analysis/files/MarkerStore.h"
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"
#include "analysis/files/projects/Project.h"
#include "analysis/files/projects/ProjectEntity.h"
#include "analysis/files/projects/ProjectsContainer.h"
#include "analysis/shell/DialogColorsPreferences.h"
#include "analysis/shell/FilterFolder.h"
#include "analysis/shell/JobRunner.h"
#include "analysis/shell/MainWindow.h"
#include "analysis/shell/RecordingLabels.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/Plot.h"
#include "analysis/views/PlotMarkerManager.h"
#include "analysis/views/tests/helper_CanvasDraws.h"
#include "common/widgets/About.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

template <typename T> T *child(QObject &parent, const char *name)
{
    return parent.findChild<T *>(QString::fromLatin1(name));
}

QAction *action(pnq::MainWindow &w, const char *name)
{
    return child<QAction>(w, name);
}

// The filter folder seeded as a careless run leaves it: a sub-folder with a
// file, a plain file, and links to a folder and to a file elsewhere.
struct SeededFilterFolder
{
    explicit SeededFilterFolder(const QString &folder) : folder(folder) {}

    bool seed()
    {
        QDir().mkpath(folder + "000");
        QDir().mkpath(outside.path() + "/kept");
        return write(folder + "000/part.dat") && write(folder + "plain.txt")
               && write(outside.path() + "/kept/precious.dat") && write(outside.path() + "/alone.dat")
               && link(outside.path() + "/kept", folder + "folderlink")
               && link(outside.path() + "/alone.dat", folder + "filelink");
    }
    // A link left by an earlier run in the same home is replaced.
    static bool link(const QString &target, const QString &name)
    {
        QFile::remove(name);
        return QFile::link(target, name);
    }
    static bool write(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    }
    // The sub-folder went; the plain file and whatever the links point at remain.
    void check() const
    {
        QVERIFY(!QFileInfo::exists(folder + "000"));
        QVERIFY(QFileInfo(folder + "plain.txt").isFile());
        QVERIFY(QFileInfo(outside.path() + "/kept/precious.dat").isFile());
        QVERIFY(QFileInfo(outside.path() + "/alone.dat").isFile());
    }

    QString folder;
    QTemporaryDir outside;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir data;

private slots:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        useAnalyzerIdentity();
    }

    void start()
    {
        pnq::MainWindow w;
        w.show();
        QCOMPARE(w.windowTitle(), QString("Corvida Data Analyzer - 1.4.6"));
        QCOMPARE(w.size(), QSize(1123, 626));
        QCOMPARE(w.minimumSize(), QSize(600, 400));

        QMenu *file = child<QMenu>(w, "menuFile");
        QStringList shown;
        for (QAction *a : file->actions())
            if (a->isVisible() && !a->isSeparator())
                shown << a->text();
        QCOMPARE(shown, QStringList({"Open...", "Export...", "Export Data...", "Merge and Export Data...",
                                     "Preferences..."}));
        QVERIFY(action(w, "actionOpen")->isEnabled());
        for (const char *name : {"actionExport", "actionExport_Data", "actionMerge_and_Export_Data",
                                 "actionPreferences", "actionHistogram", "actionEvent_Detection", "actionFFT",
                                 "actionI_V_Graph", "actionCurrent_Step_Detection"})
            QVERIFY2(!action(w, name)->isEnabled(), name);
        QVERIFY(!action(w, "actionOpen_Analysis")->isVisible());

        QMenu *filter = child<QMenu>(w, "menuDigital_Filter");
        QCOMPARE(filter->title(), QString("Filter"));
        QVERIFY(!filter->isEnabled());
        // Enabled in the form, disabled with the other recording commands.
        QVERIFY(!action(w, "actionFIR")->isEnabled());
        QVERIFY(!child<QMenu>(w, "menuAnalysis")->isEnabled());
        QVERIFY(!child<QMenu>(w, "menuMarker")->isEnabled());
        QVERIFY(!child<QWidget>(w, "topWidget")->isEnabled());
        QVERIFY(child<QProgressBar>(w, "progressBar")->isHidden());
        QVERIFY(child<QPushButton>(w, "stopProcessBtn")->isHidden());
        QCOMPARE(child<QLabel>(w, "lDevice")->text(), QString("-"));

        QStringList menus;
        for (QAction *a : w.menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, QStringList({"File", "View", "Analysis", "Filter", "?"}));
        QCOMPARE(action(w, "actionAbout_PNQ")->menuRole(), QAction::AboutRole);
        QVERIFY(w.getSelectedContentView() == nullptr);
        QVERIFY(w.getCurrentSectionLoader() == nullptr);
    }

    void about()
    {
        pnq::MainWindow w;
        w.show();
        action(w, "actionAbout_PNQ")->trigger();
        const QList<About *> boxes = w.findChildren<About *>();
        QCOMPARE(boxes.size(), 1);
        About *box = boxes.first();
        QVERIFY(box->isVisible());
        QCOMPARE(box->versionLine(), QString("Version 1.4.6"));
        // Centred the way both programs centre it: within a pixel of the edges' rule.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect b = box->geometry();
        const QPoint centred((screen.right() - screen.left()) / 2 - (b.right() - b.left()) / 2,
                             (screen.bottom() - screen.top()) / 2 - (b.bottom() - b.top()) / 2);
        QVERIFY2((box->pos() - centred).manhattanLength() <= 2, qPrintable(QString("%1,%2").arg(box->x()).arg(box->y())));
        action(w, "actionAbout_PNQ")->trigger();
        QCOMPARE(w.findChildren<About *>().size(), 2);
    }

    // Links in the filter folder are removed as links: what they point at stays.
    void filterFolder()
    {
        SeededFilterFolder seeded(pnq::filterfolder::path());
        QVERIFY(seeded.outside.isValid());
        QVERIFY(seeded.seed());
        {
            pnq::MainWindow w;
            QVERIFY(w.getFilterFolder().startsWith(QDir::homePath() + "/PNQ/.temp/run-"));
            QVERIFY(w.getFilterFolder().endsWith("/"));
            QVERIFY(QFileInfo(w.getFilterFolder()).isDir());
            seeded.check();
            QVERIFY(seeded.seed());
        }
        seeded.check();
    }

    // Each window holds its own folder of copies: a start and an end remove
    // what no running program holds, as the folder of a run that died.
    void filterFolderOfEachRun()
    {
        const QString shared = pnq::filterfolder::path();
        const QString died = shared + "run-1-dead/";
        QVERIFY(QDir().mkpath(died + "000"));
        QVERIFY(SeededFilterFolder::write(died + "000/000_lab_book.txt"));
        QVERIFY(SeededFilterFolder::write(shared + "run-2-dead.lock"));
        auto first = std::make_unique<pnq::MainWindow>();
        QVERIFY(!QFileInfo::exists(died));
        QVERIFY(!QFileInfo::exists(shared + "run-2-dead.lock"));
        const QString copy = first->getFilterFolder() + "000/000_lab_book.txt";
        QVERIFY(QDir().mkpath(first->getFilterFolder() + "000"));
        QVERIFY(SeededFilterFolder::write(copy));
        QString secondFolder;
        {
            pnq::MainWindow second;
            secondFolder = second.getFilterFolder();
            QVERIFY(secondFolder != first->getFilterFolder());
            QVERIFY(QFileInfo(copy).isFile());
        }
        QVERIFY(!QFileInfo::exists(secondFolder));
        QVERIFY(QFileInfo(copy).isFile());
        const QString firstFolder = first->getFilterFolder();
        first.reset();
        QVERIFY(!QFileInfo::exists(firstFolder));
        QVERIFY(!QFileInfo::exists(firstFolder.chopped(1) + ".lock"));
        QVERIFY(!QFileInfo::exists(secondFolder.chopped(1) + ".lock"));
    }

    // With no folder of its own it can hold (here the shared folder's name
    // taken by a file, as a full disk or a file system without locks leaves
    // it), "FIR" makes no copy and says why; once a folder can be held, it
    // works again.
    void firWithoutAFolderOfItsOwn()
    {
        const QString shared = pnq::filterfolder::path();
        QVERIFY(QDir(shared).removeRecursively());
        QVERIFY(QDir().mkpath(QDir::homePath() + "/PNQ"));
        QVERIFY(QDir(shared).removeRecursively());
        QVERIFY(SeededFilterFolder::write(shared.chopped(1)));
        const fixture::Recording source = writeRecording(data.path(), "fir without folder");
        QVERIFY(source.ok);
        ScriptedSeam seam;
        pnq::MainWindow w;
        QVERIFY(openRecording(w, seam, source.header));
        QSignalSpy created(&w, &pnq::MainWindow::NewContent);
        seam.answerDialog(QDialog::Accepted);
        action(w, "actionFIR")->trigger();
        const int jobs = w.getJobRunner()->runningJobs();
        QFile::remove(shared.chopped(1));
        QCOMPARE(jobs, 0);
        QVERIFY2(seam.unexpected.isEmpty(), qPrintable(seam.unexpected.join("; ")));
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown.first().title, QString("FIR"));
        const QString text = seam.shown.first().text;
        QVERIFY2(text.startsWith("No filtered copy can be made: ") && text.contains(shared + "run-")
                     && text.contains("(Not a directory)"),
                 qPrintable(text));
        QVERIFY(action(w, "actionFIR")->isEnabled());

        // Room again: the dialog's answer still waiting is taken now.
        action(w, "actionFIR")->trigger();
        QVERIFY(created.wait(60000));
        QCOMPARE(seam.shown.size(), 1);
        QVERIFY(w.getFilterFolder().startsWith(shared + "run-"));
        QVERIFY(QFileInfo(w.getFilterFolder() + "000").isDir());
    }

    void labels_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("20 kHz") << 20000.0 << "Sample rate: 20000 Hz";
        QTest::newRow("1.25 MHz") << 1.25e6 << "Sample rate: 1.25e+06 Hz";
        QTest::newRow("fraction") << 1234.5678 << "Sample rate: 1234.57 Hz";
    }
    void labels()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        MfrHeader_t header;
        header.samplingRateHz = rate;
        QCOMPARE(pnq::labels::frequency(header), text);
        QCOMPARE(pnq::labels::projectName("/data/Cell 3/Cell 3.glv"), QString("Cell 3"));
    }

    void opening()
    {
        const fixture::Recording r = writeRecording(data.path(), "Cell 3", true, 20000);
        QVERIFY(r.ok);
        ScriptedSeam seam;
        pnq::MainWindow w;
        w.show();
        // Projects are kept for the whole run: earlier tests' stay listed.
        const int before = ProjectsContainer::getInstance()->size();
        ContentWidget *view = openRecording(w, seam, r.header);
        QVERIFY(view);
        QVERIFY(seam.unexpected.isEmpty());

        QCOMPARE(ProjectsContainer::getInstance()->size(), before + 1);
        Project *project = ProjectsContainer::getInstance()->getAllProjects().last();
        QCOMPARE(project->getName(), QString("Cell 3"));
        QCOMPARE(project->getEntities().size(), 1);
        QCOMPARE(project->getEntities().first()->getName(), QString("default"));
        QCOMPARE(ProjectsContainer::getInstance()->getSelectedProject(), project);

        QCOMPARE(child<QLabel>(w, "lDevice")->text(), QString("Device: Tessa"));
        QCOMPARE(child<QLabel>(w, "lFrequency")->text(), QString("Sample rate: 20000 Hz"));
        QVERIFY(child<QLabel>(w, "lDate")->text().startsWith("Acquisition date: "));
        QVERIFY(child<QLabel>(w, "lDate")->text().size() > QString("Acquisition date: ").size());

        QMdiSubWindow *sub = child<QMdiArea>(w, "contentWidget")->subWindowList().value(0);
        QVERIFY(sub);
        QVERIFY(sub->isMaximized());
        QVERIFY(sub->width() >= 600 && sub->height() >= 400);
        QCOMPARE(sub->minimumSize(), QSize(600, 400));
        QVERIFY(!sub->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(view->isEnabled());

        // Enabled once opened, and for good.
        sub->close();
        QCoreApplication::processEvents();
        QVERIFY(view->GetPlotMarkerManager());
        for (const char *name : {"actionExport", "actionExport_Data", "actionMerge_and_Export_Data",
                                 "actionPreferences", "actionHistogram", "actionFFT"})
            QVERIFY2(action(w, name)->isEnabled(), name);
        QVERIFY(child<QMenu>(w, "menuAnalysis")->isEnabled());
        QVERIFY(child<QMenu>(w, "menuDigital_Filter")->isEnabled());
        QVERIFY(child<QWidget>(w, "topWidget")->isEnabled());

        QVERIFY(child<QMenu>(w, "menuMarker")->isEnabled());
        QVERIFY(!child<QGroupBox>(w, "markerNavBar")->isHidden());
        QCOMPARE(child<QTableWidget>(w, "markerList")->rowCount(), 1);
    }

    // A view of many traces is made in turns of the event loop, the window
    // answering (here a timer) between them, not only once the view is
    // shown: its frame built as the load ends, the recording put in it and
    // the view placed in a later turn, each plot drawn in a turn of its own,
    // the view shown in a last without drawing its plots again.
    void aNewViewIsMadeInTurns()
    {
        const fixture::Recording r = writeRecording(data.path(), "Turns", false, 10000, 16);
        QVERIFY(r.ok);
        ScriptedSeam seam;
        pnq::MainWindow w;
        QVERIFY(showWindow(w, QSize(1200, 800)));
        CanvasDraws draws;
        bool made = false;
        LoopTurns beforeMade([&] { return !made; });
        LoopTurns beforeDrawn([&] { return made && draws.draws.isEmpty(); });
        LoopTurns betweenPlots([&] { return draws.draws.size() == 1; });
        connect(&w, &pnq::MainWindow::NewContent, this, [&](ContentWidget *view) {
            made = true;
            for (ControlledPlot *plot : {view->getCurrentPlot(), view->getVoltagePlot()})
                draws.watch(plot->getPlot());
        });
        w.openFile();
        OpenProjectDialog *dialog = w.findChildren<OpenProjectDialog *>().last();
        // After the window's own handling of the loaded recording.
        connect(dialog, &OpenProjectDialog::onLoad, this, [&] {
            beforeMade.start();
            beforeDrawn.start();
            betweenPlots.start();
        });
        seam.answerFileName(r.header);
        dialog->on_pushButton_clicked();
        dialog->on_okBtn_accepted();
        QTRY_COMPARE(draws.draws.size(), 2);
        QVERIFY2(beforeMade.turns >= 1,
                 qPrintable(QString("answered %1 times before the recording was put in").arg(beforeMade.turns)));
        QVERIFY2(beforeDrawn.turns >= 1,
                 qPrintable(QString("answered %1 times before a plot was drawn").arg(beforeDrawn.turns)));
        QVERIFY2(betweenPlots.turns >= 1,
                 qPrintable(QString("answered %1 times between the plots' drawing").arg(betweenPlots.turns)));
        QTRY_VERIFY(draws.paints >= 4); // shown: each canvas painted once more, its picture
        for (int drawn : draws.draws)
            QCOMPARE(drawn, 1);
        // Its sub-window passes the focus on along the view's own controls.
        auto *sub = qobject_cast<QMdiSubWindow *>(w.getSelectedContentView()->parentWidget());
        QVERIFY(sub && sub->isAncestorOf(sub->nextInFocusChain()));
        QVERIFY(seam.unexpected.isEmpty());
    }

    // A later load of the recording (a zoom) reports its hundred steps to the
    // window's bar in a burst when it is quick: the bar is painted once, at
    // the next paint, not step by step before the view is drawn again.
    void aLoadsStepsPaintTheBarOnce()
    {
        const fixture::Recording r = writeRecording(data.path(), "Steps");
        QVERIFY(r.ok);
        ScriptedSeam seam;
        pnq::MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(openRecording(w, seam, r.header));
        SectionLoader *loader = w.getCurrentSectionLoader();
        auto *bar = child<QProgressBar>(w, "progressBar");
        struct : QObject
        {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } count;
        bar->installEventFilter(&count);
        emit loader->onStart();
        QTRY_VERIFY(count.paints > 0);
        count.paints = 0;
        for (int percent = 1; percent < 100; ++percent)
            emit loader->onProgress(percent);
        QCOMPARE(bar->value(), 99);
        QCOMPARE(count.paints, 0);
        QTRY_COMPARE(count.paints, 1);
        QVERIFY(seam.unexpected.isEmpty());
    }

    // The top bar shows the whole device name, also beside the progress bar,
    // the other labels following it in their order, none over another.
    void deviceLabel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("tessa") << "Tessa";
        QTest::newRow("merged") << "Merge";
    }
    void deviceLabel()
    {
        QFETCH(QString, model);
        fixture::Spec spec = fixture::specIn(data.path());
        spec.name = "device " + model;
        spec.headerTemplate = fixture::defaultTemplate(spec.channels).replace("Corvida Tessa", "Corvida " + model);
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        ScriptedSeam seam;
        pnq::MainWindow w;
        w.show();
        QVERIFY(openRecording(w, seam, r.header));
        QCoreApplication::processEvents();

        auto *device = child<QLabel>(w, "lDevice");
        QCOMPARE(device->text(), "Device: " + model);
        // The text's room: inside the frame, less the margin on either side.
        // The device, then the rate and the date, each whole, in order.
        const auto checkWhole = [&w, device] {
            const int room = device->contentsRect().width() - 2 * device->margin();
            const int needed = device->fontMetrics().horizontalAdvance(device->text());
            QVERIFY2(room >= needed, qPrintable(QString("%1 pixels for %2").arg(room).arg(needed)));
            QWidget *previous = device;
            for (const char *name : {"lFrequency", "lDate"}) {
                auto *label = child<QLabel>(w, name);
                QVERIFY2(label->x() >= previous->geometry().right(), name);
                QVERIFY2(label->width() >= label->sizeHint().width(),
                         qPrintable(QString("%1: %2 pixels for %3").arg(name).arg(label->width()).arg(label->sizeHint().width())));
                previous = label;
            }
        };
        checkWhole();
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        const QString shot = QString(TEST_ARTIFACTS_DIR) + "/pnq_top_bar_" + QTest::currentDataTag();
        QVERIFY(child<QWidget>(w, "topWidget")->grab().save(shot + ".png"));

        // As while a recording loads or a job runs.
        child<QWidget>(w, "progressBar")->show();
        QCoreApplication::processEvents();
        checkWhole();
        QVERIFY(child<QWidget>(w, "topWidget")->grab().save(shot + "_progress.png"));
        qInfo().noquote() << "Screenshots:" << shot + ".png" << shot + "_progress.png";
    }

    // A second recording re-points the labels, the preferences' channel count
    // and the panes' switch, even with the first view selected again.
    void secondRecording()
    {
        const fixture::Recording first = writeRecording(data.path(), "first", true, 10000, 4);
        const fixture::Recording second = writeRecording(data.path(), "second", false, 1.25e6, 2);
        QVERIFY(first.ok && second.ok);
        ScriptedSeam seam;
        pnq::MainWindow w;
        w.show();
        ContentWidget *firstView = openRecording(w, seam, first.header);
        QVERIFY(firstView);
        QVERIFY(child<QMenu>(w, "menuMarker")->isEnabled());
        ContentWidget *secondView = openRecording(w, seam, second.header);
        QVERIFY(secondView && secondView != firstView);
        QCOMPARE(child<QLabel>(w, "lFrequency")->text(), QString("Sample rate: 1.25e+06 Hz"));

        // Without a lab book the panes go and the tabs are unchecked.
        QVERIFY(!child<QMenu>(w, "menuMarker")->isEnabled());
        QVERIFY(!action(w, "show_marker_search_tab")->isChecked());
        QVERIFY(!action(w, "show_marker_detail_tab")->isChecked());
        QVERIFY(child<QGroupBox>(w, "markerNavBar")->isHidden());

        w.setSelectedContentView(firstView);
        QCOMPARE(w.getSelectedContentView(), firstView);
        action(w, "actionPreferences")->trigger();
        const QList<pnq::DialogColorsPreferences *> dialogs = w.findChildren<pnq::DialogColorsPreferences *>();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first()->channelButtons().size(), 2);
        QVERIFY(seam.unexpected.isEmpty());
    }

    // A row chosen in the list highlights its marker, centres the view on it
    // and fills the detail table; the combo filters the plot.
    void panes()
    {
        fixture::Spec spec = fixture::specIn(data.path());
        spec.name = "panes";
        spec.samples = 100000; // 10 s
        spec.notes.push_back(fixture::note(2000, "early", 1));
        spec.notes.push_back(fixture::note(7000, "late", 2));
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        ScriptedSeam seam;
        pnq::MainWindow w;
        w.resize(1123, 626);
        w.show();
        ContentWidget *view = openRecording(w, seam, r.header);
        QVERIFY(view);
        auto *list = child<QTableWidget>(w, "markerList");
        auto *detail = child<QTableWidget>(w, "markerDetail");
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(1, 0)->text(), QString("00:00:07"));
        QCOMPARE(list->item(1, 1)->text(), QString("Note Marker"));

        PlotMarkerManager *manager = view->GetPlotMarkerManager();
        const QList<Marker *> markers = manager->GetMarkers(true, false);
        list->setCurrentCell(1, 0);
        QCOMPARE(manager->GetHighlightedMarker(), markers.at(1));
        QCOMPARE(detail->rowCount(), markers.at(1)->ToStringBase().size());
        QCOMPARE(detail->item(0, 0)->text(), markers.at(1)->ToStringBase().first().join(": "));
        QwtPlot *plot = view->getCurrentPlot()->getTracePlot();
        QTRY_VERIFY_WITH_TIMEOUT(qAbs((plot->axisInterval(QwtPlot::xBottom).minValue()
                                       + plot->axisInterval(QwtPlot::xBottom).maxValue()) / 2 - 7.0) < 0.05,
                                 10000);

        // "Graph Sign" hides the markers on the plot and empties the list.
        action(w, "show_in_plot")->setChecked(false);
        QVERIFY(manager->GetMarkers(true, false).isEmpty());
        QCOMPARE(list->rowCount(), 0);
        action(w, "show_in_plot")->setChecked(true);
        QCOMPARE(list->rowCount(), 2);

        child<QComboBox>(w, "markerComboBox")->setCurrentText("RC Estimation Marker");
        QVERIFY(manager->GetMarkers(true, false).isEmpty());
        QCOMPARE(list->rowCount(), 0);
        for (int row = 0; row < detail->rowCount(); ++row)
            QVERIFY(!detail->item(row, 0) || detail->item(row, 0)->text().isEmpty());

        // The tabs' actions drive the panes.
        action(w, "show_marker_search_tab")->setChecked(false);
        action(w, "show_marker_detail_tab")->setChecked(false);
        QVERIFY(child<QGroupBox>(w, "markerNavBar")->isHidden());
        action(w, "show_marker_detail_tab")->setChecked(true);
        QVERIFY(!child<QGroupBox>(w, "markerNavBar")->isHidden());
        action(w, "show_marker_search_tab")->setChecked(true);

        child<QComboBox>(w, "markerComboBox")->setCurrentText("All Marker");
        list->setCurrentCell(0, 0);
        QTest::qWait(200);
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        const QString shot = QString(TEST_ARTIFACTS_DIR) + "/pnq_main_window.png";
        QVERIFY(w.grab().save(shot));
        qInfo().noquote() << "Screenshot:" << shot;
        QVERIFY(seam.unexpected.isEmpty());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
