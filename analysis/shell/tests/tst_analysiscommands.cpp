// The Analysis menu over the selected recording, the range asked with the
// view's cursors as its preset, and saved analyses reopened from a file.
#include "helper_Open.h"

#include "analysis/offline/AnalysisWidget.h"
#include "analysis/offline/FFTView.h"
#include "analysis/offline/HistogramView.h"
#include "analysis/files/tests/helper_loadersignals.h"
#include "analysis/offline/tests/helper_Views.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/tests/helper_CursorDrag.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <numeric>
#include <qwt_plot.h>
#include <unistd.h>

namespace {

QList<pnq::AnalysisWidget *> analysisWindows()
{
    QList<pnq::AnalysisWidget *> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *view = qobject_cast<pnq::AnalysisWidget *>(w))
            windows << view;
    return windows;
}

// The process's resident memory, as the kernel counts it.
qint64 residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * qint64(sysconf(_SC_PAGESIZE)) : 0;
}

QString labelText(QDialog *dialog, const char *name)
{
    auto *label = dialog->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

} // namespace

class TestAnalysisCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir data;
    ScriptedSeam seam;
    std::unique_ptr<pnq::MainWindow> window;

    void trigger(const char *action)
    {
        window->findChild<QAction *>(action)->trigger();
    }

    // A file under the test's folder with these contents.
    QString write(const QString &name, const QByteArray &contents)
    {
        QFile file(data.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            return QString();
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        useAnalyzerIdentity();
        window = std::make_unique<pnq::MainWindow>();
        window->show();
        // Before any recording the commands have nothing to analyse.
        window->onHistogramButtonClicked();
        QVERIFY(seam.unexpected.isEmpty());
        QVERIFY(analysisWindows().isEmpty());

        // 2000 samples at 10 kHz; cursors at 10 and 60 ms.
        const fixture::Recording r = writeRecording(data.path(), "Cell");
        QVERIFY(r.ok);
        ContentWidget *view = openRecording(*window, seam, r.header);
        QVERIFY(view);
        view->getCurrentPlot()->setFirstCursorValue(0.01);
        view->getCurrentPlot()->setSecondCursorValue(0.06);
    }

    void cleanup()
    {
        qDeleteAll(analysisWindows());
        QVERIFY(seam.unexpected.isEmpty());
        QVERIFY(seam.shown.isEmpty());
        seam.unexpected.clear();
        seam.shown.clear();
    }

    void commands_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("window");
        QTest::newRow("histogram") << "actionHistogram" << "pnq::HistogramView";
        QTest::newRow("FFT") << "actionFFT" << "pnq::FFTView";
        QTest::newRow("events") << "actionEvent_Detection" << "pnq::EventDetectView";
        QTest::newRow("I/V") << "actionI_V_Graph" << "pnq::IVGraphView";
        QTest::newRow("current steps") << "actionCurrent_Step_Detection" << "pnq::CurrentStepView";
    }

    // The range question shows the cursors; once accepted the window opens,
    // shown and on its own. Each command opens a new one.
    void commands()
    {
        QFETCH(QString, action);
        QFETCH(QString, window);
        QStringList preset;
        seam.answerDialog(QDialog::Accepted, [&](QDialog *dialog) {
            preset << labelText(dialog, "startLabel") << labelText(dialog, "finishLabel")
                   << labelText(dialog, "samplesLabel");
            QCOMPARE(dialog->parentWidget(), this->window.get());
        });
        trigger(qPrintable(action));
        QCOMPARE(preset, (QStringList{"0.01 s", "0.06 s", "500"}));
        QList<pnq::AnalysisWidget *> opened = analysisWindows();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(QString(opened[0]->metaObject()->className()), window);
        QVERIFY(opened[0]->isVisible());
        QVERIFY(!opened[0]->parentWidget());

        seam.answerDialog(QDialog::Accepted);
        trigger(qPrintable(action));
        QCOMPARE(analysisWindows().size(), 2);
    }

    void cancelled_data()
    {
        commands_data();
    }

    void cancelled()
    {
        QFETCH(QString, action);
        seam.answerDialog(QDialog::Rejected);
        trigger(qPrintable(action));
        QVERIFY(analysisWindows().isEmpty());
    }

    // The window counts the samples of the range chosen, and of no other.
    void rangeReachesWindow()
    {
        seam.answerDialog(QDialog::Accepted);
        trigger("actionHistogram");
        QCOMPARE(analysisWindows().size(), 1);
        auto *view = qobject_cast<pnq::HistogramView *>(analysisWindows()[0]);
        QVERIFY(view);
        QVERIFY(calculate(*view));
        const std::vector<std::pair<double, double>> bins = view->getData();
        const double counted = std::accumulate(bins.begin(), bins.end(), 0.0,
                                               [](double sum, const std::pair<double, double> &b) { return sum + b.second; });
        QCOMPARE(counted, 500.0);
    }

    // The range question takes the cursors where they were placed, whatever the
    // view shows: zoomed so that both lie outside it, back one step, "Reset".
    void theRangeKeepsThePlacedCursorsThroughZooms()
    {
        ContentWidget *view = window->getSelectedContentView();
        QVERIFY(view);
        ControlledPlot *plot = view->getCurrentPlot();
        QCOMPARE(plot->getFirstCursorValue(), 0.01);
        QCOMPARE(plot->getSecondCursorValue(), 0.06);
        auto asked = [&] {
            QStringList shown;
            seam.answerDialog(QDialog::Rejected, [&](QDialog *dialog) {
                shown << labelText(dialog, "startLabel") << labelText(dialog, "finishLabel")
                      << labelText(dialog, "samplesLabel");
            });
            trigger("actionHistogram");
            return shown;
        };
        const QStringList placed{"0.01 s", "0.06 s", "500"};
        QCOMPARE(asked(), placed);
        auto press = [&](const char *icon) {
            LoaderSignals loads(view->getLoader());
            view->findChild<QPushButton *>(icon)->click();
            return loads.waitFinished() && (QCoreApplication::processEvents(), true);
        };
        // 0.2 s shown; two zooms in show 0.075 to 0.125 s.
        QVERIFY(press("zoomIn"));
        QVERIFY(press("zoomIn"));
        const QwtInterval zoomed = plot->getPlot()->axisInterval(QwtPlot::xBottom);
        QVERIFY2(zoomed.minValue() > 0.06, qPrintable(QString::number(zoomed.minValue())));
        QCOMPARE(asked(), placed);
        QWidget *canvas = plot->getPlot()->canvas();
        QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, canvas->rect().center());
        QCOMPARE(asked(), placed);
        view->findChild<QPushButton *>("resetAll")->click();
        QCOMPARE(asked(), placed);
        QCOMPARE(plot->getFirstCursorValue(), 0.01);
        QCOMPARE(plot->getSecondCursorValue(), 0.06);
    }

    // A closed window frees its results and plots: fifty windows opened, run
    // and closed leave the process about as large as the first few did.
    void closedWindowsFreeTheirMemory()
    {
        const QStringList actions = {"actionHistogram", "actionFFT", "actionEvent_Detection", "actionI_V_Graph",
                                     "actionCurrent_Step_Detection"};
        qint64 afterFirst = 0;
        for (int n = 1; n <= 50; ++n) {
            // The whole recording: the spectrum needs more than the cursors' range.
            seam.answerDialog(QDialog::Accepted, [](QDialog *dialog) { dialog->findChild<QCheckBox *>()->click(); });
            trigger(qPrintable(actions[(n - 1) % actions.size()]));
            QCOMPARE(analysisWindows().size(), 1);
            QPointer<pnq::AnalysisWidget> view = analysisWindows()[0];
            // The current-step window draws the range's samples first.
            QVERIFY(QTest::qWaitFor([&] { return !view->isRunning(); }, 60000));
            QVERIFY2(calculate(*view), view->metaObject()->className());
            QTest::qWait(10); // drawn, as a user sees it
            QVERIFY(view->close());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(analysisWindows().isEmpty(), "a closed window stays");
            QVERIFY(view.isNull());
            // Each kind once: what stays for the whole run is in place.
            if (n == actions.size())
                afterFirst = residentBytes();
        }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // Freed memory waits in the address sanitizer's quarantine rather than being reused, and the
        // thread sanitizer's own records of each pool thread grow with the load: no figure to compare.
        Q_UNUSED(afterFirst)
        return;
#endif
        const qint64 growth = residentBytes() - afterFirst;
        QVERIFY2(growth < 20 * 1024 * 1024, qPrintable(QString("%1 MB more after 45 windows").arg(growth >> 20)));
    }

    void openAnalysis_data()
    {
        QTest::addColumn<QByteArray>("contents"); // null: no such file
        QTest::addColumn<QString>("box");          // empty: a window opens
        QTest::addColumn<QString>("window");
        const QByteArray histogram = "Channel;1\nBin Size;0.5; [pA]\nBIN;COUNT\n-1.5;3\n0;12\n";
        QTest::newRow("histogram") << "Analysis;Histogram\n" + histogram << "" << "pnq::HistogramView";
        QTest::newRow("tab, windows line ends")
            << QByteArray("Analysis\tFFT\r\nChannel\tBins\tFrequency\r\n1\t512\t10000\r\nFrequency\tModule\r\n0\t1\r\n")
            << "" << "pnq::FFTView";
        QTest::newRow("I/V") << QByteArray("Analysis,IV\nChannel, 1\nVoltage [mV], Current Mean [pA], Current Std [pA]\n"
                                           "-10, 2.5, 0.5\n")
                             << "" << "pnq::IVGraphView";
        QTest::newRow("no file") << QByteArray() << "Unable to open file" << "";
        QTest::newRow("lower-case tag") << "Analysis;histogram\n" + histogram << "File with wrong syntax" << "";
        QTest::newRow("no separator") << QByteArray("Analysis\n") << "File with wrong syntax" << "";
        QTest::newRow("not an analysis") << "Analysys;Histogram\n" + histogram << "File with wrong syntax" << "";
        QTest::newRow("separator at 8 only") << "Analysis:Histogram;\n" + histogram << "File with wrong syntax" << "";
        QTest::newRow("truncated") << "Analysis;Histogram\n" + histogram.left(histogram.size() - 3)
                                   << "File with wrong syntax" << "";
        QTest::newRow("zero bin") << QByteArray("Analysis;Histogram\nChannel;1\nBin Size;0; [pA]\nBIN;COUNT\n0;1\n")
                                  << "File with wrong syntax" << "";
        QTest::newRow("empty") << QByteArray("") << "File with wrong syntax" << "";
    }

    // The file asked for in the home folder, read and reopened; what cannot
    // be read says so in a critical box titled "Error".
    void openAnalysis()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, box);
        QFETCH(QString, window);
        const QString name = contents.isNull() ? data.filePath("missing.csv") : write("saved.csv", contents);
        QVERIFY(!name.isEmpty());
        seam.answerFileName(name);
        this->window->onOpenAnalysis();
        QCOMPARE(seam.fileCaptions.last(), QString("Open Analysis"));
        QCOMPARE(seam.fileStartDirs.last(), QDir::homePath());
        if (box.isEmpty()) {
            QCOMPARE(seam.shown.size(), 0);
            QCOMPARE(analysisWindows().size(), 1);
            QCOMPARE(QString(analysisWindows()[0]->metaObject()->className()), window);
            QVERIFY(analysisWindows()[0]->isVisible());
        } else {
            QCOMPARE(seam.shown.size(), 1);
            QCOMPARE(seam.shown[0].icon, QMessageBox::Critical);
            QCOMPARE(seam.shown[0].title, QString("Error"));
            QCOMPARE(seam.shown[0].text, box);
            seam.shown.clear();
            QVERIFY(analysisWindows().isEmpty());
        }
    }

    // A cancelled file question opens nothing and says nothing.
    void openAnalysisCancelled()
    {
        seam.answerFileName(QString());
        window->findChild<QAction *>("actionOpen_Analysis")->trigger();
        QCOMPARE(seam.fileCaptions.last(), QString("Open Analysis"));
        QVERIFY(analysisWindows().isEmpty());
    }

    // A recording of the voltage alone (every current channel off) is asked
    // for by its own length and samples, at the cursors as for all samples.
    void aVoltageOnlyRecordingCountsItsSamples()
    {
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path());
        spec.switchedOff = {true, true, true, true};
        spec.rateHz = 1220.703125;
        spec.samples = 3712;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        QVERIFY(r.active.isEmpty());
        QVERIFY(openRecording(*window, seam, r.header));
        QStringList cursors, all;
        seam.answerDialog(QDialog::Rejected, [&](QDialog *dialog) {
            for (QStringList *shown : {&cursors, &all}) {
                *shown << labelText(dialog, "startLabel") << labelText(dialog, "finishLabel")
                       << labelText(dialog, "samplesLabel");
                dialog->findChild<QCheckBox *>()->click();
            }
        });
        trigger("actionHistogram");
        QCOMPARE(cursors, (QStringList{"0 s", "3.04087 s", "3712"}));
        QCOMPARE(all, cursors);
        QVERIFY(analysisWindows().isEmpty());
    }

    // Cursors placed after the view (or before it) wait together at its end;
    // a drag of the handle on top moves the one that can go, and the range
    // asked stays in order: no negative count of samples.
    void aBlockedDragKeepsTheRangeInOrder_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<long long>("from");
        QTest::addColumn<long long>("to");
        QTest::addColumn<int>("handleNo");
        QTest::addColumn<int>("dx");
        QTest::newRow("8 / 9 s, view 2..4 s, the top handle left") << 8.0 << 9.0 << 2000LL << 4000LL << 2 << -120;
        QTest::newRow("1 / 2 s, view 5..7 s, the first handle right") << 1.0 << 2.0 << 5000LL << 7000LL << 1 << 120;
    }
    void aBlockedDragKeepsTheRangeInOrder()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(long long, from);
        QFETCH(long long, to);
        QFETCH(int, handleNo);
        QFETCH(int, dx);
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path());
        spec.rateHz = 1000;
        spec.samples = 10000; // 10 s
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        ContentWidget *view = openRecording(*window, seam, r.header);
        QVERIFY(view);
        ControlledPlot *plot = view->getCurrentPlot();
        plot->setFirstCursorValue(first);
        plot->setSecondCursorValue(second);
        LoaderSignals loads(view->getLoader());
        QVERIFY(view->getLoader()->loadSection(from, to));
        QVERIFY(loads.waitFinished());
        QCoreApplication::processEvents();

        dragCursor(plot, handleNo, dx);

        QStringList shown;
        seam.answerDialog(QDialog::Rejected, [&](QDialog *dialog) {
            shown << labelText(dialog, "startLabel") << labelText(dialog, "finishLabel")
                  << labelText(dialog, "samplesLabel");
        });
        trigger("actionHistogram");
        QCOMPARE(shown.size(), 3);
        const double start = shown[0].section(' ', 0, 0).toDouble(), end = shown[1].section(' ', 0, 0).toDouble();
        QVERIFY2(start <= end && shown[2].toLongLong() >= 0, qPrintable(shown.join(", ")));
        QVERIFY2(start < first || end > second, qPrintable(shown.join(", "))); // the drag moved a cursor
    }
};

QTEST_MAIN(TestAnalysisCommands)
#include "tst_analysiscommands.moc"
