// The recordings the acquisition program made in its end-to-end run on the
// simulated amplifier, taken through the analysis program's window as a user
// takes them: each opened through "Open...", the DAT one filtered, exported
// as ABF and merged with the CSV one, then the view's plots exported.
#include "helper_Merge.h"
#include "helper_Open.h"
#include "helper_Render.h"

#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"
#include "analysis/files/export/FirFilter.h"
#include "analysis/files/projects/Project.h"
#include "analysis/files/projects/ProjectEntity.h"
#include "analysis/files/projects/ProjectsContainer.h"
#include "analysis/offline/FilterFIRDialog.h"
#include "analysis/shell/DialogExport.h"
#include "analysis/shell/JobRunner.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/Plot.h"
#include "analysis/views/PlotMarkerManager.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <qwt_plot_curve.h>

namespace {

// One line of the run's list: format, header path (blanks allowed), seconds, samples.
struct Listed
{
    QString header;
    long long samples = -1;
};

Listed listed(const QString &format)
{
    QFile list(QStringLiteral(RECORDINGS_DIR "/recordings.txt"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!list.atEnd()) {
        const QStringList words = QString::fromUtf8(list.readLine()).simplified().split(' ');
        if (words.size() >= 4 && words.first() == format)
            return {words.mid(1, words.size() - 3).join(' '), words.last().toLongLong()};
    }
    return {};
}

// Rows of a rendered page with a coloured pixel inside the plots' canvas: a
// trace, never the black and grey of the grid nor the coloured axis labels
// on the left.
QVector<bool> colouredRows(const QImage &image)
{
    QVector<bool> rows(image.height(), false);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = argb.width() / 5; x < argb.width() * 19 / 20 && !rows[y]; ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            rows[y] = qAlpha(line[x]) > 32 && qMax(r, qMax(g, b)) - qMin(r, qMin(g, b)) > 96;
        }
    }
    return rows;
}

