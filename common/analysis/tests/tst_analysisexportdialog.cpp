// The export dialog: what it proposes, what it remembers, and the folder chooser.
#include "common/analysis/AnalysisExportDialog.h"

#include "common/widgets/ScriptedSeam.h"
#include "common/testsupport/TestHome.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// Each test builds its own AnalysisExportDialog against settings that init() wipes, so a separator
// or folder one test stores cannot leak into the next; the temporary home gives the default folder
// a known root.
class TestAnalysisExportDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // This must succeed before any test runs, because defaults() and folderChoice() compare
        // paths against QDir::homePath().
        QVERIFY(useTemporaryHome(home, "tst_analysisexportdialog"));
    }
    // QtTest calls init() before every test function and every data row, so each dialog starts
    // from empty QSettings: comma separator and the home-based default folder.
    void init() { QSettings().clear(); }

    void defaults()
    {
        // Arguments here are file name, window title, folder under the home directory and chooser
        // caption; "/TWK/Analysis/" becomes QDir::homePath() + "/TWK/Analysis/".
        AnalysisExportDialog dialog("Histogram", "TWK3", "/TWK/Analysis/", "TWK - select directory");
        QCOMPARE(dialog.windowTitle(), QString("TWK3"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(dialog.size(), QSize(374, 177));
        QCOMPARE(dialog.dirPath(), QDir::homePath() + "/TWK/Analysis/");
        QCOMPARE(dialog.fileName(), QString("Histogram"));
        QCOMPARE(dialog.getSeparator(), QString(","));
        // The path field is read-only, so the folder changes only through the "..." tool button.
        QVERIFY(dialog.findChild<QLineEdit *>("dirPath")->isReadOnly());
        QCOMPARE(dialog.findChild<QLineEdit *>("dirPath")->minimumWidth(), 200);
        QCOMPARE(dialog.findChild<QToolButton *>("toolButton")->text(), QString("..."));
        QCOMPARE(dialog.findChild<QLabel *>("label")->text(), QString("Path"));
        QCOMPARE(dialog.findChild<QLabel *>("label_2")->text(), QString("File Name"));
        QCOMPARE(dialog.findChild<QRadioButton *>("rbComma")->text(), QString("Comma \",\""));
        QCOMPARE(dialog.findChild<QRadioButton *>("rbSemicolon")->text(), QString("Semicolon \";\""));
        QCOMPARE(dialog.findChild<QRadioButton *>("rbTab")->text(), QString("Tab \"\\t\""));

        // A second dialog with another program's texts shows that the title and the folder come
        // from the arguments.
        AnalysisExportDialog other("FFT", "PNQ", "/PNQ/Analysis/", "PNQ - select directory");
        QCOMPARE(other.windowTitle(), QString("PNQ"));
        QCOMPARE(other.dirPath(), QDir::homePath() + "/PNQ/Analysis/");
    }

    // The separator is stored only when the dialog is accepted.
    void separatorPersists_data()
    {
        // Each row names a radio button, the integer stored under "analysisSeparator" for it, and
        // the string getSeparator() then returns; for example, rbTab stores 2 and yields "\t".
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("separator");
        QTest::newRow("comma") << "rbComma" << 0 << ",";
        QTest::newRow("semicolon") << "rbSemicolon" << 1 << ";";
        QTest::newRow("tab") << "rbTab" << 2 << "\t";
    }
    void separatorPersists()
    {
        QFETCH(QString, button);
        QFETCH(int, stored);
        QFETCH(QString, separator);
        // A stored 1 must preselect semicolon, which proves the dialog reads the stored value when
        // it is constructed.
        QSettings().setValue("analysisSeparator", 1);
        {
            AnalysisExportDialog dialog("Histogram", "TWK3", "/TWK/Analysis/", "TWK - select directory");
            QVERIFY(dialog.findChild<QRadioButton *>("rbSemicolon")->isChecked());
            dialog.findChild<QRadioButton *>(button)->click();
            QCOMPARE(dialog.getSeparator(), separator);
            // reject() must leave the stored 1 in place. The same dialog is then accepted through
            // its Ok button, and the store is checked after the block has destroyed it.
            dialog.reject();
            QCOMPARE(QSettings().value("analysisSeparator").toInt(), 1);
            dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(QSettings().value("analysisSeparator").toInt(), stored);
        // A fresh dialog must preselect the button just accepted, so the stored integer
        // round-trips.
        AnalysisExportDialog next("Histogram", "TWK3", "/TWK/Analysis/", "TWK - select directory");
        QVERIFY(next.findChild<QRadioButton *>(button)->isChecked());
        QCOMPARE(next.getSeparator(), separator);
    }

    void unknownStoredSeparatorMeansComma()
    {
        // 7 is outside the 0 to 2 range the rows use; the dialog falls back to comma rather than
        // failing.
        QSettings().setValue("analysisSeparator", 7);
        AnalysisExportDialog dialog("Histogram", "TWK3", "/TWK/Analysis/", "TWK - select directory");
        QCOMPARE(dialog.getSeparator(), QString(","));
    }

    // A chosen folder is shown and stored at once; a cancelled choice keeps both.
    void folderChoice()
    {
        // Two scripted answers are queued, one per click: first a folder without a trailing slash,
        // then an empty string, as a cancelled chooser returns.
        ScriptedSeam seam;
        seam.answerFileName(home.path() + "/results");
        seam.answerFileName(QString());
        AnalysisExportDialog dialog("Histogram", "TWK3", "/TWK/Analysis/", "TWK - select directory");
        dialog.findChild<QToolButton *>("toolButton")->click();
        // The chooser gets the caption argument, and it starts in the dialog's current folder.
        QCOMPARE(seam.fileCaptions, QStringList{"TWK - select directory"});
        QCOMPARE(seam.fileStartDirs, QStringList{QDir::homePath() + "/TWK/Analysis/"});
        // The chosen folder gains a trailing slash and goes into "analysisPath" at once, without
        // the dialog being accepted.
        QCOMPARE(dialog.dirPath(), home.path() + "/results/");
        QCOMPARE(QSettings().value("analysisPath").toString(), home.path() + "/results/");
        dialog.findChild<QToolButton *>("toolButton")->click();
        QCOMPARE(dialog.dirPath(), home.path() + "/results/");
        QCOMPARE(QSettings().value("analysisPath").toString(), home.path() + "/results/");
        QVERIFY(seam.unexpected.isEmpty());

        // A new dialog starts from the stored "analysisPath", not from its folder argument.
        AnalysisExportDialog next("Histogram", "TWK3", "/TWK/Analysis/", "TWK - select directory");
        QCOMPARE(next.dirPath(), home.path() + "/results/");
    }

    void fileNameAcceptsOnlyPlainCharacters_data()
    {
        // Letters, digits, spaces and underscores are kept. Slash, dot, comma and semicolon are
        // dropped as they are typed: "x.csv" keeps "xcsv".
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain") << "run 2_b" << "run 2_b";
        QTest::newRow("slash") << "a/b" << "ab";
        QTest::newRow("dot") << "x.csv" << "xcsv";
        QTest::newRow("separators") << "a,b;c" << "abc";
    }
    void fileNameAcceptsOnlyPlainCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        // An empty file name leaves the field blank, so only the typed characters end up in it.
        AnalysisExportDialog dialog("", "TWK3", "/TWK/Analysis/", "TWK - select directory");
        QLineEdit *name = dialog.findChild<QLineEdit *>("fileName");
        QTest::keyClicks(name, typed);
        QCOMPARE(dialog.fileName(), kept);
    }

private:
    QTemporaryDir home;
};

QTEST_MAIN(TestAnalysisExportDialog)
#include "tst_analysisexportdialog.moc"
