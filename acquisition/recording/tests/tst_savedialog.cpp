// The recording set-up dialog: stored values as shown, the name rules, the
// three buttons, folder browsing and the form.
#include "acquisition/recording/SaveDialog.h"

#include "common/widgets/ScriptedSeam.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

namespace {

// Looks a widget up by object name among all the dialog's descendants and ends the whole run with
// qFatal when it is missing, so every caller may use the result without a null check; a renamed
// form widget therefore stops every test rather than failing one row.
template <typename T>
T *field(const SaveDialog &d, const char *name)
{
    T *w = d.findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no %s in the form", name);
    return w;
}

QLineEdit *nameEdit(const SaveDialog &d) { return field<QLineEdit>(d, "txtName"); }
QLineEdit *dirEdit(const SaveDialog &d) { return field<QLineEdit>(d, "txtDirPath"); }

// Returns the object name of the first checked format button, in DAT, CSV, ABF order, or an empty
// string when none is checked, so comparing against a button name also catches a form with no
// choice made.
QString checkedFormat(const SaveDialog &d)
{
    for (const char *name : {"rbDatFormat", "rbCsvFormat", "rbAbfFormat"})
        if (field<QRadioButton>(d, name)->isChecked())
            return QString::fromLatin1(name);
    return QString();
}

// Read once before the tests run; the default folder in the data rows is built from it, e.g. home
// + "/TWK/".
const QString home = QDir::homePath();

} // namespace

class TestSaveDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before every test function and every data row, so each row starts from an empty store
    // and the keys a button wrote in one row cannot reach the next.
    void init() { QSettings().clear(); }

    void storedValuesShown_data();
    void storedValuesShown();
    void nameTyping_data();
    void nameTyping();
    void buttons_data();
    void buttons();
    void browsing_data();
    void browsing();
    void checkBoxesEnableTheirMinutes();
    void formAsDesigned();
    void screenshot();
};

void TestSaveDialog::initTestCase()
{
    // The default QSettings constructor used throughout reads these two names, so they must be set
    // before the first QSettings is made, init() included.
    QCoreApplication::setOrganizationName(QStringLiteral("Corvida Tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_savedialog"));
}

