#include "helper_Open.h"

#include "analysis/files/export/ExportJob.h"
#include "analysis/shell/ElidedLabel.h"
#include "analysis/shell/JobRunner.h"
#include "analysis/shell/MainWindow.h"
#include "analysis/shell/RecordingLabels.h"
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

// A device name is cut at its end only past this many characters.
constexpr int DeviceNameLeast = 16;

// What a top-bar label may show, the whole text first: its words before the
// value (what follows the first ": ") dropped from the start, whole ones,
// behind "…"; then, for the device, the name cut at its end after at least
// its first DeviceNameLeast characters, for the date, the time given up
// whole; at last "…" alone.
QStringList formsOf(const QString &whole, const QString &label)
{
    const bool device = label == "lDevice";
    const QChar ellipsis(0x2026);
    QStringList out{whole};
    const int mark = whole.indexOf(": ");
    const int valueAt = mark < 0 ? 0 : mark + 2;
    for (int i = 0; i < valueAt; ++i)
        if (whole.at(i) == ' ')
            out << ellipsis + whole.mid(i + 1);
    const QString value = whole.mid(valueAt);
    for (int keep = value.size() - 1; device && keep >= DeviceNameLeast; --keep)
        out << value.left(keep) + ellipsis;
    if (label == "lDate")
        out << ellipsis + value.section(' ', 0, 0) + ' ' + ellipsis;
    out << ellipsis;
    return out;
}

// The label as it paints itself, and a plain label of the same look painting
// `text` in the same room.
QImage paintedBy(QLabel *label)
{
    return label->grab().toImage();
}
QImage referenceFor(const QLabel *label, const QString &text)
{
    QWidget holder;
    QLabel reference(&holder);
    reference.setTextFormat(Qt::PlainText);
    reference.setFont(label->font());
    reference.setPalette(label->palette());
    reference.setAlignment(label->alignment());
    reference.setMargin(label->margin());
    reference.setIndent(label->indent());
    reference.setFrameStyle(label->frameStyle());
    reference.setContentsMargins(label->contentsMargins());
    reference.setEnabled(label->isEnabled());
    reference.setText(text);
    reference.resize(label->size());
    return reference.grab().toImage();
}

