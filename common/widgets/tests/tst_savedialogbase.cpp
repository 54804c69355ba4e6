// The set-up dialogs' shared part works on the fields a form hands over,
// whatever their object names: a form of unnamed widgets, with a decoy
// carrying a name the programs' forms use for another field.
#include "common/widgets/SaveDialogBase.h"

#include "common/widgets/ScriptedSeam.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

namespace {

class UnnamedForm : public SaveDialogBase
{
public:
    // The widget members below are built by their default initialisers before this body runs, so
    // each exists here. Adding them to the layout parents them to the dialog, which then deletes
    // them. The decoy is laid out but never handed over in `form`.
    UnnamedForm() : SaveDialogBase(QStringLiteral("Test - select directory"), nullptr)
    {
        auto *layout = new QVBoxLayout(this);
        for (QWidget *w : std::initializer_list<QWidget *>{path, browse, name, decoy, dat, csv, abf, split,
                                                           splitBox, stop, stopBox})
            layout->addWidget(w);
        // The decoy carries an object name and a text that a lookup by name would find.
        // gettersReadTheHandedFields checks that its text is untouched, and
        // wiringOfTheHandedFields checks that it gets no validator.
        decoy->setObjectName(QStringLiteral("txtName"));
        decoy->setText(QStringLiteral("not the name"));
        // The starting state the tests rely on: dat is checked, so getFileType() starts at 0.
        // split is checked, so its box is enabled and the first click in wiringOfTheHandedFields
        // disables it. stop starts unchecked.
        dat->setChecked(true);
        split->setChecked(true);
        // The range 1..99 is what clamps the stored 250 to 99 in settingsGoToTheHandedFields, both
        // on load and on the save that follows.
        splitBox->setRange(1, 99);
        stopBox->setRange(1, 99);

        Fields form;
        form.dirPath = path;
        form.browse = browse;
        form.name = name;
        form.dat = dat;
        form.csv = csv;
        form.abf = abf;
        form.split = split;
        form.splitMinutes = splitBox;
        form.stop = stop;
        form.stopMinutes = stopBox;
        // "/start/" is the start directory. getDirPath() and the path field show it, and the
        // browse chooser opens there.
        takeForm(form, QStringLiteral("/start/"));
        // This runs after the form is handed over. Only the handed `name` field then carries a
        // validator.
        restrictName();
    }

    // Reads the format and the split and stop values from the default store, which init() clears
    // before each test.
    void load()
    {
        QSettings settings;
        loadFormat(settings, 0);
        loadSplitAndStop(settings);
    }
    // Writes the keys that settingsGoToTheHandedFields reads back: name, dirPath, format, chkSplit
    // and sbStopMinutes.
    void save() const
    {
        QSettings settings;
        saveFields(settings);
    }

    QLineEdit *path = new QLineEdit;
    QPushButton *browse = new QPushButton(QStringLiteral("Browse..."));
    QLineEdit *name = new QLineEdit;
    QLineEdit *decoy = new QLineEdit;
    QRadioButton *dat = new QRadioButton;
    QRadioButton *csv = new QRadioButton;
    QRadioButton *abf = new QRadioButton;
    QCheckBox *split = new QCheckBox;
    QSpinBox *splitBox = new QSpinBox;
    QCheckBox *stop = new QCheckBox;
    QSpinBox *stopBox = new QSpinBox;
};

} // namespace

class TestSaveDialogBase : public QObject
{
    Q_OBJECT
private slots:
    // These names give QSettings() with no arguments a store of this test's own.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Corvida Tests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_savedialogbase"));
    }
    void init() { QSettings().clear(); }

    // The getters read the handed fields, not the decoy.
    void gettersReadTheHandedFields()
    {
        UnnamedForm d;
        QCOMPARE(d.getDirPath(), QString("/start/"));
        QCOMPARE(d.path->text(), QString("/start/"));
        d.name->setText(QStringLiteral("Run 7"));
        QCOMPARE(d.getFileName(), QString("Run 7"));
        // dat, csv and abf answer 0, 1 and 2. They share the dialog as parent, so checking one
        // unchecks the others.
        QCOMPARE(d.getFileType(), 0);
        d.csv->setChecked(true);
        QCOMPARE(d.getFileType(), 1);
        d.abf->setChecked(true);
        QCOMPARE(d.getFileType(), 2);
        d.splitBox->setValue(12);
        d.stop->setChecked(true);
        d.stopBox->setValue(30);
        // split is still checked from the constructor, so splitting is requested without a click.
        QVERIFY(d.requestSplitting());
        QCOMPARE(d.splitMinutes(), 12);
        QVERIFY(d.requestStopping());
        QCOMPARE(d.stopMinutes(), 30);
        QCOMPARE(d.decoy->text(), QString("not the name"));
    }

    void settingsGoToTheHandedFields()
    {
        QSettings stored;
        // These values are stored before the form exists. Format 2 loads as abf, and 250 loads as
        // 99.
        stored.setValue("format", 2);
        stored.setValue("chkSplit", false);
        stored.setValue("sbSplitMinutes", 42);
        stored.setValue("chkStopAfter", true);
        stored.setValue("sbStopMinutes", 250);
        UnnamedForm d;
        d.load();
        QVERIFY(d.abf->isChecked());
        QVERIFY(!d.split->isChecked());
        QCOMPARE(d.splitBox->value(), 42);
        QVERIFY(d.stop->isChecked());
        QCOMPARE(d.stopBox->value(), 99);

        d.name->setText(QStringLiteral("Kept"));
        d.csv->setChecked(true);
        // Checking csv makes the saved format 1. chkSplit stays false as loaded.
        d.save();
        QSettings settings;
        QCOMPARE(settings.value("name").toString(), QString("Kept"));
        QCOMPARE(settings.value("dirPath").toString(), QString("/start/"));
        QCOMPARE(settings.value("format").toInt(), 1);
        QCOMPARE(settings.value("chkSplit").toBool(), false);
        QCOMPARE(settings.value("sbStopMinutes").toInt(), 99);
    }

    // Check boxes, the browse button and the name rule act on the handed
    // widgets; one click opens the chooser once.
    void wiringOfTheHandedFields()
    {
        ScriptedSeam seam;
        seam.answerFileName(QStringLiteral("/data/chosen"));
        UnnamedForm d;
        // split starts checked, so this click unchecks it and disables its box. The second click
        // restores both.
        d.split->click();
        QVERIFY(!d.splitBox->isEnabled());
        d.split->click();
        QVERIFY(d.splitBox->isEnabled());
        d.stop->click();
        QVERIFY(d.stopBox->isEnabled());
        d.stop->click();
        QVERIFY(!d.stopBox->isEnabled());

        d.browse->click();
        QCOMPARE(seam.fileCaptions, QStringList{"Test - select directory"});
        QCOMPARE(seam.fileStartDirs, QStringList{"/start/"});
        // The chooser answered "/data/chosen", and the getter gives it with a trailing slash.
        QCOMPARE(d.getDirPath(), QString("/data/chosen/"));
        QVERIFY(seam.unexpected.isEmpty());

        QVERIFY(d.name->validator());
        QVERIFY(!d.decoy->validator());
        QVERIFY(!d.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    }
};

QTEST_MAIN(TestSaveDialogBase)
#include "tst_savedialogbase.moc"