void TestSaveDialog::storedValuesShown_data()
{
    // Each row writes the stored keys, then builds a dialog and expects both what its widgets show
    // and what its getters return; fileType is the number getFileType() gives, format the name of
    // the checked button.
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dirPath");
    QTest::addColumn<int>("fileType");
    QTest::addColumn<QString>("format");
    // split checked, box enabled, minutes; then the same for stop
    QTest::addColumn<QVariantList>("split");
    QTest::addColumn<QVariantList>("stop");

    // Defaults in the split/stop column order: splitting checked, its spin box enabled, 5 minutes;
    // stopping unchecked, its spin box disabled, 60 minutes.
    const QVariantList splitDefault{true, true, 5};
    const QVariantList stopDefault{false, false, 60};
    const QString twk = home + "/TWK/";
    QTest::newRow("empty store") << QVariantMap{} << "Data" << twk << 0 << "rbDatFormat" << splitDefault
                                 << stopDefault;
    // The CSV button is hidden and disabled in the form, yet a stored 1 still checks it and comes
    // back as the file type.
    QTest::newRow("format 1: the hidden CSV button")
        << QVariantMap{{"format", 1}} << "Data" << twk << 1 << "rbCsvFormat" << splitDefault << stopDefault;
    QTest::newRow("format 2") << QVariantMap{{"format", 2}} << "Data" << twk << 2 << "rbAbfFormat" << splitDefault
                              << stopDefault;
    // A stored format outside 0..2 falls back to 0 and the DAT button.
    QTest::newRow("format 7") << QVariantMap{{"format", 7}} << "Data" << twk << 0 << "rbDatFormat" << splitDefault
                              << stopDefault;
    QTest::newRow("stored folder and name")
        << QVariantMap{{"dirPath", "/data/rec/"}, {"name", "Run 2_b"}} << "Run 2_b" << "/data/rec/" << 0
        << "rbDatFormat" << splitDefault << stopDefault;
    QTest::newRow("split off, stop on")
        << QVariantMap{{"chkSplit", false}, {"chkStopAfter", true}, {"sbStopMinutes", 30}} << "Data" << twk << 0
        << "rbDatFormat" << QVariantList{false, false, 5} << QVariantList{true, true, 30};
    // A value above the spin box range is held at its maximum, 99, not refused in favour of the
    // default.
    QTest::newRow("stop 250 minutes") << QVariantMap{{"sbStopMinutes", 250}} << "Data" << twk << 0 << "rbDatFormat"
                                      << splitDefault << QVariantList{false, false, 99};
    // 7.9 becomes 7, so the fraction is cut, not rounded; a stored 0 is raised to the minimum 1.
    QTest::newRow("whole minutes, at least 1")
        << QVariantMap{{"sbSplitMinutes", 7.9}, {"sbStopMinutes", 0}} << "Data" << twk << 0 << "rbDatFormat"
        << QVariantList{true, true, 7} << QVariantList{false, false, 1};
    // Text that does not convert leaves the default 5, while a huge double ends at 99 like any
    // large number.
    QTest::newRow("unreadable minutes") << QVariantMap{{"sbSplitMinutes", "soon"}, {"sbStopMinutes", 1e300}} << "Data"
                                        << twk << 0 << "rbDatFormat" << splitDefault << QVariantList{false, false, 99};
    // A quick save uses the stored name unseen.
    QTest::newRow("name leaving the folder") << QVariantMap{{"name", "../x"}} << "Data" << twk << 0 << "rbDatFormat"
                                             << splitDefault << stopDefault;
    // Stored names that break the typing rule, empty ones and all-blank ones are all shown as the
    // default "Data", even though blanks alone pass the name pattern.
    QTest::newRow("name with a slash") << QVariantMap{{"name", "a/b"}} << "Data" << twk << 0 << "rbDatFormat"
                                       << splitDefault << stopDefault;
    QTest::newRow("empty name") << QVariantMap{{"name", ""}} << "Data" << twk << 0 << "rbDatFormat" << splitDefault
                                << stopDefault;
    QTest::newRow("blank name") << QVariantMap{{"name", "   "}} << "Data" << twk << 0 << "rbDatFormat"
                                << splitDefault << stopDefault;
}

void TestSaveDialog::storedValuesShown()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, name);
    QFETCH(QString, dirPath);
    QFETCH(int, fileType);
    QFETCH(QString, format);
    QFETCH(QVariantList, split);
    QFETCH(QVariantList, stop);
    {
        QSettings settings;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    SaveDialog d;
    // Both the widget text and the getter are compared, since the getter can differ from the text
    // (an empty edit still yields "Data").
    QCOMPARE(nameEdit(d)->text(), name);
    QCOMPARE(d.getFileName(), name);
    QCOMPARE(dirEdit(d)->text(), dirPath);
    QCOMPARE(d.getDirPath(), dirPath);
    QCOMPARE(d.getFileType(), fileType);
    QCOMPARE(checkedFormat(d), format);
    // split and stop each hold [checked, spin box enabled, minutes].
    QCOMPARE(d.requestSplitting(), split[0].toBool());
    QCOMPARE(field<QSpinBox>(d, "sbSplitMinutes")->isEnabled(), split[1].toBool());
    QCOMPARE(d.splitMinutes(), split[2].toInt());
    QCOMPARE(d.requestStopping(), stop[0].toBool());
    QCOMPARE(field<QSpinBox>(d, "sbStopMinutes")->isEnabled(), stop[1].toBool());
    QCOMPARE(d.stopMinutes(), stop[2].toInt());
}