// A script's verdict, its output shown when it fails.
bool runPython(const QStringList &arguments, QString &output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/usr/bin/python3", arguments);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    output = QString::fromUtf8(p.readAll());
    qInfo().noquote() << output.trimmed();
    return ok;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir out;
    std::unique_ptr<ScriptedSeam> seam;
    std::unique_ptr<pnq::MainWindow> window;
    QMap<QString, ContentWidget *> opened;
    QMap<QString, Project *> projects;

    // Double-clicks an entity of a recording's project in the tree, as the
    // user picks the recording a command acts on.
    bool pick(Project *project, ProjectEntity *entity)
    {
        auto *tree = window->findChild<QTreeWidget *>("treeWidget");
        QApplication::setActiveWindow(window.get());
        if (!QTest::qWaitForWindowActive(window.get()))
            return false;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = tree->topLevelItem(i);
            if (top->text(0) != project->getName())
                continue;
            const int row = project->getEntities().indexOf(entity);
            QTreeWidgetItem *item = top->child(row);
            if (!item)
                return false;
            tree->expandItem(top);
            tree->scrollToItem(item);
            // The expanded branch is laid out on a later turn of the loop.
            if (!QTest::qWaitFor([&] { return !tree->visualItemRect(item).isEmpty(); }, 5000))
                return false;
            // Offscreen, a double-click on a view behind the maximised one may
            // only raise its sub-window; the next one focuses it.
            for (int attempt = 0; attempt < 3; ++attempt) {
                QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
                if (QTest::qWaitFor([&] {
                        return ProjectsContainer::getInstance()->getSelectedProject() == project
                               && project->getSelectedEntity() == entity
                               && window->getSelectedContentView() == entity->getView();
                    }, 2000))
                    return true;
            }
            return false;
        }
        return false;
    }
    bool waitForJobs()
    {
        QElapsedTimer waited;
        waited.start();
        while (window->getJobRunner()->runningJobs() > 0 && waited.elapsed() < 120000)
            QTest::qWait(20);
        return window->getJobRunner()->runningJobs() == 0;
    }

    // The recording of a format opened in the one window, once; null, with
    // the test failed or skipped, when it could not be.
    ContentWidget *open(const QString &format)
    {
        if (opened.contains(format))
            return opened[format];
        const Listed r = listed(format);
        if (r.header.isEmpty()) {
#ifdef RECORDINGS_EXPECTED
            QTest::qFail(qPrintable("No " + format + " recording listed in " RECORDINGS_DIR "/recordings.txt"),
                         __FILE__, __LINE__);
#else
            QTest::qSkip("The acquisition program's end-to-end run is not part of this build", __FILE__, __LINE__);
#endif
            return nullptr;
        }
        ContentWidget *view = openRecording(*window, *seam, r.header);
        if (view)
            projects[format] = ProjectsContainer::getInstance()->getSelectedProject();
        else
            QTest::qFail(qPrintable("Not opened: " + r.header), __FILE__, __LINE__);
        opened[format] = view;
        return view;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(out.isValid());
        useAnalyzerIdentity();
        seam = std::make_unique<ScriptedSeam>();
        window = std::make_unique<pnq::MainWindow>();
        window->show();
    }
    void cleanupTestCase()
    {
        window.reset();
        seam.reset();
    }

    void openEach_data()
    {
        QTest::addColumn<QString>("format");
        for (const char *f : {"dat", "csv", "abf"})
            QTest::newRow(f) << f;
    }
    // Four currents and the voltage, every sample written, the note written
    // while recording as a marker, the amplifier's labels in the top bar.
    void openEach()
    {
        QFETCH(QString, format);
        ContentWidget *view = open(format);
        if (!view)
            return;
        QVERIFY(seam->unexpected.isEmpty());
        pnq::MainWindow &w = *window;
        SectionLoader *loader = w.getCurrentSectionLoader();
        QCOMPARE(loader->getChannelsCount(), 5);
        QCOMPARE(view->getCurrentPlot()->getTracePlot()->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 4);
        QCOMPARE(view->getVoltagePlot()->getTracePlot()->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 1);
        QCOMPARE(loader->getReader()->getSize(), listed(format).samples);

        const MfrHeader_t h = loader->getReader()->getHeader();
        QVERIFY(!h.model.isEmpty());
        QCOMPARE(w.findChild<QLabel *>("lDevice")->text(), "Device: " + h.model);
        QVERIFY(h.samplingRateHz > 0);
        QCOMPARE(w.findChild<QLabel *>("lFrequency")->text(),
                 "Sample rate: " + QString::number(h.samplingRateHz, 'g', 6) + " Hz");
        QVERIFY(!h.acquisitionTime.isEmpty());
        QCOMPARE(w.findChild<QLabel *>("lDate")->text(), "Acquisition date: " + h.acquisitionTime);
        QVERIFY(w.findChild<QWidget *>("topWidget")->isEnabled());
        // The simulated four-channel amplifier's model, as its header names it.
        QFile glv(listed(format).header);
        QVERIFY(glv.open(QIODevice::ReadOnly | QIODevice::Text));
        QVERIFY(QString::fromUtf8(glv.readAll()).contains(h.model));

        auto *list = w.findChild<QTableWidget *>("markerList");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 1)->text(), QString("Note Marker"));
        list->setCurrentCell(0, 0);
        auto *detail = w.findChild<QTableWidget *>("markerDetail");
        QStringList rows;
        for (int r = 0; r < detail->rowCount(); ++r)
            rows << detail->item(r, 0)->text();
        QVERIFY2(rows.join('\n').contains("e2e note " + format), qPrintable(rows.join('\n')));

        QDir().mkpath(TEST_ARTIFACTS_DIR);
        const QString shot = QString(TEST_ARTIFACTS_DIR) + "/pnq_endtoend_" + format + ".png";
        QVERIFY(w.grab().save(shot));
        qInfo().noquote() << "Screenshot:" << shot;
    }

    // "FIR" at the largest cut below half the rate: the copy opens beside
    // the source in its project and equals scipy's filter of it.
    void filterDat()
    {
        if (!open("dat"))
            return;
        Project *project = projects["dat"];
        QVERIFY(pick(project, project->getEntities().first()));
        IMultiFileReader *source = dynamic_cast<SectionLoader *>(project->getSelectedEntity()->getModel())->getReader();
        const double rate = source->getHeader().samplingRateHz;
        const FirTable table;
        int cutIndex = -1;
        for (int i = 0; i < FirTable::cutFrequencies().size(); ++i) {
            const std::optional<FirFilter> f = table.filterFor(i, rate);
            if (f && f->cutFrequency > 0 && f->cutFrequency < f->samplingRate / 2)
                cutIndex = i;
        }
        QVERIFY(cutIndex >= 0);
        const std::optional<FirFilter> filter = table.filterFor(cutIndex, rate);
        QString cutText;
        QSignalSpy created(window.get(), &pnq::MainWindow::NewContent);
        seam->answerDialog(QDialog::Accepted, [&](QDialog *d) {
            auto *dialog = qobject_cast<pnq::FilterFIRDialog *>(d);
            QVERIFY(dialog);
            dialog->comboBox()->setCurrentIndex(cutIndex - 1); // the list leaves out "no filter"
            cutText = dialog->getFilterString();
        });
        ContentWidget *view = window->getSelectedContentView();
        window->findChild<QAction *>("actionFIR")->trigger();
        QVERIFY(created.wait(120000));
        QVERIFY2(seam->shown.isEmpty() && seam->unexpected.isEmpty(), qPrintable(seam->unexpected.join("; ")));

        auto *copy = created.first().first().value<ContentWidget *>();
        QCOMPARE(copy->windowTitle(), view->windowTitle() + " " + cutText);
        QCOMPARE(project->getEntities().size(), 2);
        QCOMPARE(project->getEntities().last()->getName(), "FIR " + cutText);
        IMultiFileReader *filtered = dynamic_cast<SectionLoader *>(project->getEntities().last()->getModel())->getReader();
        QCOMPARE(filtered->getHeaderFilePath(), source->getHeaderFilePath());
        QCOMPARE(filtered->getSize(), source->getSize());

        const QStringList sourceData = filesIn(QFileInfo(source->getHeaderFilePath()).path(), "*.dat");
        const QStringList copyData = filesIn(window->getFilterFolder(), "*.dat");
        QCOMPARE(sourceData.size(), 1);
        QCOMPARE(copyData.size(), 1);
        QString output;
        QVERIFY2(runPython({FIR_CHECK, sourceData.first(), copyData.first(), "5",
                            QString::number(filter->cutFrequency, 'g', 17), QString::number(filter->samplingRate, 'g', 17)},
                           output),
                 qPrintable(output));
    }

    // "Export Data..." as ABF of what the DAT recording's project shows
    // (the filtered copy once made), between cursors at 0.5 s and 2.5 s:
    // it reopens, and an independent reader reads the same values.
    void exportAbf()
    {
        if (!open("dat"))
            return;
        Project *project = projects["dat"];
        ProjectEntity *entity = project->getEntities().last();
        QVERIFY(pick(project, entity));
        IMultiFileReader *reader = dynamic_cast<SectionLoader *>(entity->getModel())->getReader();
        const MfrHeader_t h = reader->getHeader();
        ContentWidget *view = window->getSelectedContentView();
        QCOMPARE(static_cast<ProjectEntityView *>(view), entity->getView());
        view->getCurrentPlot()->setFirstCursorValue(0.5);
        view->getCurrentPlot()->setSecondCursorValue(2.5);
        const qint64 offset = qRound64(0.5 * h.samplingRateHz), length = qRound64(2.0 * h.samplingRateHz);
        QVERIFY(offset + length <= reader->getSize());

        const QString folder = out.path() + "/abf/";
        seam->answerDialog(QDialog::Accepted);
        seam->answerDialog(QDialog::Accepted, [folder](QDialog *d) {
            d->findChild<QLineEdit *>("txtDirPath")->setText(folder);
            d->findChild<QLineEdit *>("txtName")->setText("Exported");
            d->findChild<QRadioButton *>("rbAbfFormat")->click();
        });
        window->findChild<QAction *>("actionExport_Data")->trigger();
        QVERIFY(waitForJobs());
        QVERIFY2(seam->shown.isEmpty() && seam->unexpected.isEmpty(), qPrintable(seam->unexpected.join("; ")));

        const QStringList headers = filesIn(folder, "*.glv");
        QCOMPARE(headers.size(), 1);
        MultiFileReader exported(headers.first());
        QCOMPARE(exported.getStatus(), 0);
        QCOMPARE(exported.getSize(), length);

        // Beside each channel's file what it should hold: that channel and
        // the voltage, sample by sample.
        const QStringList files = filesIn(folder, "*.abf");
        QCOMPARE(files.size(), 4);
        QStringList arguments{STFIO_CHECK};
        for (int c = 0; c < files.size(); ++c) {
            QFile f(files[c].chopped(4) + ".f32");
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (qint64 s = 0; s < length; ++s) {
                const float pair[2] = {float(reader->getSampleAt(offset + s, c)), float(reader->getSampleAt(offset + s, 4))};
                f.write(reinterpret_cast<const char *>(pair), sizeof pair);
            }
            arguments << files[c];
        }
        arguments << "--samples" << QString::number(length) << "--compare" << "--tolerance"
                  << QString("%1,0.5").arg(h.range / 32768.0, 0, 'g', 17);
        QString output;
        QVERIFY2(runPython(arguments, output), qPrintable(output));
    }

    // "Merge and Export Data..." with the DAT recording giving currents and
    // voltage and the CSV one currents only, first cursors at 0.5 s and 1.0 s:
    // eight currents and the voltage, aligned on the cursors, that reopen.
    void mergeDatWithCsv()
    {
        if (!open("dat") || !open("csv"))
            return;
        const QVector<Project *> all = ProjectsContainer::getInstance()->getAllProjects();
        const int dat = all.indexOf(projects["dat"]), csv = all.indexOf(projects["csv"]);
        projects["dat"]->onSaveSlidersPosition(0.5, 1.5);
        projects["csv"]->onSaveSlidersPosition(1.0, 2.0);
        IMultiFileReader *reference = dynamic_cast<SectionLoader *>(projects["dat"]->getEntities().first()->getModel())->getReader();
        IMultiFileReader *side = dynamic_cast<SectionLoader *>(projects["csv"]->getEntities().first()->getModel())->getReader();
        const double rate = reference->getHeader().samplingRateHz;
        QCOMPARE(side->getHeader().samplingRateHz, rate);
        const qint64 offset = qint64(0.5 * rate);
        const qint64 length = qMin(reference->getSize(), side->getSize() - offset);
        QVERIFY(length > 0);

        const QString folder = out.path() + "/merge/";
        QSettings settings;
        settings.setValue("Export Preferences/dirPath", folder);
        settings.setValue("Export Preferences/name", "Merged");
        settings.setValue("Export Preferences/format", 0);
        settings.sync();
        mergeBy(*window, *seam, {csv}, dat);
        QVERIFY(waitForJobs());
        QVERIFY2(seam->shown.isEmpty() && seam->unexpected.isEmpty(), qPrintable(seam->unexpected.join("; ")));

        const QStringList headers = filesIn(folder, "*.glv");
        QCOMPARE(headers.size(), 1);
        ContentWidget *view = openRecording(*window, *seam, headers.first());
        QVERIFY(view);
        IMultiFileReader *merged = window->getCurrentSectionLoader()->getReader();
        QCOMPARE(MultiFileReader(headers.first()).getStatus(), 0);
        QCOMPARE(merged->getHeader().activeChannelsNumber, 8);
        QCOMPARE(window->getCurrentSectionLoader()->getChannelsCount(), 9);
        QCOMPARE(view->getCurrentPlot()->getTracePlot()->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 8);
        QCOMPARE(view->getVoltagePlot()->getTracePlot()->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 1);
        QCOMPARE(merged->getSize(), length);
        // The current-only recording's channels first, then the reference's and its voltage.
        for (qint64 s = 0; s < length; ++s) {
            for (int c = 0; c < 9; ++c) {
                const float expected = c < 4 ? side->getSampleAt(offset + s, c) : reference->getSampleAt(s, c - 4);
                if (merged->getSampleAt(s, c) != expected)
                    QFAIL(qPrintable(QString("sample %1 channel %2: %3, not %4")
                                         .arg(s).arg(c).arg(merged->getSampleAt(s, c)).arg(expected)));
            }
        }
    }

    void exportPlots_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("svg") << ".svg";
        QTest::newRow("pdf") << ".pdf";
    }
    // The selected view (the last opened) through "Export...": rendered by
    // tools of their own, each band holds its traces.
    void exportPlots()
    {
        QFETCH(QString, filter);
        if (!window->getSelectedContentView() && !open("dat"))
            return;
        window->findChild<QAction *>("actionExport")->trigger();
        pnq::DialogExport *dialog = window->findChildren<pnq::DialogExport *>().last();
        const QString stem = out.path() + "/recorded";
        seam->answerSaveFile(stem, filter);
        dialog->findChild<QPushButton *>("browseButton")->click();
        dialog->findChild<QPushButton *>("okButton")->click();
        QVERIFY(!dialog->isVisible());
        QVERIFY(seam->unexpected.isEmpty());

        const QImage page = render(stem + filter, "pnq_endtoend_plots_" + filter.mid(1));
        QVERIFY(!page.isNull());
        const Page at = Page::of(filter);
        const QVector<bool> traces = colouredRows(page);
        const QRectF up = pnq::graphic::currentRect(at.target), down = pnq::graphic::voltageRect(at.target);
        QVERIFY(inkBetween(traces, at.at(up.top()), at.at(up.bottom())));
        QVERIFY(inkBetween(traces, at.at(down.top()), at.at(down.bottom())));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
