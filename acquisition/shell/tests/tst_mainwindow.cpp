// The main window on the simulated amplifiers of the build's sample
// configuration folder: its form, what it wires at construction, the "?" menu,
// the console shortcut, detection around a connection, closing, and an end
// that never waits for an error box.
#include "acquisition/analyses/StatisticsView.h"
#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/controls/widgets/ShortKeys.h"
#include "acquisition/device/DeviceDetector.h"
#include "acquisition/display/PlotTab.h"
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

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QScopeGuard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <mutex>

namespace {

// How long detection and the first figures may wait: a sanitizer run on a
// loaded machine has needed 22 s (the wait ends as soon as they are there).
constexpr int SlowStartMs = 60000;

// Every amplifier of the sample folder: a wait for fewer would race the later ones.
const QStringList Amplifiers = {"CMira0042", "CTessa0107", "CZenob0016"};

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

// Whether a push button's text fits inside the room the style gives its
// label (its size hint asks more of a text button, e.g. 80 px at least).
bool labelRoomHolds(const QWidget *w)
{
    const auto *b = qobject_cast<const QPushButton *>(w);
    if (!b)
        return false;
    QStyleOptionButton option;
    option.initFrom(b);
    const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    int needed = b->fontMetrics().horizontalAdvance(b->text());
    if (!b->icon().isNull())
        needed += b->iconSize().width() + 4;
    return room.width() >= needed;
}

// The texts of the labels and buttons under `root` (those inside `skipped`
// aside) that are cut: narrower than their text, or not wholly inside every
// widget that holds them up to the window.
QStringList cutTexts(QWidget *window, QWidget *root, QWidget *skipped)
{
    QStringList cut;
    QList<QWidget *> texts;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            texts << l;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (!b->text().isEmpty())
            texts << b;
    for (QWidget *w : qAsConst(texts)) {
        if (!w->isVisibleTo(window) || (skipped && skipped->isAncestorOf(w)))
            continue;
        const QString text = w->property("text").toString();
        bool whole = w->width() >= w->sizeHint().width() || labelRoomHolds(w);
        QRect area = w->rect();
        for (QWidget *p = w; p != window && whole; p = p->parentWidget()) {
            area.translate(p->pos());
            whole = p->parentWidget()->rect().contains(area);
        }
        if (!whole)
            cut << QString("\"%1\" %2 of %3 px").arg(text).arg(w->width()).arg(w->sizeHint().width());
    }
    return cut;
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
        QTRY_COMPARE_WITH_TIMEOUT(listed(w), Amplifiers, SlowStartMs);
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

        QTRY_COMPARE_WITH_TIMEOUT(listed(w), Amplifiers, SlowStartMs);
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
        QTRY_COMPARE_WITH_TIMEOUT(listed(w), Amplifiers, SlowStartMs);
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
        // A busy machine may lose samples: the box answered, not waited for.
        ScriptedSeam seam;
        MainWindow w;
        QTRY_COMPARE_WITH_TIMEOUT(listed(w), Amplifiers, SlowStartMs);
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
        // Said, and the widget stays where it is.
        QTest::newRow("not a rectangle") << QVariant("wide") << QRect(1, 2, 150, 100);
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

    // A first start on a screen of 1920 x 1080 without a window manager: the
    // window has the screen's size; once an amplifier is connected every
    // label of the plot tab's two rows, of the statistics and of the settings
    // dock's voltage-protocol tab shows whole, the dock as docked and at its
    // least width. In the font such a display gives (Sans Serif 9 pt; the
    // offscreen default is 12 pt).
    void labelsWholeAfterConnect_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::newRow("four channels") << "CTessa0107";
        QTest::newRow("sixteen channels") << "CZenob0016";
    }
    void labelsWholeAfterConnect()
    {
        QFETCH(QString, serial);
        QSettings().remove("Preferences/UI");
        const QFont offscreenFont = QApplication::font();
        QApplication::setFont(QFont("Sans Serif", 9));
        const auto restoreFont = qScopeGuard([offscreenFont] { QApplication::setFont(offscreenFont); });
        MainWindow w;
        w.setGeometry(0, 0, 1920, 1080);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        DeviceConfigModel *m = w.getModel();
        const auto indexOf = [m, serial] {
            const QList<Device *> devices = m->getDevices();
            for (int i = 0; i < devices.size(); ++i)
                if (devices[i]->getName() == serial)
                    return i;
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(indexOf() >= 0, 60000);
        m->setSelectedDeviceIndex(indexOf());
        w.getDeviceView()->findChild<QPushButton *>("connectBtn")->click();
        QVERIFY(w.getConnection());
        StatisticsView *statistics = w.getConnection()->statisticsView;
        auto *mean = statistics->findChild<QLabel *>("lbl_mean");
        QTRY_VERIFY_WITH_TIMEOUT(mean->text() != "Mean: 0.000 pA", SlowStartMs);
        QTest::qWait(100); // the layout follows the figures' texts
        QCOMPARE(w.size(), QSize(1920, 1080));

        PlotTab *tab = w.getConnection()->plotTab;
        const QStringList cut = cutTexts(&w, tab, tab->findChild<QScrollArea *>("plotArea"))
                                + cutTexts(&w, statistics, nullptr);
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        QVERIFY(w.grab().save(QString(TEST_ARTIFACTS_DIR) + "/shell_first_window_" + serial + ".png"));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));

        ConfigDialog *settings = w.getConnection()->settingsDock;
        QWidget *protocols = settings->getTrialTab();
        settings->getTabWidget()->setCurrentWidget(protocols);
        for (const bool least : {false, true}) {
            if (least)
                w.resizeDocks({settings}, {1}, Qt::Horizontal);
            QTest::qWait(100);
            const QString layout = least ? "least" : "docked";
            QVERIFY(w.grab().save(QString(TEST_ARTIFACTS_DIR) + "/shell_protocol_tab_" + serial + "_" + layout + ".png"));
            const QStringList protocolCut = cutTexts(&w, protocols, nullptr);
            QVERIFY2(protocolCut.isEmpty(),
                     qPrintable(QString("%1 px, %2: %3").arg(settings->width()).arg(layout, protocolCut.join("; "))));
        }
        w.close();
        QThreadPool::globalInstance()->setMaxThreadCount(100);
    }

    // The program itself on a bare X display of 1920 x 1080 (no window
    // manager to maximise it): its first window covers the screen, before
    // and after the connect.
    void firstWindowOnABareDisplay()
    {
        const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
        if (xvfbRun.isEmpty())
            QSKIP("xvfb-run is not installed (scripts/deps.sh installs it)");
        QTemporaryDir home;
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        const QString shot = QString(TEST_ARTIFACTS_DIR) + "/twk3_first_window_bare_display.png";
        QFile::remove(shot);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "CORVIDA_INSTALL",
                                 "CORVIDA_SIMULATED_AMPLIFIERS"})
            env.remove(name);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(BUILD_ROOT);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(xvfbRun, {"-a", "-s", "-screen 0 1920x1080x24", TWK3_SCRIPTED_PATH, "--device", "CTessa0107",
                                "--screenshot", shot});
        QVERIFY(program.waitForFinished(180000));
        // Its exit status is not asked: under the leak checker the display's own libraries
        // may report what they keep at exit.
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(out.contains("@@ window 1920x1080\n"), qPrintable(out));
        QVERIFY2(out.contains("@@ screenshot " + shot), qPrintable(out));
        QCOMPARE(QImage(shot).size(), QSize(1920, 1080));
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