void TestSaveDialog::nameTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("slash refused") << "a/b" << "ab";
    QTest::newRow("dot refused") << "../x.y" << "xy";
    QTest::newRow("letters, digits, underscore, blank") << "Run 2_b" << "Run 2_b";
}

void TestSaveDialog::nameTyping()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    SaveDialog d;
    // The dialog starts with the stored or default name, and typed keys would be added to it, so
    // the edit is emptied first.
    nameEdit(d)->clear();
    // keyClicks goes through the validator one key at a time, so a refused character is simply
    // dropped: "../x.y" loses both dots and the slash and shows "xy".
    QTest::keyClicks(nameEdit(d), typed);
    QCOMPARE(nameEdit(d)->text(), shown);
    // Left blank, the name the files get is the default one.
    nameEdit(d)->clear();
    QCOMPARE(d.getFileName(), QString("Data"));
}

void TestSaveDialog::buttons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("stores");
    QTest::addColumn<bool>("announcesPath");
    // Start rec. accepts and stores without announcing the path; Save settings stores and
    // announces the path but show() still returns false, since its role is RejectRole; Cancel does
    // neither.
    QTest::newRow("Start rec.") << "Start rec." << true << true << false;
    QTest::newRow("Save settings") << "Save settings" << false << true << true;
    QTest::newRow("Cancel") << "Cancel" << false << false << false;
}

void TestSaveDialog::buttons()
{
    QFETCH(QString, button);
    QFETCH(bool, accepted);
    QFETCH(bool, stores);
    QFETCH(bool, announcesPath);
    ScriptedSeam seam;
    SaveDialog d;
    QSignalSpy path(&d, &SaveDialog::updateSavePath);
    // The callback fills every field and then clicks the button whose text matches the row;
    // d.show() returns whether the dialog ended accepted.
    seam.answerDialogBy([&](QDialog *) {
        dirEdit(d)->setText("/data/x/");
        nameEdit(d)->setText("Run_1");
        field<QRadioButton>(d, "rbAbfFormat")->click();
        // chkSplit starts checked and chkStopAfter unchecked, so one click each gives the stored
        // false and true checked below.
        field<QCheckBox>(d, "chkSplit")->click();
        field<QSpinBox>(d, "sbSplitMinutes")->setValue(10);
        field<QCheckBox>(d, "chkStopAfter")->click();
        field<QSpinBox>(d, "sbStopMinutes")->setValue(45);
        for (QAbstractButton *b : field<QDialogButtonBox>(d, "buttonBox")->buttons())
            if (b->text() == button)
                b->click();
    });
    QCOMPARE(d.show(), accepted);
    QVERIFY(seam.unexpected.isEmpty());
    QCOMPARE(path.count(), announcesPath ? 1 : 0);
    if (announcesPath)
        QCOMPARE(path[0][0].toString(), QString("/data/x/Run_1"));

    QSettings settings;
    const QStringList keys{"chkSplit", "chkStopAfter", "dirPath", "format", "name", "sbSplitMinutes", "sbStopMinutes"};
    // The exact set of keys is compared: all seven when the row stores, none at all for Cancel, so
    // a cancelled dialog must leave the cleared store untouched.
    QCOMPARE(settings.allKeys(), stores ? keys : QStringList());
    if (!stores)
        return;
    QCOMPARE(settings.value("name").toString(), QString("Run_1"));
    QCOMPARE(settings.value("dirPath").toString(), QString("/data/x/"));
    // 2 is the ABF button clicked in the callback.
    QCOMPARE(settings.value("format").toInt(), 2);
    QCOMPARE(settings.value("chkSplit").toBool(), false);
    QCOMPARE(settings.value("chkStopAfter").toBool(), true);
    QCOMPARE(settings.value("sbSplitMinutes").toInt(), 10);
    QCOMPARE(settings.value("sbStopMinutes").toInt(), 45);
    // The next dialog, shown or not, starts from them.
    SaveDialog next;
    QCOMPARE(next.getDirPath() + next.getFileName(), QString("/data/x/Run_1"));
    QCOMPARE(next.getFileType(), 2);
    QCOMPARE(next.requestSplitting(), false);
    QCOMPARE(next.requestStopping(), true);
    QCOMPARE(next.splitMinutes(), 10);
    QCOMPARE(next.stopMinutes(), 45);
}

