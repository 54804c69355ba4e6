// The open dialog, driven through the scripted seam: what it shows for each
// reader status, the folder it remembers, and the one hand-over of a loaded recording.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"
#include "analysis/files/projects/OpenProjectDialog.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "analysis/files/tests/helper_files.h"
#include "analysis/files/tests/helper_loadersignals.h"
#include "common/widgets/ScriptedSeam.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Text of the dialog's label with that object name.
QString labelText(OpenProjectDialog &d, const char *name)
{
    return d.findChild<QLabel *>(name)->text();
}

// Whether the Ok button of the button box named okBtn is enabled.
bool okEnabled(OpenProjectDialog &d)
{
    return d.findChild<QDialogButtonBox *>("okBtn")->button(QDialogButtonBox::Ok)->isEnabled();
}

// Counts the paints of the widgets it watches.
struct PaintCount : QObject
{
    int paints = 0;
    // Returns false so every paint still reaches the bar; the filter only counts.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A short header the reader opens as one recording. statuses() alters its rate text or its model
// text, or appends a not-loadable line, to make each case.
const QByteArray Header = "GLV Version: 2.0\n\nCorvida Tessa amplifier\nChannels: 4\nSampling frequency (SR): 80 kHz\n"
                          "Final bandwidth: 10 kHz\nActive channels: 1 2\n";

} // namespace

class TestOpenProjectDialog : public QObject
{
    Q_OBJECT

private slots:
    // Clears the remembered folder before every test, so the first file dialog starts from an
    // empty folder, as dirPath() expects.
    void init() { QSettings().remove("Open Project Preferences"); }

    // A fresh dialog: the fixed look from the form, and the empty states around it.
    void nothingChosenYet()
    {
        OpenProjectDialog dialog;
        QCOMPARE(dialog.windowTitle(), QString("Open Data"));
        QCOMPARE(dialog.windowModality(), Qt::WindowModal);
        QCOMPARE(dialog.size(), QSize(530, 290));
        QVERIFY(!dialog.findChild<QWidget *>("infoWidget")->isVisibleTo(&dialog));
        QCOMPARE(labelText(dialog, "model"), QString("Model: "));
        QCOMPARE(labelText(dialog, "samples"), QString("TextLabel"));
        // The form leaves OK enabled before any pick, since showReader() has not run yet.
        // on_okBtn_accepted() below still does nothing, because okEnabled() finds no reader.
        QVERIFY(okEnabled(dialog));
        QVERIFY(!dialog.findChild<QProgressBar *>("progressBar")->isEnabled());
        QCOMPARE(dialog.findChild<QPushButton *>("pushButton")->text(), QString("..."));
        QCOMPARE(dialog.findChild<QLabel *>("model")->font().pointSize(), 14);
        QVERIFY(dialog.findChild<QLabel *>("model")->font().bold());

        ScriptedSeam seam;
        // An empty answer is a cancelled file dialog, so no reader is made and the info stays
        // hidden.
        seam.answerFileName(QString()); // cancelled
        dialog.on_pushButton_clicked();
        QCOMPARE(seam.fileCaptions, QStringList{"Open File"});
        QVERIFY(!dialog.getReader());
        QVERIFY(!dialog.findChild<QWidget *>("infoWidget")->isVisibleTo(&dialog));
        dialog.on_okBtn_accepted(); // without a reader: nothing
        QVERIFY(!dialog.getLoader());
        QVERIFY(seam.unexpected.isEmpty());
    }

