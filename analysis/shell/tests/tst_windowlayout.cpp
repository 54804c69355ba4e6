#include "helper_Open.h"

#include "analysis/files/export/ExportJob.h"
#include "analysis/shell/ElidedLabel.h"
#include "analysis/shell/JobRunner.h"
#include "analysis/shell/MainWindow.h"
#include "analysis/views/ContentWidget.h"

#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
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

// A recording of 2000 samples called `name` in the folder, its header naming
// the device `model`.
fixture::Recording recordingOf(const QString &folder, const QString &name, const QString &model)
{
    fixture::Spec spec = fixture::specIn(folder);
    spec.name = name;
    spec.samples = 2000;
    spec.headerTemplate = fixture::defaultTemplate(spec.channels).replace("Tessa", model);
    return fixture::write(spec);
}

// "Export Data..." of the whole recording as DAT into the folder, the range
// question and the save dialog answered by the seam.
void exportWhole(pnq::MainWindow &window, ScriptedSeam &seam, const QString &folder)
{
    seam.answerDialog(QDialog::Accepted);
    seam.answerDialog(QDialog::Accepted, [folder](QDialog *d) {
        d->findChild<QLineEdit *>("txtDirPath")->setText(folder);
        d->findChild<QLineEdit *>("txtName")->setText("Out");
        d->findChild<QRadioButton *>("rbDatFormat")->click();
    });
    window.findChild<QAction *>("actionExport_Data")->trigger();
}

// What the top bar draws that it should not: a label cut mid-character (its
// text wider than its room), the device name shortened other than at its end
// with "…", the rate or the date shortened other than in their words before
// `rate` and `date` (the value with its unit, the date with its clock time),
// labels over one another or past the bar's end. Empty when all is well.
QString topBarFaults(QWidget *window, const QString &rate, const QString &date)
{
    QWidget *bar = window->findChild<QWidget *>("topWidget");
    const QChar ellipsis(0x2026);
    QStringList faults;
    int right = 0;
    for (const char *name : {"lDevice", "lFrequency", "lDate"}) {
        auto *label = window->findChild<ElidedLabel *>(name);
        const QString shown = label->shownText();
        const int room = label->contentsRect().width() - 2 * label->margin();
        if (label->fontMetrics().horizontalAdvance(shown) > room)
            faults << QStringLiteral("%1 cut (\"%2\" in %3 px)").arg(name, shown).arg(room);
        bool fine = shown == label->text();
        if (label->objectName() == "lDevice")
            fine = fine || (shown.endsWith(ellipsis) && label->text().startsWith(shown.chopped(1)));
        else
            fine = fine
                   || (shown.startsWith(ellipsis) && label->text().endsWith(shown.mid(1))
                       && shown.contains(label->objectName() == "lDate" ? date : rate));
        if (!fine)
            faults << QStringLiteral("%1 shows \"%2\" of \"%3\"").arg(name, shown, label->text());
        if (label->x() < right)
            faults << QStringLiteral("%1 over the label before it").arg(name);
        right = label->geometry().right() + 1;
    }
    for (const char *name : {"progressBar", "stopProcessBtn"}) {
        auto *w = window->findChild<QWidget *>(name);
        if (!w->isVisible())
            continue;
        const int left = w->mapTo(bar, QPoint(0, 0)).x();
        if (left < right)
            faults << QStringLiteral("%1 over the labels").arg(name);
        right = left + w->width();
    }
    if (right > bar->width())
        faults << QStringLiteral("%1 px drawn in a bar of %2").arg(right).arg(bar->width());
    return faults.join("; ");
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
        const QString name = QStringLiteral("Rec%1").arg(QTest::currentDataTag()).remove(' ');
        const fixture::Recording recording = recordingOf(data.path(), name, model);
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
        const QString folder = data.path() + "/out" + name + "/";
        QVERIFY(QDir().mkpath(folder));
        exportWhole(window, seam, folder);
        QVERIFY(barShown);

        QTRY_VERIFY_WITH_TIMEOUT(window.getJobRunner()->runningJobs() == 0, 60000);
        QTRY_VERIFY(window.statusBar()->currentMessage().startsWith("Export finished"));
        settleLayouts();
        // While the job ran, and after its status line.
        QCOMPARE(running + " / " + placeOf(view, &window), opened + " / " + opened);
    }

    // In a window 1000 px wide the top bar shows the rate and the date with
    // its clock time whole, with a job's bar and without; a device name too
    // long for the rest ends in "…".
    void topBarAt1000Px_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("device name") << "Tessa";
        QTest::newRow("long device name") << "Tessa16-HighBandwidthMultichannel";
    }
    void topBarAt1000Px()
    {
        QFETCH(QString, model);
        const QString name = QStringLiteral("Bar%1").arg(QTest::currentDataTag()).remove(' ');
        const fixture::Recording recording = recordingOf(data.path(), name, model);
        QVERIFY(recording.ok);

        ScriptedSeam seam;
        pnq::MainWindow window;
        window.resize(1000, 626);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(openRecording(window, seam, recording.header));
        settleLayouts();
        auto *device = window.findChild<ElidedLabel *>("lDevice");
        QCOMPARE(device->text(), "Device: " + model);
        QCOMPARE(window.width(), 1000);
        // The values as the top bar gives them.
        const QString rate = "10000 Hz";
        const QString date = window.findChild<ElidedLabel *>("lDate")->text().section(": ", 1);
        QCOMPARE(date.size(), int(sizeof "dd/MM/yyyy hh:mm:ss.zzz") - 1);
        const QString idle = topBarFaults(&window, rate, date);

        QString running;
        bool barShown = false;
        QString shot;
        connect(window.getJobRunner(), &pnq::JobRunner::jobStarting, this, [&] {
            settleLayouts();
            barShown = window.findChild<QProgressBar *>("progressBar")->isVisible()
                       && window.findChild<QPushButton *>("stopProcessBtn")->isVisible();
            running = topBarFaults(&window, rate, date);
            QDir().mkpath(TEST_ARTIFACTS_DIR);
            shot = QString(TEST_ARTIFACTS_DIR) + "/pnq_topbar_" + name + ".png";
            window.grab().save(shot);
        });
        const QString folder = data.path() + "/out" + name + "/";
        QVERIFY(QDir().mkpath(folder));
        exportWhole(window, seam, folder);
        QTRY_VERIFY_WITH_TIMEOUT(window.getJobRunner()->runningJobs() == 0, 60000);
        QVERIFY(barShown);
        qInfo().noquote() << "Top bar with a job's bar:" << shot;
        QCOMPARE(idle, QString());
        QCOMPARE(running, QString());
    }
};

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
