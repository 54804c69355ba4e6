// The window frame: its states around a run, the menu bar inside it, the
// export through the shared procedure with this program's texts, a window
// closed during a run, and many short runs one after the other.
#include "analysis/files/tests/helper_fakereader.h"
#include "analysis/offline/AnalysisGenerator.h"
#include "analysis/offline/AnalysisWidget.h"
#include "analysis/offline/EventDetectView.h"
#include "analysis/offline/FFTView.h"
#include "analysis/offline/HistogramView.h"
#include "common/testsupport/TestHome.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_Analyses.h"

#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// A frame running one given analysis over its reader.
class Window : public pnq::AnalysisWidget
{
public:
    explicit Window(IMultiFileReader *reader) : reader(reader)
    {
        channelList = new QComboBox(this);
        takeHeader(reader);
        setEnabledProgBar(false);
        exportButton->setEnabled(false);
        menuBarWidget->setEnabled(false);
    }
    void calculate(IRealTimeAnalyzer *analysis, qint64 first, qint64 end, int batch)
    {
        setEnabledProgBar(true);
        startRun(new pnq::AnalysisGenerator(analysis, reader, batch, pnq::AnalysisGenerator::Samples{first, end}));
    }
    void onProcFinished(pnq::AnalysisGenerator *generator) override
    {
        finishedWith.append(generator->getAnalysis());
        ++views;
    }
    void updateView() override {}
    QString getTag() override { return QStringLiteral("FFT"); }
    QString getCsvResult() override { return "a" + getCsvSeparator() + "b\n"; }

    QPushButton *calc() const { return calcButton; }
    QPushButton *exportBtn() const { return exportButton; }
    QProgressBar *progress() const { return progressBar; }
    QMenuBar *menus() const { return menuBarWidget; }
    QWidget *content() const { return contentWidget(); }
    QAction *exportEntry() const { return exportAction; }