void TestSaveDialog::browsing_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown");
    // A chosen folder gains a trailing slash ("/data/new" becomes "/data/new/"); an empty answer,
    // as from a cancelled chooser, keeps the stored folder.
    QTest::newRow("folder chosen") << "/data/new" << "/data/new/";
    QTest::newRow("cancelled") << "" << "/data/old/";
}

void TestSaveDialog::browsing()
{
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    QSettings().setValue("dirPath", "/data/old/");
    ScriptedSeam seam;
    seam.answerFileName(answer);
    SaveDialog d;
    field<QPushButton>(d, "browseBtn")->click();
    QCOMPARE(seam.fileCaptions, QStringList{"TWK - select directory"});
    // The chooser starts in the stored folder, which is why the row writes dirPath before the
    // dialog is built.
    QCOMPARE(seam.fileStartDirs, QStringList{"/data/old/"});
    QCOMPARE(d.getDirPath(), shown);
}

void TestSaveDialog::checkBoxesEnableTheirMinutes()
{
    SaveDialog d;
    auto *split = field<QSpinBox>(d, "sbSplitMinutes");
    auto *stop = field<QSpinBox>(d, "sbStopMinutes");
    // Splitting starts checked, so the first click unchecks it and disables its minutes and the
    // second enables them again; stopping starts unchecked, so one click enables it.
    field<QCheckBox>(d, "chkSplit")->click();
    QVERIFY(!split->isEnabled());
    field<QCheckBox>(d, "chkSplit")->click();
    QVERIFY(split->isEnabled());
    field<QCheckBox>(d, "chkStopAfter")->click();
    QVERIFY(stop->isEnabled());
    QVERIFY(d.requestStopping());
}

