// The small windows: device information, About, the shortcuts box and the logo.
#include "acquisition/shell/CorvidaImageWidget.h"
#include "acquisition/shell/DeviceDetailsWidget.h"
#include "acquisition/shell/InfoBoxes.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_fakedevice.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Each private slot runs as a test, and a slot ending in _data feeds rows to the slot of the same
// name. settingsDir lives as long as the test object, so every settings write goes to a temporary
// folder that QTemporaryDir removes at the end.
class TestWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsDir;

private slots:
    void initTestCase()
    {
        // This runs once before any test. The path is redirected before any QSettings is built, so
        // the tests never touch the user's real settings. The two names choose the settings file
        // that the default QSettings in the About test opens.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QCoreApplication::setOrganizationName("Corvida S.R.L.");
        QCoreApplication::setApplicationName("Corvida Data Reader");
    }

    void configFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        // Only what comes before the first dot of the last path part is expected: "dev.v2.ccf2"
        // gives "dev". A dot in a folder name does not count. A name with no dot stays whole.
        QTest::newRow("folder and two dots") << "/opt/twk/configs/dev.v2.ccf2" << "dev";
        QTest::newRow("plain") << "configs/mira_1ch.ccf2" << "mira_1ch";
        QTest::newRow("no dot") << "/x/y/README" << "README";
        QTest::newRow("dot in folder only") << "/a.b/c" << "c";
        QTest::newRow("empty") << "" << "";
    }
    void configFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(DeviceDetailsWidget::configFileName(path), shown);
    }

    void detailsShowTheDevice()
    {
        FakeDevice device("CTessa0107");
        device.version = DviTessa;
        device.subversion = DviSubversionHs;
        device.firmware = 12;
        DeviceDetailsWidget details(&device, "/configs/tessa_4ch.v2.ccf2");
        QCOMPARE(details.windowTitle(), QString("Device Information"));
        // The expected values, in order, are the serial, the version name, what the widget shows
        // for DviSubversionHs, the firmware, and the configuration name as configFileName trims
        // it.
        QCOMPARE(details.values(), QStringList({"CTessa0107", "Tessa", "3", "12", "tessa_4ch"}));
        QCOMPARE(details.size(), QSize(345, 199));

        // A null device and an empty path must still build, with every field shown as "-".
        DeviceDetailsWidget none(nullptr, QString());
        QCOMPARE(none.values(), QStringList({"-", "-", "-", "-", "-"}));
    }

    void aboutShowsTheStoredVersion_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("line");
        QTest::newRow("version") << QVariant("3.8.23") << "Version 3.8.23";
        // Without a stored version the line keeps its trailing space and nothing follows it.
        QTest::newRow("none") << QVariant() << "Version ";
    }
    void aboutShowsTheStoredVersion()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, line);
        {
            // The settings object is scoped so that it is destroyed, and its changes are written,
            // before the dialog reads them. The key is removed so that the previous row's value
            // cannot reach the "none" row.
            QSettings settings;
            if (stored.isValid())
                settings.setValue("version", stored);
            else
                settings.remove("version");
        }
        AcquisitionAbout about;
        QCOMPARE(about.versionLine(), line);
        QCOMPARE(about.windowTitle(), QString("About Corvida Data Reader"));
        QVERIFY(!(about.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(about.windowModality(), Qt::WindowModal);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The dialog must be centred on the primary screen with integer halves. For example, a
        // 1920x1080 screen and a 400x300 dialog give (760, 390).
        QCOMPARE(about.pos(), QPoint(screen.width() / 2 - about.width() / 2, screen.height() / 2 - about.height() / 2));
        auto *ok = about.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
        QVERIFY(ok);
        // The dialog is shown first, so a hidden dialog after the click proves that OK closed it.
        about.show();
        ok->click();
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void shortcutsTextByteForByte()
    {
        const QString expected =
            "Shortcuts:\n\n"
            "'+'\t\t\tIncrease current scale\n"
            "'-'\t\t\tDecrease current scale\n"
            "Ctrl + '+'\t\tIncrease time scale\n"
            "Ctrl + '-'\t\tDecrease time scale\n"
            "Ctrl + Page up    \tIncrease current offset\n"
            "Ctrl + Page down  \tDecrease current offset\n"
            "Shift + '+'\t\tIncrease voltage scale\n"
            "Shift + '-'\t\tDecrease voltage scale\n"
            "Shift + Page up   \tIncrease voltage offset\n"
            "Shift + Page down \tDecrease voltage offset\n"
            "Ctrl + 'R' \t\tReset scales\n"
            "Ctrl + Arrow up   \tIncrease Vhold by 10 mV\n"
            "Ctrl + Arrow down \tDecrease Vhold by 10 mV\n"
            "Ctrl + Arrow left \tIncrease input current range\n"
            "Ctrl + Arrow right\tDecrease input current range\n"
            "Ctrl + '0' \t\tStart protocol 0\n"
            "...\t\t\t...\n"
            "Ctrl + '9' \t\tStart protocol 9\n"
            "Ctrl + 'G' \t\tStart/Stop recording\n"
            "Ctrl + 'P' \t\tInsertion pulse\n"
            "Ctrl + 'T' \t\tSet trigger value to Vhold\n"
            "Ctrl + 'H' \t\tHide/Show switched off channels\n"
            "Alt + 'Z'  \t\tActivate ZAP\n"
            "Alt + 'S'  \t\tSave voltage protocol\n"
            "Alt + 'L'  \t\tLoad voltage protocol\n";
        // The text is compared as UTF-8 bytes, so one changed tab or space, which would break the
        // column alignment, fails the test.
        QCOMPARE(shortcutsText().toUtf8(), expected.toUtf8());

        // seam.shown must record exactly one information box from showShortcutsBox with no parent,
        // titled with the application name and holding the same text.
        ScriptedSeam seam;
        showShortcutsBox(nullptr);
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Information);
        QCOMPARE(seam.shown[0].title, QString("Corvida Data Reader"));
        QCOMPARE(seam.shown[0].text, expected);
    }

    void logoFollowsTheWidth()
    {
        // As the main window's central widget: a child whose width the window sets.
        QWidget window;
        auto *logo = new CorvidaImageWidget(&window);
        // The logo must show a pixmap before any resize.
        QCOMPARE(logo->shownPixmap().isNull(), false); // the small logo at first
        window.resize(1600, 600);
        window.show();
        // The widths shrink and then grow, so scaling is checked in both directions. processEvents
        // delivers each resize before shownPixmap is read.
        for (int width : {900, 400, 1500}) {
            logo->setGeometry(0, 0, width, 500);
            QCoreApplication::processEvents();
            QCOMPARE(logo->shownPixmap().width(), width);
        }
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        // The folder is made first because save fails, and returns false, if it is missing.
        QVERIFY(logo->grab().save(QString(TEST_ARTIFACTS_DIR) + "/shell_logo.png"));
    }
};

// The test class is declared in this .cpp, so its moc output is included here.
QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