    IMultiFileReader *reader;
    QList<IRealTimeAnalyzer *> finishedWith;
    int views = 0;
};

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestAnalysisWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(useTemporaryHome(home, "tst_analysiswidget")); }

    // Ready, running, done; the menu bar sits in the window, enabled once a run has finished.
    void states()
    {
        FakeReader reader(1000, 2);
        Window window(&reader);
        QVERIFY(!window.menus()->isNativeMenuBar());
        QVERIFY(!window.menus()->isHidden());
        QStringList menus;
        for (QAction *a : window.menus()->actions())
            menus << a->text();
        QCOMPARE(menus, (QStringList{"File", "Fitting"}));
        QVERIFY(window.calc()->isEnabled());
        QVERIFY(!window.exportBtn()->isEnabled());
        QVERIFY(!window.menus()->isEnabled());
        QVERIFY(!window.progress()->isEnabled());
        QCOMPARE(window.findChild<QComboBox *>()->count(), 2);

        Gate gate;
        auto *analysis = new GateAnalysis(gate);
        window.calculate(analysis, 0, 1000, 100);
        gate.waitEntered();
        QVERIFY(window.isRunning());
        QVERIFY(!window.calc()->isEnabled());
        QVERIFY(!window.exportBtn()->isEnabled());
        QVERIFY(!window.content()->isEnabled());
        QVERIFY(window.progress()->isEnabled());
        gate.release();
        QTRY_VERIFY(!window.isRunning());
        QCOMPARE(window.finishedWith, QList<IRealTimeAnalyzer *>{analysis});
        QCOMPARE(window.progress()->value(), 100);
        QVERIFY(window.calc()->isEnabled());
        QVERIFY(window.exportBtn()->isEnabled());
        QVERIFY(window.content()->isEnabled());
        QVERIFY(window.menus()->isEnabled());
    }

    // Closed mid-run: the run ends before its next batch and the view is not updated.
    void closedDuringARun()
    {
        FakeReader reader(1000000, 1);
        Window window(&reader);
        window.show();
        Gate gate;
        window.calculate(new GateAnalysis(gate), 0, 1000000, 1000);
        gate.waitEntered();
        window.close();
        gate.release();
        QTRY_VERIFY(!window.isRunning());
        QCOMPARE(gate.callCount(), 1);
        QCOMPARE(window.views, 0);
        QVERIFY(window.isHidden());
        QVERIFY(!window.menus()->isEnabled());
    }

    // A window deleted during a run stops it and waits for it.
    void deletedDuringARun()
    {
        FakeReader reader(1000000, 1);
        auto window = std::make_unique<Window>(&reader);
        Gate gate;
        window->calculate(new GateAnalysis(gate), 0, 1000000, 1000);
        gate.waitEntered();
        std::thread releaser([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate.release();
        });
        window.reset();
        releaser.join();
        QCOMPARE(gate.callCount(), 1);
    }

    // Export: this program's dialog title, folder and envelope; the separator
    // chosen reaches the body.
    void exportWithTheProgramsTexts()
    {
        FakeReader reader(1000, 1);
        Window window(&reader);
        ScriptedSeam seam;
        QString title, folder;
        seam.answerDialog(QDialog::Accepted, [&](QDialog *d) {
            title = d->windowTitle();
            folder = d->findChild<QLineEdit *>("dirPath")->text();
            d->findChild<QRadioButton *>("rbTab")->setChecked(true);
        });
        window.exportBtn()->setEnabled(true);
        window.exportBtn()->click();
        QCOMPARE(title, QString("PNQ"));
        QCOMPARE(folder, QDir::homePath() + "/PNQ/Analysis/");
        QCOMPARE(contents(folder + "FFT.csv"), QByteArray("Analysis\tFFT\na\tb\n"));
        QCOMPARE(window.getCsvSeparator(), QString("\t"));
        QVERIFY(seam.unexpected.isEmpty());
    }

    // A file that cannot be made in a folder that can is told, not skipped.
    void unopenableFileIsTold()
    {
        FakeReader reader(1000, 1);
        Window window(&reader);
        ScriptedSeam seam;
        const QString folder = home.path() + "/fresh/";
        seam.answerDialog(QDialog::Accepted, [&](QDialog *d) {
            d->findChild<QLineEdit *>("dirPath")->setText(folder);
            d->findChild<QLineEdit *>("fileName")->setText(QString(300, 'n'));
        });
        window.onExport();
        QVERIFY(QDir(folder).exists());
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(seam.shown[0].title, QString("PNQ"));
        QCOMPARE(seam.shown[0].text, QString("Cannot open the file for writing"));
    }

    // The File menu's entry exports nothing.
    void exportEntryDoesNothing()
    {
        FakeReader reader(1000, 1);
        Window window(&reader);
        ScriptedSeam seam;
        window.exportEntry()->trigger();
        QVERIFY(seam.unexpected.isEmpty());
        QVERIFY(seam.shown.isEmpty());
    }

    // Short runs back to back through the three views, each result taken over
    // and each generator and analysis deleted once (the sanitizers watch).
    void manyShortRuns()
    {
        FakeReader reader(3000, 2);
        reader.header.range = 200;
        pnq::HistogramView histogram(&reader, 0, 0.2);
        pnq::FFTView spectrum(&reader, 0, 0.2);
        pnq::EventDetectView events(&reader, 0, 0.2);
        for (int run = 0; run < 200; ++run) {
            pnq::AnalysisWidget *view = run % 3 == 0 ? static_cast<pnq::AnalysisWidget *>(&histogram)
                                      : run % 3 == 1 ? static_cast<pnq::AnalysisWidget *>(&spectrum)
                                                     : static_cast<pnq::AnalysisWidget *>(&events);
            view->findChild<QPushButton *>("calcButton")->click();
            QVERIFY(view->isRunning());
            QTRY_VERIFY(!view->isRunning());
        }
        QVERIFY(!histogram.getCsvResult().isEmpty());
        QVERIFY(!spectrum.getCsvResult().isEmpty());
        QVERIFY(!events.getCsvResult().isEmpty());
    }

private:
    QTemporaryDir home;
};

QTEST_MAIN(TestAnalysisWidget)
#include "tst_analysiswidget.moc"
