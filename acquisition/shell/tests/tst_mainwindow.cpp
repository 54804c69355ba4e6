// The main window on the simulated amplifiers of the build's sample
// configuration folder: its form, what it wires at construction, the "?" menu,
// the console shortcut, detection around a connection, closing, and an end
// that never waits for an error box.
#include "acquisition/controls/widgets/ShortKeys.h"
#include "acquisition/device/DeviceDetector.h"
#include "acquisition/shell/Console.h"
#include "acquisition/shell/CorvidaImageWidget.h"
#include "acquisition/shell/DeviceDetailsWidget.h"
#include "acquisition/shell/InfoBoxes.h"
#include "acquisition/shell/LayoutMemory.h"
#include "acquisition/shell/MainWindow.h"
#include "acquisition/shell/RunLog.h"
#include "acquisition/shell/StartUp.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_fakedevice.h"
#include "helper_fakewriter.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <mutex>

namespace {

const QStringList Amplifiers = {"CMira0042", "CTessa0107"};

QStringList titles(const QList<QAction *> &actions)
{
    QStringList t;
    for (QAction *a : actions)
        t << (a->isSeparator() ? QString("-") : a->text());
    return t;
}

QStringList listed(MainWindow &w)
{
    auto *list = w.getDeviceView()->findChild<QComboBox *>("deviceListComboBox");
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

// Runs `f` on `target`'s thread. The closure is built here and read there;
// Qt's event queue orders that through locks the thread sanitizer does not
// see, so a lock of our own orders it visibly.
template <typename F>
void runOnThreadOf(QObject *target, F f)
{
    static std::mutex handOff;
    std::lock_guard<std::mutex> lock(handOff);
    QMetaObject::invokeMethod(target, [f]() mutable {
        { std::lock_guard<std::mutex> ordered(handOff); }
        f();
    }, Qt::QueuedConnection);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsDir;
    QString savedCwd = QDir::currentPath();

private slots:
    void initTestCase()
    {
        qunsetenv("CORVIDA_INSTALL");
        qunsetenv("CORVIDA_SIMULATED_AMPLIFIERS");
        startup::chooseUsbLink();
        QDir::setCurrent(BUILD_ROOT);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QCoreApplication::setOrganizationName("Corvida S.R.L.");
        QCoreApplication::setApplicationName("Corvida Data Reader");
    }

    void cleanupTestCase() { QDir::setCurrent(savedCwd); }

    void frameAsAUserSeesIt()
    {
        MainWindow w;
        Console console;
        w.show();
        w.setConsole(&console);
        QCOMPARE(w.windowTitle(), QString("Corvida Data Reader 3.8.23"));
        QCOMPARE(w.objectName(), QString("mainWindow"));
        QCOMPARE(titles(w.menuBar()->actions()), QStringList({"View", "Automatic controls", "Advanced", "?"}));
        auto *view = w.findChild<QMenu *>("menuWindow");
        QCOMPARE(titles(view->actions()), QStringList({"Controls"}));
        QVERIFY(w.findChild<QMenu *>("menuAutomaticControls")->actions().isEmpty());
        QCOMPARE(titles(w.findChild<QMenu *>("menuAdvanced")->actions()),
                 QStringList({"Load config...", "Offset correction", "Front end reset denoiser (BETA)"}));
        QCOMPARE(titles(w.findChild<QMenu *>("menuOffset_correction")->actions()),
                 QStringList({"Instructions", "Enable", "Apply", "Reset"}));
        QVERIFY(!w.findChild<QMenu *>("menuFrontEndResetDenoiserBeta")->isEnabled());
        QCOMPARE(titles(w.findChild<QMenu *>("menuFrontEndResetDenoiserBeta")->actions()),
                 QStringList({"BETA version important note", "Apply"}));
        QCOMPARE(titles(w.findChild<QMenu *>("menu")->actions()),
                 QStringList({"Device Information...", "About...", "Shortcuts..."}));
        QVERIFY(!w.statusBar()->isVisible());
        auto *logo = qobject_cast<CorvidaImageWidget *>(w.centralWidget());
        QVERIFY(logo);
        QCOMPARE(logo->objectName(), QString("centralWidget"));
        QVERIFY(w.styleSheet().contains("splitter handle.png"));
        QCOMPARE(w.getDeviceView()->objectName(), QString("configView"));
        QCOMPARE(w.dockWidgetArea(w.getDeviceView()), Qt::TopDockWidgetArea);
        QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), 100);
        QCOMPARE(ShortKeys::getInstance().getMainWindow(), &w);

        // The simulated amplifiers are detected and listed, the first one selected.
        QTRY_COMPARE_WITH_TIMEOUT(listed(w), Amplifiers, 20000);
        QCOMPARE(w.getModel()->getSelectedDeviceIndex(), 0);
        QVERIFY(w.findChild<QAction *>("actionLoadConfig")->isEnabled());

        // Ctrl+Alt+C shows the console.
        QVERIFY(!console.isVisible());
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(console.isVisible());

        QDir().mkpath(TEST_ARTIFACTS_DIR);
        w.resize(1244, 722);
        QCoreApplication::processEvents();
        QVERIFY(w.grab().save(QString(TEST_ARTIFACTS_DIR) + "/shell_mainwindow.png"));

        w.close();
        QVERIFY(!console.isVisible());
        QVERIFY(!qobject_cast<CorvidaImageWidget *>(w.centralWidget()));
        QCOMPARE(w.centralWidget()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(w.centralWidget()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), 1);
        QThreadPool::globalInstance()->setMaxThreadCount(100);
    }

