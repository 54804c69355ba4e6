// The controller's CSV export: the dialog's choice, the envelope line, and
// what happens to a file that is already there.
#include "acquisition/analyses/AnalysisControllerAdapter.h"

#include "common/testsupport/TestHome.h"
#include "helper_TestView.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns the file's bytes, or the marker "<missing>" when it cannot be opened, so a comparison
// against expected contents fails visibly instead of matching an empty array.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Each test gets a fresh producer, manager and view from init(), torn down in cleanup(); the view
// exports a fixed tag and body, so only the dialog answers and the files on disk vary.
class TestAnalysisExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home, "tst_analysisexport"));
        // The folder ends in a slash, so file names and the failure text's "%1" are appended to it
        // directly.
        folder = home.path() + "/out/";
    }
    void init()
    {
        // Clears the settings and deletes both output trees, so an analysisPath or file left by
        // one test is not seen by the next; cancelWritesNothing relies on TWK not existing.
        QSettings().clear();
        QDir(home.path() + "/TWK").removeRecursively();
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        producer = std::make_unique<FakeProducer>();
        manager = std::make_unique<DeviceManager>(producer.get());
        view = std::make_unique<TestView<ProbeAnalysis>>(manager.get());
        // The tag becomes the proposed file name and the second field of the envelope line; the µ
        // checks that the body's UTF-8 bytes reach the file unchanged.
        view->tag = "Histogram";
        view->body = QString::fromUtf8("BIN;COUNT\n1;2\nµ\n");
    }
    void cleanup()
    {
        // Reverse order of construction: the view holds the manager's pointer, and the manager
        // holds the producer's.
        view.reset();
        manager.reset();
        producer.reset();
    }

    // A first export: home + "/TWK/Analysis/" (created), the tag as the file
    // name, the comma; the body sees the chosen separator.
    void firstExportWithTheDefaults()
    {
        ScriptedSeam seam;
        QString proposed;
        seam.answerDialog(QDialog::Accepted, [&](QDialog *d) {
            // The dialog proposes folder and name separately and without an extension, hence the
            // ".csv" added in the comparison below.
            proposed = d->findChild<QLineEdit *>("dirPath")->text() + d->findChild<QLineEdit *>("fileName")->text();
            QCOMPARE(d->windowTitle(), QString("TWK3"));
        });
        // The export button is disabled until a run has started, so it is enabled by hand here.
        view->exportBtn()->setEnabled(true);
        view->exportBtn()->click();
        const QString path = QDir::homePath() + "/TWK/Analysis/Histogram.csv";
        QCOMPARE(proposed + ".csv", path);
        QCOMPARE(contents(path), QString::fromUtf8("Analysis,Histogram\nBIN;COUNT\n1;2\nµ\n").toUtf8());
        QCOMPARE(view->getCsvSeparator(), QString(","));
        // The body was asked for exactly once, with the comma.
        QCOMPARE(view->events, QStringList{"body ,"});
        QVERIFY(seam.unexpected.isEmpty());
    }

    // The semicolon goes into the envelope and is proposed next time.
    void semicolonChosen()
    {
        ScriptedSeam seam;
        // The first dialog is filled in and accepted by its own OK button; the second is rejected
        // and only read, to see which separator it preselects.
        seam.answerDialog(QDialog::Accepted, [&](QDialog *d) {
            d->findChild<QLineEdit *>("fileName")->setText("h1");
            d->findChild<QRadioButton *>("rbSemicolon")->click();
            d->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        bool semicolonProposed = false;
        seam.answerDialog(QDialog::Rejected, [&](QDialog *d) {
            semicolonProposed = d->findChild<QRadioButton *>("rbSemicolon")->isChecked();
        });
        // Sends the export into the test folder instead of the default under the home folder.
        QSettings().setValue("analysisPath", folder);
        view->onSave();
        QVERIFY(contents(folder + "h1.csv").startsWith("Analysis;Histogram\n"));
        view->onSave();
        QVERIFY(semicolonProposed);
        QVERIFY(seam.unexpected.isEmpty());
    }

    void cancelWritesNothing()
    {
        ScriptedSeam seam;
        seam.answerDialog(QDialog::Rejected);
        view->onSave();
        QVERIFY(!QDir(QDir::homePath() + "/TWK").exists());
        QCOMPARE(view->getCsvSeparator(), QString(";"));
    }

    // An existing file: overwrite it, append a second block, or leave it.
    void existingFile_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QByteArray>("after");
        // Choice indexes the buttons in the order checked below; -1 closes the box without a
        // button and leaves the file as "Do not save" does. Append adds a whole new block with its
        // own envelope line.
        const QByteArray old("Analysis,Histogram\nold\n");
        const QByteArray block("Analysis,Histogram\nnew\n");
        QTest::newRow("Overwrite") << 0 << block;
        QTest::newRow("Append") << 1 << old + block;
        QTest::newRow("Do not save") << 2 << old;
        QTest::newRow("closed") << -1 << old;
    }
    void existingFile()
    {
        QFETCH(int, choice);
        QFETCH(QByteArray, after);
        // The file already there is what raises the three-button question with its empty title.
        writeFile(folder + "Histogram.csv", "Analysis,Histogram\nold\n");
        QSettings().setValue("analysisPath", folder);
        view->body = "new\n";
        ScriptedSeam seam;
        seam.answerDialog(QDialog::Accepted);
        seam.answerChoice(choice);
        view->onSave();
        QCOMPARE(contents(folder + "Histogram.csv"), after);
        QCOMPARE(seam.choiceButtons, (QVector<QStringList>{{"Overwrite", "Append", "Do not save"}}));
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].text, QString("The file already exists\nWhat do you want to do?"));
        QCOMPARE(seam.shown[0].title, QString());
        QVERIFY(seam.unexpected.isEmpty());
    }

    // An empty name gives ".csv"; an empty body gives the envelope alone.
    void emptyNameAndBody()
    {
        QSettings().setValue("analysisPath", folder);
        view->body.clear();
        ScriptedSeam seam;
        // With the name cleared the file is just ".csv"; with an empty body only the envelope line
        // is written.
        seam.answerDialog(QDialog::Accepted, [](QDialog *d) { d->findChild<QLineEdit *>("fileName")->clear(); });
        view->onSave();
        QCOMPARE(contents(folder + ".csv"), QByteArray("Analysis,Histogram\n"));
    }

    // Both failures are told in a critical box titled with the program's name.
    void failures_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("text");
        // "afile" is a plain file, so "afile/sub/" cannot be made beneath it; with an empty dir
        // the export reaches the folder named Histogram.csv made below and cannot open it.
        QTest::newRow("folder cannot be made") << "afile/sub/" << "Unable to write to dir %1afile/sub/";
        QTest::newRow("file cannot be opened") << "" << "Cannot open the file for writing";
    }
    void failures()
    {
        QFETCH(QString, dir);
        QFETCH(QString, text);
        writeFile(folder + "afile", "x");
        QVERIFY(QDir().mkpath(folder + "Histogram.csv")); // a folder where the file would go
        QSettings().setValue("analysisPath", folder + dir);
        ScriptedSeam seam;
        seam.answerDialog(QDialog::Accepted);
        view->onSave();
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(seam.shown[0].title, QString("Corvida Data Reader"));
        QCOMPARE(seam.shown[0].text, text.contains("%1") ? text.arg(folder) : text);
        // In neither case is the plain file touched.
        QCOMPARE(contents(folder + "afile"), QByteArray("x"));
    }

private:
    QTemporaryDir home;
    QString folder;
    std::unique_ptr<FakeProducer> producer;
    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<TestView<ProbeAnalysis>> view;
};

QTEST_MAIN(TestAnalysisExport)
#include "tst_analysisexport.moc"