// What the top bar paints that it should not: a label whose picture is not
// the longest text it may show in its room (a cut character, words dropped
// mid-word, a value cut), nothing it may show fitting, a value losing a
// character while a label still shows a word before its value, with
// `valuesWhole` any value not whole, labels over one another or past the
// bar's end. Empty when all is well.
QString topBarFaults(QWidget *window, bool valuesWhole)
{
    QWidget *bar = window->findChild<QWidget *>("topWidget");
    QStringList faults;
    QStringList withWords, valueCut;
    int right = 0;
    for (const char *name : {"lDevice", "lFrequency", "lDate"}) {
        auto *label = window->findChild<QLabel *>(name);
        const QStringList forms = formsOf(label->text(), name);
        const int room = label->contentsRect().width() - 2 * label->margin();
        QString expected;
        for (const QString &form : forms)
            if (label->fontMetrics().horizontalAdvance(form) <= room) {
                expected = form;
                break;
            }
        const QString value = label->text().section(": ", 1);
        if (expected.isNull())
            faults << QStringLiteral("%1 has %2 px, \"%3\" needs %4").arg(name).arg(room).arg(forms.last())
                          .arg(label->fontMetrics().horizontalAdvance(forms.last()));
        else if (paintedBy(label) != referenceFor(label, expected))
            faults << QStringLiteral("%1 paints other than \"%2\" in %3 px").arg(name, expected).arg(room);
        else if (!expected.endsWith(value))
            valueCut << QStringLiteral("%1 shows \"%2\"").arg(name, expected);
        else if (expected.size() > value.size() + 1)
            withWords << name;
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
    if (!valueCut.isEmpty() && (valuesWhole || !withWords.isEmpty()))
        faults << valueCut.join(", ") + QStringLiteral(" (with words shown by: %1)").arg(withWords.join(", "));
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

    // In a window 1000 px wide, while a real export runs and without it, the
    // top bar paints the device name, the rate and the date with its clock
    // time whole; a device name too long for the rest ends in "…".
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
        QVERIFY(showWindow(window, QSize(1000, 626)));
        QVERIFY(openRecording(window, seam, recording.header));
        settleLayouts();
        auto *device = window.findChild<ElidedLabel *>("lDevice");
        QCOMPARE(device->text(), "Device: " + model);
        QCOMPARE(window.width(), 1000);
        const QString date = window.findChild<ElidedLabel *>("lDate")->text().section(": ", 1);
        QCOMPARE(date.size(), int(sizeof "dd/MM/yyyy hh:mm:ss.zzz") - 1);
        // A name too long for the bar may be cut, past its first characters.
        const bool nameWhole = model.size() <= DeviceNameLeast;
        const QString idle = topBarFaults(&window, nameWhole);

        QString running;
        bool barShown = false;
        QString shot;
        connect(window.getJobRunner(), &pnq::JobRunner::jobStarting, this, [&] {
            settleLayouts();
            barShown = window.findChild<QProgressBar *>("progressBar")->isVisible()
                       && window.findChild<QPushButton *>("stopProcessBtn")->isVisible();
            running = topBarFaults(&window, nameWhole);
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

    // The order in which the labels give up their room: every label's words
    // (the last label's first) before any value loses a character, then the
    // values that may be cut (the first label's first), then a value whole.
    void topBarFit_data()
    {
        QTest::addColumn<bool>("longName");
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("shown");
        QTest::newRow("all whole") << false << 500 << "0 0 0";
        QTest::newRow("date's first word") << false << 499 << "0 0 1";
        QTest::newRow("date's words") << false << 430 << "0 0 2";
        QTest::newRow("rate's first word") << false << 429 << "0 1 2";
        QTest::newRow("rate's words") << false << 350 << "0 2 2";
        QTest::newRow("device's words") << false << 310 << "1 2 2";
        QTest::newRow("then the time") << false << 309 << "1 2 3";
        QTest::newRow("then the date whole") << false << 229 << "1 2 4";
        QTest::newRow("then the rate whole") << false << 139 << "1 3 4";
        QTest::newRow("nothing fits") << false << 10 << "2 3 4";
        QTest::newRow("words before a long name") << true << 311 << "1 2 2";
        QTest::newRow("the name's end before the time") << true << 290 << "2 2 2";
        QTest::newRow("the name's least before the time") << true << 280 << "3 2 2";
        QTest::newRow("the time after the name") << true << 279 << "3 2 3";
    }
    void topBarFit()
    {
        QFETCH(bool, longName);
        QFETCH(int, room);
        QFETCH(QString, shown);
        // Widths of: "Device: name", "…name", [name cut twice,] "…";
        // "Sample rate: value", "…rate: value", "…value", "…";
        // "Acquisition date: date time", "…date: date time", "…date time",
        // "…date …", "…".
        pnq::labels::Fit device;
        device.widths = longName ? QVector<int>{101, 61, 40, 30, 10} : QVector<int>{100, 60, 10};
        device.valueGoesAt = 2;
        pnq::labels::Fit rate;
        rate.widths = {150, 110, 70, 10};
        rate.valueGoesAt = 3;
        pnq::labels::Fit date;
        date.widths = {250, 200, 180, 100, 10};
        date.valueGoesAt = 3;
        QStringList got;
        for (const int i : pnq::labels::fitTopBar({device, rate, date}, room))
            got << QString::number(i);
        QCOMPARE(got.join(' '), shown);
    }

    // From wide to the window's least width, idle and with a job's bar and
    // stop button, checked on what the labels paint: the labels give up their
    // words before a value, the date or its time loses a character; from
    // 1000 px up every value shows whole, each simulated amplifier's name
    // among them.
    void topBarAtWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("job");
        for (const int width : {1400, 1000, 850, 700, 600})
            for (const bool job : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1 px%2").arg(width).arg(job ? ", job" : "")))
                    << width << job;
    }
    void topBarAtWidths()
    {
        QFETCH(int, width);
        QFETCH(bool, job);
        ScriptedSeam seam;
        pnq::MainWindow window;
        window.resize(width, 626);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.width(), width);
        const QString tag = QString(QTest::currentDataTag()).remove(' ').replace(',', '_');
        QStringList faults;
        // The names a recording of each simulated amplifier carries.
        for (const QString model : {"Mira", "Tessa", "Zenob"}) {
            const fixture::Recording recording = recordingOf(data.path(), "Widths" + model + tag, model);
            QVERIFY(recording.ok);
            QVERIFY(openRecording(window, seam, recording.header));
            // As a job shows them while it runs.
            window.findChild<QWidget *>("progressBar")->setVisible(job);
            window.findChild<QWidget *>("stopProcessBtn")->setVisible(job);
            settleLayouts();
            QCOMPARE(window.findChild<QLabel *>("lDevice")->text(), "Device: " + model);
            const QString found = topBarFaults(&window, width >= 1000);
            if (!found.isEmpty())
                faults << QStringLiteral("%1: %2").arg(model, found);
        }
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        const QString shot = QString(TEST_ARTIFACTS_DIR) + "/pnq_topbar_" + tag + ".png";
        window.findChild<QWidget *>("topWidget")->grab().save(shot);
        qInfo().noquote() << "Top bar:" << shot;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(" | ")));
    }
};

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