    // One row per reader outcome: damage tells statuses() how to spoil the recording, texts are
    // the four expected labels, and ok is the state of the OK button.
    void statuses_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("ok");
        const QString error = "Error: File cannot be loaded.";
        QTest::newRow("0") << "" << QStringList{"Tessa", "Samples: 1234", "Frequency: 78.125 kHz", "Bandwidth: 10"}
                           << true;
        // 1234 * 12 bytes give 1234 samples, so 11 bytes are less than one sample. The reader
        // opens with 0 samples and OK stays off.
        QTest::newRow("0 without samples") << "empty" << QStringList{"Tessa", "Samples: 0", "Frequency: 78.125 kHz",
                                                                     "Bandwidth: 10"}
                                           << false;
        // Folders of 200 letters each make the path too long for the reader.
        QTest::newRow("1") << "long"
                           << QStringList{error, "The file path may be too long.",
                                          "Try to reduce the path length by copying the folder",
                                          "to a shorter path, such as your desktop."}
                           << false;
        // Only the header is written, with no data file beside it.
        QTest::newRow("2") << "no data"
                           << QStringList{error, "No valid .dat, .abf or .csv files were found.",
                                          "The most probable cause is that files saved by TWK were renamed.",
                                          "For assistance, please contact support@corvida.example"}
                           << false;
        QTest::newRow("3") << "uneven"
                           << QStringList{error, "Inconsistent number of segments for different channels.",
                                          "The most probable cause is that files saved by TWK were renamed,",
                                          "or moved to other folders."}
                           << false;
        // An empty .abf data file sits beside the header.
        QTest::newRow("4") << "broken"
                           << QStringList{error, "One or more file cannot be read.",
                                          "The files might be corrupted or saved", "with a software other than TWK3/PNQ."}
                           << false;
        // The reason after the appended not-loadable line comes out as the fourth text.
        QTest::newRow("5") << "not loadable"
                           << QStringList{error, "Not loadable .glv file", "for the following reason:",
                                          "time stamp in raw data"}
                           << false;
        // The header's rate is set to 0; the reader's reason names the accepted interval.
        QTest::newRow("5, no rate") << "no rate"
                                    << QStringList{error, "Not loadable .glv file", "for the following reason:",
                                                   "no valid sampling rate: expected a sampling rate in interval "
                                                   "[1, 100000000] Hz; found: 0 kHz"}
                                    << false;
        // Texts from the file are shown as they are, never as markup.
        QTest::newRow("markup in the file") << "markup"
                                            << QStringList{"<b>Tessa</b>", "Samples: 1234", "Frequency: 78.125 kHz",
                                                           "Bandwidth: 10"}
                                            << true;
    }
    // Writes the header at path, then data files named from its base, spoiled as the row's damage
    // says, and checks what choosing that header shows.
    void statuses()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        QString path = dir.path() + "/rec/r.glv";
        QByteArray header = Header;
        if (damage == "long")
            path = dir.path() + "/" + QString(200, 'a') + "/" + QString(200, 'b') + "/" + QString(200, 'c') + "/"
                + QString(200, 'd') + "/" + QString(200, 'e') + "/r.glv";
        if (damage == "not loadable")
            header += "NOT LOADABLE IN PNQ: time stamp in raw data\n";
        if (damage == "no rate")
            header.replace("80 kHz", "0 kHz");
        if (damage == "markup")
            header.replace("Tessa", "<b>Tessa</b>");
        // The path without ".glv", which is the prefix of every data file name.
        const QString base = path.left(path.size() - 4);
        QVERIFY(writeBytes(path, header));
        if (damage == "broken")
            QVERIFY(writeBytes(base + "_CH001_000.abf", QByteArray()));
        if (damage == "uneven") {
            // Builds an .abf recording elsewhere with 200 samples at 100 per file. Both files of
            // the first channel and only the first file of the second are copied, so the channels
            // differ in segment count.
            fixture::Spec spec = fixture::specIn(dir.path() + "/w", fixture::Format::Abf);
            spec.samples = 200;
            spec.samplesPerFile = 100;
            const fixture::Recording r = fixture::write(spec);
            QVERIFY(r.ok);
            for (const char *f : {"_CH001_000", "_CH001_001", "_CH002_000"})
                QVERIFY(QFile::copy(r.base + f + ".abf", base + f + ".abf"));
        }
        // Every other row gets a .dat of 1234 samples, or 11 bytes for "empty", so only the header
        // or the path spoils the recording.
        if (damage != "no data" && damage != "uneven" && damage != "broken")
            QVERIFY(writeBytes(base + "_000.dat", QByteArray(damage == "empty" ? 11 : 1234 * 12, '\0')));

        OpenProjectDialog dialog;
        ScriptedSeam seam;
        seam.answerFileName(path);
        dialog.on_pushButton_clicked();
        QCOMPARE(dialog.findChild<QLineEdit *>("pathTxtEdit")->text(), path);
        QVERIFY(dialog.findChild<QWidget *>("infoWidget")->isVisibleTo(&dialog));
        QFETCH(QStringList, texts);
        QCOMPARE((QStringList{labelText(dialog, "model"), labelText(dialog, "samples"), labelText(dialog, "frequency"),
                              labelText(dialog, "bandwidth")}),
                 texts);
        // QTEST takes the expected value from the row's ok column.
        QTEST(okEnabled(dialog), "ok");
        // Plain text is why the markup row shows its tags literally.
        for (const char *name : {"model", "samples", "frequency", "bandwidth"})
            QCOMPARE(dialog.findChild<QLabel *>(name)->textFormat(), Qt::PlainText);
        // For a look at it.
        QDir().mkpath(TEST_ARTIFACTS_DIR "/open-dialog");
        // The shown dialog is grabbed into a picture named after the row, kept in the artifacts
        // folder.
        dialog.show();
        QVERIFY(dialog.grab().save(QString(TEST_ARTIFACTS_DIR "/open-dialog/%1.png").arg(QTest::currentDataTag())));
    }

    // The folder remembered is the parent of the recording's folder.
    void dirPath()
    {
        QTemporaryDir dir;
        const QString header = dir.path() + "/data/run1/run1.glv";
        QVERIFY(writeBytes(header, Header));
        OpenProjectDialog dialog;
        ScriptedSeam seam;
        // Two answers: the header, then a cancel for the second click.
        seam.answerFileName(header);
        seam.answerFileName(QString());
        dialog.on_pushButton_clicked();
        // The stored folder is the parent of "data/run1", not the header's own folder.
        QCOMPARE(QSettings().value("Open Project Preferences/dirPath").toString(), dir.path() + "/data");
        dialog.on_pushButton_clicked();
        // The first file dialog starts with nothing remembered, since init() cleared it. The
        // second starts from the folder just stored, even though that second pick is cancelled.
        QCOMPARE(seam.fileStartDirs, (QStringList{QString(), dir.path() + "/data"}));
        // A folder right under the root has its only slash at 0 and is kept as it is.
        QCOMPARE(OpenProjectDialog::folderToRemember("/run1/run1.glv"), QString("/run1"));
        QCOMPARE(OpenProjectDialog::folderToRemember("/data/run1/run1.glv"), QString("/data"));
    }

    // OK loads the whole recording, then the dialog hides and hands the loader over once.
    void loadAndHandOver()
    {
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path());
        spec.channels = 1;
        // One channel of 1,000,000 samples at 100 kHz, loaded in full on OK.
        spec.samples = 1000000;
        spec.rateHz = 100000;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        // Made on the heap so the test can delete it after hand-over, together with loader and
        // reader.
        auto *dialog = new OpenProjectDialog;
        ScriptedSeam seam;
        seam.answerFileName(r.header);
        dialog->show();
        dialog->on_pushButton_clicked();
        QVERIFY(okEnabled(*dialog));
        QList<int> progress;
        // Records each value the bar takes.
        connect(dialog->findChild<QProgressBar *>("progressBar"), &QProgressBar::valueChanged, this,
                [&](int v) { progress << v; });
        QSignalSpy loaded(dialog, &OpenProjectDialog::onLoad);
        dialog->findChild<QDialogButtonBox *>("okBtn")->button(QDialogButtonBox::Ok)->click();
        // OK turns itself off as soon as the load starts.
        QVERIFY(!okEnabled(*dialog));
        // Waits up to 20 s for the one onLoad.
        QVERIFY(loaded.wait(20000));
        QCOMPARE(loaded.count(), 1);
        SectionLoader *loader = dialog->getLoader();
        QCOMPARE(loaded.first().at(0).value<SectionLoader *>(), loader);
        QVERIFY(dialog->isHidden());
        QList<int> expected;
        // 1 to 99, once each: 0 never changes the bar, and no 100 is expected.
        for (int i = 1; i < 100; ++i)
            expected << i; // the bar starts at 0
        QCOMPARE(progress, expected);
        QCOMPARE(loader->getModel(0)->getValuesCount(), 10000);

        // A later load of the same loader announces nothing.
        LoaderSignals done(loader);
        // The loader's connections to the dialog remain, so this second load runs onProcFinished
        // again.
        QVERIFY(loader->loadSection(0, 1000));
        QVERIFY(done.waitFinished());
        // Gives any queued delivery time to arrive before the count is checked.
        QTest::qWait(20);
        QCOMPARE(loaded.count(), 1);
        // The recording is the receiver's now.
        IMultiFileReader *reader = loader->getReader();
        // After hand-over the dialog's destructor frees neither loader nor reader, so the test
        // frees them. The reader was fetched before the loader is deleted.
        delete dialog;
        delete loader;
        delete reader;
        QVERIFY(seam.unexpected.isEmpty());
    }

    // A quick load reports its hundred steps in a burst: the bar takes each
    // value but is painted once, at the next paint, not step by step while
    // the window waits to draw the loaded view.
    void aBurstOfStepsPaintsTheBarOnce()
    {
        QTemporaryDir dir;
        const fixture::Recording r = fixture::write(fixture::specIn(dir.path()));
        QVERIFY(r.ok);
        OpenProjectDialog dialog;
        ScriptedSeam seam;
        seam.answerFileName(r.header);
        dialog.show();
        dialog.on_pushButton_clicked();
        // Waits until the window is drawn, so the bar's first paint is done before counting
        // starts.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *bar = dialog.findChild<QProgressBar *>("progressBar");
        PaintCount count;
        bar->installEventFilter(&count);
        // Delivers any pending paint, then the count starts from 0.
        QCoreApplication::processEvents();
        count.paints = 0;
        QList<int> values;
        connect(bar, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
        // 99 steps back to back with no event loop in between, like a quick load's burst.
        for (int percent = 1; percent < 100; ++percent)
            dialog.onProgress(percent);
        QCOMPARE(values.size(), 99);
        // The bar has taken every value but has not been painted yet.
        QCOMPARE(count.paints, 0);
        // QTRY runs the event loop until one paint arrives.
        QTRY_COMPARE(count.paints, 1);
        QCOMPARE(bar->value(), 99);
        QVERIFY(seam.unexpected.isEmpty());
    }

    // Cancel makes the dialog delete itself, along with the reader it still owns.
    void cancel()
    {
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path());
        spec.samples = 10;
        const fixture::Recording r = fixture::write(spec);
        // A QPointer turns null when the dialog is deleted, which lets the test observe the
        // deleteLater().
        QPointer<OpenProjectDialog> dialog = new OpenProjectDialog;
        ScriptedSeam seam;
        seam.answerFileName(r.header);
        // Two answers for two clicks with the same header.
        seam.answerFileName(r.header);
        dialog->show();
        dialog->on_pushButton_clicked();
        dialog->on_pushButton_clicked(); // replaces (and frees) the first reader
        // Cancel runs on_okBtn_rejected(): the dialog closes, then is deleted on the event loop,
        // where the destructor frees the second reader.
        dialog->findChild<QDialogButtonBox *>("okBtn")->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(dialog->isHidden());
        // QTRY spins the event loop until the deferred deletion has run.
        QTRY_VERIFY(dialog.isNull());
    }
};

// QTEST_MAIN creates the application object the widgets need and runs the private slots as tests,
// with init() before each.
QTEST_MAIN(TestOpenProjectDialog)
#include "tst_openprojectdialog.moc"