void TestSaveDialog::formAsDesigned()
{
    SaveDialog d;
    QCOMPARE(d.objectName(), QString("SaveDialog"));
    QCOMPARE(d.windowTitle(), QString("TWK Save Preferences"));
    QCOMPARE(d.size(), QSize(349, 286));
    QVERIFY(d.isSizeGripEnabled());
    QVERIFY(d.isModal());
    QVERIFY(!d.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));

    QVERIFY(dirEdit(d)->isReadOnly());
    QCOMPARE(field<QPushButton>(d, "browseBtn")->text(), QString("Browse..."));
    // This pattern is the rule that nameTyping exercises: letters, digits, underscore and blank,
    // any number of them.
    auto *validator = qobject_cast<const QRegularExpressionValidator *>(nameEdit(d)->validator());
    QVERIFY(validator);
    QCOMPARE(validator->regularExpression().pattern(), QString("^[a-zA-Z0-9_ ]*$"));
    QCOMPARE(field<QGroupBox>(d, "groupBox")->title(), QString("Data Save Format"));
    QCOMPARE(field<QRadioButton>(d, "rbDatFormat")->text(), QString("32 bit Binary format (.dat)"));
    QCOMPARE(field<QRadioButton>(d, "rbCsvFormat")->text(), QString("Comma Separed values (.csv)"));
    QCOMPARE(field<QRadioButton>(d, "rbAbfFormat")->text(), QString("Axon(TM) binary format v2.0 (.abf)"));
    QVERIFY(field<QRadioButton>(d, "rbCsvFormat")->isHidden());
    QVERIFY(!field<QRadioButton>(d, "rbCsvFormat")->isEnabled());
    QCOMPARE(field<QCheckBox>(d, "chkSplit")->text(), QString("Split files every:"));
    QVERIFY(!field<QCheckBox>(d, "chkSplit")->isTristate());
    QCOMPARE(field<QCheckBox>(d, "chkStopAfter")->text(), QString("Stop save after:"));
    for (const char *name : {"sbSplitMinutes", "sbStopMinutes"}) {
        QCOMPARE(field<QSpinBox>(d, name)->minimum(), 1);
        QCOMPARE(field<QSpinBox>(d, name)->maximum(), 99);
        QCOMPARE(field<QSpinBox>(d, name)->minimumWidth(), 50);
    }

    auto *box = field<QDialogButtonBox>(d, "buttonBox");
    // The three buttons are added by text and role rather than as standard buttons.
    QCOMPARE(box->standardButtons(), QDialogButtonBox::NoButton);
    QCOMPARE(box->orientation(), Qt::Horizontal);
    QVERIFY(!box->centerButtons());
    // Save settings carries RejectRole, which is why clicking it makes show() return false in
    // buttons().
    const QList<QPair<QString, QDialogButtonBox::ButtonRole>> buttons{
        {"Start rec.", QDialogButtonBox::AcceptRole},
        {"Save settings", QDialogButtonBox::RejectRole},
        {"Cancel", QDialogButtonBox::RejectRole}};
    QCOMPARE(box->buttons().size(), buttons.size());
    for (const auto &b : buttons) {
        QAbstractButton *found = nullptr;
        for (QAbstractButton *candidate : box->buttons())
            if (candidate->text() == b.first)
                found = candidate;
        QVERIFY2(found, qPrintable(b.first));
        QCOMPARE(box->buttonRole(found), b.second);
    }
    QCOMPARE(d.startButton()->text(), QString("Start rec."));
    QCOMPARE(d.saveSettingsButton()->text(), QString("Save settings"));
    QCOMPARE(d.cancelButton()->text(), QString("Cancel"));

    // Each push button is checked in turn, and a failure message names the button.
    for (QPushButton *b : d.findChildren<QPushButton *>())
        QVERIFY2(!b->isDefault(), qPrintable(b->text()));

    d.setVisible(true);

    const QStringList tabOrder{"txtDirPath", "browseBtn", "txtName", "rbDatFormat", "rbCsvFormat",
                               "rbAbfFormat", "chkSplit", "sbSplitMinutes", "chkStopAfter", "sbStopMinutes"};
    // Walks the focus chain from the folder edit, skipping widgets without tab focus; each next
    // tab stop must carry the next name. The read-only folder edit still counts as the first stop.
    QWidget *w = d.findChild<QWidget *>(tabOrder[0]);
    for (int i = 1; i < tabOrder.size(); ++i) {
        w = w->nextInFocusChain();
        // Labels, and the line edit inside a spin box, are passed over.
        while (!(w->focusPolicy() & Qt::TabFocus) || w->objectName() == "qt_spinbox_lineedit")
            w = w->nextInFocusChain();
        QCOMPARE(w->objectName(), tabOrder[i]);
    }
    d.setVisible(false);
}

void TestSaveDialog::screenshot()
{
    SaveDialog d;
    d.setVisible(true);
    // Waits until the window is exposed so that grab() captures the painted form.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // TEST_ARTIFACTS_DIR is a string macro joined to the file name at compile time.
    const QString path = QStringLiteral(TEST_ARTIFACTS_DIR "/save-dialog.png");
    QVERIFY(QDir().mkpath(QStringLiteral(TEST_ARTIFACTS_DIR)));
    // The old image is removed first, so a failed save cannot leave last run's picture in place.
    QFile::remove(path);
    QVERIFY(d.grab().save(path));
    d.setVisible(false);
}

// QTEST_MAIN creates the application object the widgets need and runs every private slot as a
// test.
QTEST_MAIN(TestSaveDialog)
#include "tst_savedialog.moc"
