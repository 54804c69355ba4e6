// The export's save dialog: its settings round trip, the stored choices it
// opens with, and what it asks of the job.
#include "analysis/shell/SaveDialog.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_Open.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

namespace {

// Looks up a child of the given type and object name inside the dialog; findChild returns null
// when none matches, and the callers use the result directly.
template <class T>
T *child(QDialog &d, const char *name)
{
    return d.findChild<T *>(name);
}

} // namespace

class TestExportSaveDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useAnalyzerIdentity(); }
    // Each test starts with the dialog's settings group removed, so choices stored by an earlier
    // test's OK (as in roundTrip) cannot reach the next dialog.
    void init() { QSettings().remove(pnq::SaveDialog::SettingsGroup); }

    void defaults()
    {
        pnq::SaveDialog d;
        QCOMPARE(d.objectName(), QString("SaveDialog"));
        // With nothing stored, the folder is the home directory plus "PNQ/", trailing slash
        // included.
        QCOMPARE(d.getDirPath(), QDir::homePath() + "/PNQ/");
        QCOMPARE(d.getFileName(), QString("Data"));
        QCOMPARE(d.getFileType(), 0);
        QVERIFY(child<QCheckBox>(d, "chkSplit")->isHidden());
        QVERIFY(!d.requestSplitting());
        QVERIFY(!d.requestTimeStamp());
        QVERIFY(!(d.windowFlags() & Qt::WindowContextHelpButtonHint));
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        // The screenshot is only saved as an artifact; nothing compares it.
        d.grab().save(TEST_ARTIFACTS_DIR "/export_save_dialog.png");
        // Letters, digits, underscores and blanks only.
        QTest::keyClicks(child<QLineEdit>(d, "txtName"), "/a.b c_1");
        // Typing "/a.b c_1" after the default "Data" drops the slash and the dot and keeps the
        // rest, giving "Dataab c_1".
        QCOMPARE(d.getFileName(), QString("Dataab c_1"));

        ScriptedSeam seam;
        seam.answerFileName(QDir::tempPath());
        d.on_browseBtn_clicked();
        QCOMPARE(seam.fileCaptions, QStringList{"PNQ - select directory"});
        QCOMPARE(d.getDirPath(), QDir::tempPath() + "/");
    }

    // Each key written by OK is read by the next dialog.
    void roundTrip_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("timeStamp");
        QTest::newRow("dat") << 0 << false;
        QTest::newRow("csv with time") << 1 << true;
        QTest::newRow("abf") << 2 << false;
    }
    void roundTrip()
    {
        QFETCH(int, format);
        QFETCH(bool, timeStamp);
        {
            pnq::SaveDialog d;
            child<QLineEdit>(d, "txtName")->setText("Cell 7");
            child<QLineEdit>(d, "txtDirPath")->setText("/data/exports/");
            const char *buttons[] = {"rbDatFormat", "rbCsvFormat", "rbAbfFormat"};
            child<QRadioButton>(d, buttons[format])->click();
            child<QCheckBox>(d, "chkTimeStamp")->setChecked(timeStamp);
            child<QCheckBox>(d, "chkSplit")->setChecked(true);
            child<QSpinBox>(d, "sbSplitMinutes")->setValue(12);
            child<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        }
        QSettings settings;
        settings.beginGroup(pnq::SaveDialog::SettingsGroup);
        // OK stores the format as an integer under the key "format", equal to the index clicked.
        QCOMPARE(settings.value("format").toInt(), format);
        pnq::SaveDialog d;
        QCOMPARE(d.getFileName(), QString("Cell 7"));
        QCOMPARE(d.getDirPath(), QString("/data/exports/"));
        QCOMPARE(d.getFileType(), format);
        QCOMPARE(child<QCheckBox>(d, "chkTimeStamp")->isChecked(), timeStamp);
        QVERIFY(child<QCheckBox>(d, "chkSplit")->isChecked());
        QCOMPARE(d.splitMinutes(), 12);
        QCOMPARE(d.requestTimeStamp(), timeStamp);
        // Split stays off until the user clicks DAT or CSV.
        QVERIFY(!d.requestSplitting());
    }

    // ABF holds no time column, whatever the stored box says.
    void abfWithStoredTimeStamp()
    {
        QSettings settings;
        settings.beginGroup(pnq::SaveDialog::SettingsGroup);
        settings.setValue("format", 2);
        settings.setValue("chkTimeStamp", true);
        settings.setValue("sbSplitMinutes", 3.9);
        settings.sync();
        pnq::SaveDialog d;
        QCOMPARE(d.getFileType(), 2);
        QVERIFY(child<QCheckBox>(d, "chkTimeStamp")->isChecked());
        QVERIFY(!d.requestTimeStamp());
        QCOMPARE(d.splitMinutes(), 3);
        child<QRadioButton>(d, "rbCsvFormat")->click();
        QVERIFY(d.requestTimeStamp());
        child<QRadioButton>(d, "rbAbfFormat")->click();
        QVERIFY(!child<QCheckBox>(d, "chkTimeStamp")->isEnabled());
        QVERIFY(!d.requestTimeStamp());
    }

    // A stored value of the wrong kind or out of range opens as that key's
    // default, as an absent key does, named in one line; the other keys as stored.
    void unusableValueOpensAsItsDefault_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("name: a rectangle") << "name" << QVariant(QRect(1, 2, 3, 4));
        QTest::newRow("folder: a list") << "dirPath" << QVariant(QStringList{"/a", "b/"});
        QTest::newRow("format: 7") << "format" << QVariant("7");
        QTest::newRow("split: maybe") << "chkSplit" << QVariant("maybe");
        QTest::newRow("time column: 2") << "chkTimeStamp" << QVariant("2");
        QTest::newRow("minutes: text") << "sbSplitMinutes" << QVariant("soon");
    }
    void unusableValueOpensAsItsDefault()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // Every stored value differs from that key's default, so a key that falls back can be told
        // apart from one read as stored.
        const QVariantMap stored{{"name", "Run 7"}, {"dirPath", "/data/"}, {"format", 1},
                                 {"chkSplit", true}, {"chkTimeStamp", true}, {"sbSplitMinutes", 7}};
        // Each call builds a fresh dialog, so it reads the settings as they are at that moment.
        const auto opened = [] {
            pnq::SaveDialog d;
            return QVariantList{d.getFileName(), d.getDirPath(), d.getFileType(),
                                child<QCheckBox>(d, "chkSplit")->isChecked(),
                                child<QCheckBox>(d, "chkTimeStamp")->isChecked(), d.splitMinutes()};
        };
        QSettings settings;
        settings.beginGroup(pnq::SaveDialog::SettingsGroup);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.key() == key ? value : it.value());
        // The expected info line must name this group and key; QTest fails the row if no such
        // message is logged.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Setting \"" + QString(pnq::SaveDialog::SettingsGroup) + "/"
                                                           + key + "\" holds .*: its default in use$"));
        const QVariantList withIt = opened();
        // Removing only the bad key and reopening must give the same values, which shows the
        // unusable value was treated like an absent key.
        settings.remove(key);
        QCOMPARE(withIt, opened());
        // At least one value differs from the all-default list, so the keys other than the bad one
        // were read as stored.
        QVERIFY(withIt != QVariantList({"Data", QDir::homePath() + "/PNQ/", 0, false, false, 1}));
    }
};

QTEST_MAIN(TestExportSaveDialog)
#include "tst_exportsavedialog.moc"
