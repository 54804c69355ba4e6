#include "helper_Open.h"

#include "analysis/files/export/ExportJob.h"
#include "analysis/shell/JobRunner.h"
#include "analysis/shell/MainWindow.h"
#include "analysis/views/ContentWidget.h"

#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Layouts done as the event loop does them before the next paint.
void settleLayouts()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Where the view sits in the window, and its size: "x,y wxh".
QString placeOf(const QWidget *view, const QWidget *window)
{
    const QPoint at = view->mapTo(window, QPoint(0, 0));
    return QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(view->width()).arg(view->height());
}

} // namespace

// The recording view stays where it is while the window's bars change: a
// moved or resized view is drawn again whole, a long stall for a view of many
// channels.
class TestWindowLayout : public QObject
{
    Q_OBJECT

    QTemporaryDir data;

private slots:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        useAnalyzerIdentity();
    }

    void anExportMovesNoView_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("device name") << "Tessa";
        // Wider than the top bar's room beside a job's bar.
        QTest::newRow("long device name") << "Tessa16-HighBandwidthMultichannelPrototype-SerialA1B2C3D4E5F6G7H8";
    }

    // The job's bar and stop button while it runs, then the window's first
    // status line when it ends.
    void anExportMovesNoView()
    {
        QFETCH(QString, model);
        fixture::Spec spec = fixture::specIn(data.path());
        spec.name = QStringLiteral("Rec%1").arg(QTest::currentDataTag()).remove(' ');
        spec.samples = 2000;
        spec.headerTemplate = fixture::defaultTemplate(spec.channels).replace("Tessa", model);
        const fixture::Recording recording = fixture::write(spec);
        QVERIFY(recording.ok);

        ScriptedSeam seam;
        pnq::MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentWidget *view = openRecording(window, seam, recording.header);
        QVERIFY(view);
        settleLayouts();
        const QString opened = placeOf(view, &window);

        QString running;
        bool barShown = false;
        connect(window.getJobRunner(), &pnq::JobRunner::jobStarting, this, [&] {
            settleLayouts();
            running = placeOf(view, &window);
            barShown = window.findChild<QProgressBar *>("progressBar")->isVisible();
        });
        const QString folder = data.path() + "/out" + spec.name + "/";
        QVERIFY(QDir().mkpath(folder));
        seam.answerDialog(QDialog::Accepted);
        seam.answerDialog(QDialog::Accepted, [folder](QDialog *d) {
            d->findChild<QLineEdit *>("txtDirPath")->setText(folder);
            d->findChild<QLineEdit *>("txtName")->setText("Out");
            d->findChild<QRadioButton *>("rbDatFormat")->click();
        });
        window.findChild<QAction *>("actionExport_Data")->trigger();
        QVERIFY(barShown);

        QTRY_VERIFY_WITH_TIMEOUT(window.getJobRunner()->runningJobs() == 0, 60000);
        QTRY_VERIFY(window.statusBar()->currentMessage().startsWith("Export finished"));
        settleLayouts();
        // While the job ran, and after its status line.
        QCOMPARE(running + " / " + placeOf(view, &window), opened + " / " + opened);
    }
};

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