    void formActions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("information") << "actionDevice_Information" << "Device Information..." << false << true;
        QTest::newRow("about") << "actionAbout" << "About..." << false << true;
        QTest::newRow("shortcuts") << "actionShortcuts" << "Shortcuts..." << false << true;
        QTest::newRow("instructions") << "actionComputeOffsetsCorrection" << "Instructions" << false << true;
        QTest::newRow("enable") << "actionEnableOffsetsCorrection" << "Enable" << true << false;
        QTest::newRow("apply") << "actionApplyOffsetsCorrection" << "Apply" << true << false;
        QTest::newRow("reset") << "actionResetOffsetsCorrection" << "Reset" << false << false;
        QTest::newRow("note") << "actionFerdBetaVersionImportantNote" << "BETA version important note" << false << true;
        QTest::newRow("denoiser") << "actionApplyFerd" << "Apply" << true << true;
    }
    void formActions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, checkable);
        QFETCH(bool, enabled);
        QMainWindow form;
        MainWindow w;
        auto *action = w.findChild<QAction *>(name);
        QVERIFY(action);
        QCOMPARE(action->text(), text);
        QCOMPARE(action->isCheckable(), checkable);
        QCOMPARE(action->isEnabled(), enabled);
    }

    void helpMenuWindows()
    {
        MainWindow w;
        ScriptedSeam seam;
        // No selection yet: the information window does not open.
        w.findChild<QAction *>("actionDevice_Information")->trigger();
        QVERIFY(seam.unexpected.isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(listed(w), Amplifiers, 20000);
        // The configuration path is the one of the last connection.
        auto *connectBtn = w.getDeviceView()->findChild<QPushButton *>("connectBtn");
        connectBtn->click();
        connectBtn->click();
        QStringList values;
        seam.answerDialog(QDialog::Accepted, [&](QDialog *d) {
            auto *details = qobject_cast<DeviceDetailsWidget *>(d);
            QVERIFY(details);
            QVERIFY(!details->parent());
            values = details->values();
        });
        w.findChild<QAction *>("actionDevice_Information")->trigger();
        QCOMPARE(values, QStringList({"CMira0042", "Mira", "1", "1", "mira_1ch"}));

        QString aboutTitle;
        seam.answerDialog(QDialog::Accepted, [&](QDialog *d) {
            QVERIFY(qobject_cast<AcquisitionAbout *>(d));
            QCOMPARE(d->parent(), &w);
            aboutTitle = d->windowTitle();
        });
        w.findChild<QAction *>("actionAbout")->trigger();
        QCOMPARE(aboutTitle, QString("About Corvida Data Reader"));

        w.findChild<QAction *>("actionShortcuts")->trigger();
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].text, shortcutsText());
        QVERIFY(seam.unexpected.isEmpty());
    }

    void detectionStopsWhileConnected()
    {
        MainWindow w;
        QTRY_COMPARE_WITH_TIMEOUT(listed(w), Amplifiers, 20000);
        QTimer *poll = w.getDetector()->pollTimer();
        QVERIFY(poll->isActive());
        auto *connectBtn = w.getDeviceView()->findChild<QPushButton *>("connectBtn");
        connectBtn->click();
        QCOMPARE(w.getModel()->getState(), DeviceConfigModel::Connected);
        QVERIFY(!poll->isActive());
        connectBtn->click();
        QCOMPARE(w.getModel()->getState(), DeviceConfigModel::Idle);
        QVERIFY(poll->isActive());

        // Closing while connected closes the link and leaves detection off.
        connectBtn->click();
        QVERIFY(!poll->isActive());
        w.close();
        QCOMPARE(w.getModel()->getState(), DeviceConfigModel::Idle);
        QCOMPARE(w.getModel()->getManager(), nullptr);
        QVERIFY(!poll->isActive());
        QThreadPool::globalInstance()->setMaxThreadCount(100);
    }

    void closingWhileRecordingFinishesTheRecording()
    {
        MainWindow w;
        QTRY_COMPARE_WITH_TIMEOUT(listed(w), Amplifiers, 20000);
        DeviceConfigModel *m = w.getModel();
        auto *device = new FakeDevice("CZenob0003");
        device->producing = true;
        m->addDevice(device);
        m->setSelectedDeviceIndex(m->getDevices().size() - 1);
        QVERIFY(m->connectDevice());
        QTemporaryDir dir;
        FakeWriter writer;
        writer.setFileDir(dir.path() + "/");
        QVERIFY(writer.startSaving("", {}));
        m->startRecording(&writer);
        QTRY_VERIFY(writer.getWrittenSamples() > 0);

        w.close();
        QCOMPARE(writer.notes().mid(0, 2), QStringList({"files finished", "consumer stopped"}));
        QCOMPARE(m->getState(), DeviceConfigModel::Idle);
        QVERIFY(!w.getDetector()->pollTimer()->isActive());
        QThreadPool::globalInstance()->setMaxThreadCount(100);
    }

    void detectorErrorsWaitForTheUser()
    {
        auto w = std::make_unique<MainWindow>();
        ScriptedSeam seam;
        QString shownText;
        seam.answerDialog(QMessageBox::Ok, [&](QDialog *d) {
            shownText = qobject_cast<QMessageBox *>(d)->informativeText();
        });
        runlog::setGuiThread(QThread::currentThread());
        qInstallMessageHandler(messageHandler);
        std::atomic<bool> returned{false};
        DeviceDetector *detector = w->getDetector();
        runOnThreadOf(detector, [detector, &returned] {
            emit detector->onErrorMessage("Device not answering");
            returned = true;
        });
        QThread::msleep(300); // the GUI thread does not run its events meanwhile
        QVERIFY(!returned);   // so the detector is still waiting
        QTRY_VERIFY(returned);
        QCOMPARE(shownText, QString("\"Device not answering\""));

        // An error on its way at the end is dropped: destruction does not wait for a box.
        std::atomic<bool> emitted{false};
        // Nothing of this stack is read after `emitted`: the test goes on.
        runOnThreadOf(detector, [detector, &emitted] {
            emitted = true;
            emit detector->onErrorMessage("too late");
        });
        while (!emitted) // without running the GUI thread's events
            QThread::msleep(1);
        QThread::msleep(50);
        w.reset();
        qInstallMessageHandler(nullptr);
        runlog::setGuiThread(nullptr);
        QVERIFY(seam.unexpected.isEmpty());
    }

    void layoutKeys_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QRect>("restored");
        QTest::newRow("rectangle") << QVariant(QRect(10, 20, 300, 200)) << QRect(10, 20, 300, 200);
        QTest::newRow("missing") << QVariant() << QRect(1, 2, 150, 100);
        QTest::newRow("not a rectangle") << QVariant("wide") << QRect();
    }
    void layoutKeys()
    {
        QFETCH(QVariant, stored);
        QFETCH(QRect, restored);
        QSettings settings;
        settings.remove("Preferences/UI/plotTab");
        if (stored.isValid())
            settings.setValue("Preferences/UI/plotTab/geometry", stored);
        QWidget parent;
        QWidget tab(&parent);
        tab.setObjectName("plotTab");
        tab.setGeometry(1, 2, 150, 100);
        layoutmemory::restoreGeometry(settings, &tab);
        QCOMPARE(tab.geometry(), restored);

        tab.setGeometry(5, 6, 70, 80);
        layoutmemory::saveGeometry(settings, &tab);
        QCOMPARE(settings.value("Preferences/UI/plotTab/geometry").toRect(), QRect(5, 6, 70, 80));
    }

    void windowStateIsStored()
    {
        MainWindow w;
        QSettings().remove("Preferences/UI/mainWindow/state");
        w.saveUISettings();
        const QByteArray state = QSettings().value("Preferences/UI/mainWindow/state").toByteArray();
        QCOMPARE(state, w.saveState(0));
        w.removeDockWidget(w.getDeviceView());
        w.restoreUISettings();
        QTRY_VERIFY(w.getDeviceView()->isVisible() || w.dockWidgetArea(w.getDeviceView()) == Qt::TopDockWidgetArea);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
