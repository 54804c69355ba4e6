// A device's connection in the real main window, on the simulated amplifiers:
// what the connect builds and wires, what the disconnect takes away, the
// offsets-correction commands, the link-loss dialog and the denoiser menu.
#include "acquisition/analyses/MembraneRuptureMonitorView.h"
#include "acquisition/config/Config.h"
#include "acquisition/config/OffsetsFile.h"
#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/controls/widgets/ShortKeys.h"
#include "acquisition/device/AutoCalibratingFtdiDevice.h"
#include "acquisition/device/DeviceDetector.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/TemperatureWidget.h"
#include "acquisition/display/PlotTab.h"
#include "acquisition/display/RealTimePlot.h"
#include "acquisition/recording/LabBookEventMembraneMonitor.h"
#include "acquisition/recording/LabBookView.h"
#include "acquisition/shell/ConnectionRules.h"
#include "acquisition/shell/CorvidaImageWidget.h"
#include "acquisition/shell/InfoBoxes.h"
#include "acquisition/shell/LinkLossDialog.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_session.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

namespace {

// The calls a device receives from the window, in order (GUI thread).
template <class Base>
class CallLog : public Base
{
public:
    using Base::Base;
    // Each override records its name and then calls the base, so the device behaves as the
    // unwrapped class does while the test reads the order of the window's calls.
    void onRangeChanged() override
    {
        note("onRangeChanged");
        Base::onRangeChanged();
    }
    void onModeChanged() override
    {
        note("onModeChanged");
        Base::onModeChanged();
    }
    void onConfigChanged() override
    {
        note("onConfigChanged");
        Base::onConfigChanged();
    }
    // Both rates go on to the base unchanged; only the call's name is logged.
    void onSamplingRateChanged(double base, double oversampled) override
    {
        note("onSamplingRateChanged");
        Base::onSamplingRateChanged(base, oversampled);
    }
    // Filled only from the GUI thread, in call order; tests read its tail after a connect.
    QStringList calls;

private:
    // Calls that arrive on any other thread are dropped, so the list is only touched from the
    // thread that reads it and holds just the window's own calls.
    void note(const char *call)
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            calls << call;
    }
};

// Collects the visible texts of the actions in their order, for comparing a menu's entries.
QStringList titles(const QList<QAction *> &actions)
{
    QStringList t;
    for (QAction *a : actions)
        t << a->text();
    return t;
}

// Object names of the docks in the order given, compared against each data row's expected dock
// list.
QStringList names(const QList<QDockWidget *> &docks)
{
    QStringList n;
    for (QDockWidget *d : docks)
        n << d->objectName();
    return n;
}

// Looks an action up by object name anywhere under the window; null when no action has that name.
QAction *action(MainWindow &w, const char *name)
{
    return w.findChild<QAction *>(name);
}

// Copies the vector's bytes into a QByteArray so they compare directly with a simulated write's
// recorded bytes.
QByteArray bytesOf(const std::vector<unsigned char> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

// The dialog belongs to the live connection, so this is null whenever the window is disconnected.
LinkLossDialog *lossDialog(MainWindow &w)
{
    return w.getConnection() ? w.getConnection()->lossDialog : nullptr;
}

} // namespace

// Runs the real window against the simulated bus; the folder is set up once for all tests, and
// each test builds its own window.
class TestConnection : public QObject
{
    Q_OBJECT

    session::Folder folder;

    // Where the window keeps a device's offsets, one file per serial under the test's home; tests
    // remove it to start from a fresh file.
    QString offsetsFile(const QString &serial) const { return folder.homePath() + "/TWK/offsets/" + serial + ".co"; }

private slots:
    void initTestCase() { folder.setUp(); }
    void cleanupTestCase() { folder.tearDown(); }
    // Puts the global pool's thread limit back to 100 after every test function, so a limit left
    // by one test does not reach the next.
    void cleanup() { QThreadPool::globalInstance()->setMaxThreadCount(100); }

    // Rows cover a one-channel device with temperature control, a four-channel device with the
    // denoiser, and the fallback device; the offsets column is the whole expected file after a
    // first connect.
    void connectAndDisconnect_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("docks");
        QTest::addColumn<int>("automaticControls");
        QTest::addColumn<bool>("denoiser");
        QTest::addColumn<QString>("offsets");
        QTest::newRow("one channel, temperature control")
            << "CMira0042" << QStringList{"configDialog", "tWidget", "labBookDock", "analysisTab", "stDocWidget"} << 2
            << false << "3 2 1 0.0 0.0 0.0 0.0 0.0 0.0 0";
        QTest::newRow("four channels, denoiser")
            << "CTessa0107" << QStringList{"configDialog", "labBookDock", "analysisTab", "stDocWidget"} << 2 << true
            << "2 2 4 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0";
        // One channel and no raw reference: no membrane rupture monitor.
        QTest::newRow("fallback") << session::FallbackSerial
                                  << QStringList{"configDialog", "labBookDock", "analysisTab", "stDocWidget"} << 1
                                  << false << "1 1 1 0.0 0";
    }
    void connectAndDisconnect()
    {
        QFETCH(QString, serial);
        QFETCH(QStringList, docks);
        QFETCH(int, automaticControls);
        QFETCH(bool, denoiser);
        QFETCH(QString, offsets);
        // With no file, the connect writes a new one, which is what makes the expected all-zero
        // contents hold.
        QFile::remove(offsetsFile(serial));
        // Cleared so the newest lab book read later is this test's own.
        session::clearLabBooks(folder.homePath());
        MainWindow w;
        w.show();
        QVERIFY(session::select(w, serial));
        DeviceConfigModel *m = w.getModel();

        // The device the connect reaches, with the detected one's configuration and memory.
        Device *detected = m->getSelectedDevice();
        QStringList *calls;
        Device *device;
        // The wrapper keeps the detected device's class, so an auto-calibrating device stays
        // auto-calibrating while being logged.
        if (detected->isAutoCalibrating()) {
            auto *d = new CallLog<AutoCalibratingFtdiDevice>(serial, detected->getConfig(), detected->getEEProm());
            calls = &d->calls;
            device = d;
        } else {
            auto *d = new CallLog<FtdiDevice>(serial, detected->getConfig(), detected->getEEProm());
            calls = &d->calls;
            device = d;
        }
        // Swapped in before the click, so the connect reaches the logging device and not the
        // detected one.
        m->replaceDevice(m->getSelectedDeviceIndex(), device);
        Config *config = device->getConfig();
        auto amp = session::amplifier(serial);
        // Emptied so the write check below sees only what the connect sends.
        amp->clearWrites();

        session::connectButton(w)->click();
        const DeviceConnection *c = w.getConnection();
        QVERIFY(c);
        QCOMPARE(c->device, device);
        // Only the last three calls are compared, since earlier calls may come from building the
        // device; these three must arrive in this order.
        QCOMPARE(calls->mid(calls->size() - 3), QStringList({"onRangeChanged", "onModeChanged", "onConfigChanged"}));
        // Detection polling stops while a device is connected and starts again at the disconnect
        // (checked further down).
        QVERIFY(!w.getDetector()->pollTimer()->isActive());

        QCOMPARE(names(w.getDockList()), docks);
        // With temperature control, the controller answers (a stand-in when none is plugged).
        if (auto *temperature = w.findChild<TemperatureWidget *>("tWidget"))
            QTRY_COMPARE_WITH_TIMEOUT(temperature->displayMode(), 1, 5000);
        QCOMPARE(w.dockWidgetArea(w.findChild<QDockWidget *>("configDialog")), Qt::LeftDockWidgetArea);
        QCOMPARE(w.dockWidgetArea(w.findChild<QDockWidget *>("labBookDock")), Qt::LeftDockWidgetArea);
        QCOMPARE(w.dockWidgetArea(w.findChild<QDockWidget *>("stDocWidget")), Qt::TopDockWidgetArea);
        QCOMPARE(w.findChild<QDockWidget *>("stDocWidget")->windowTitle(), QString("Statistics"));
        QCOMPARE(w.findChild<QDockWidget *>("labBookDock")->windowTitle(), QString("Labbook"));
        QCOMPARE(w.centralWidget()->objectName(), QString("plotTab"));
        QCOMPARE(w.centralWidget()->minimumWidth(), 400);
        // One automatic control for the fallback device and two for the others; the second one is
        // the membrane rupture monitor.
        QCOMPARE(w.findChild<QMenu *>("menuAutomaticControls")->actions().size(), automaticControls);
        auto *analysisTab = w.findChild<QDockWidget *>("analysisTab");
        QCOMPARE(w.dockWidgetArea(analysisTab), Qt::RightDockWidgetArea);
        auto *controller = w.findChild<QDockWidget *>("voltageAutomaticControllerDock");
        auto *monitor = w.findChild<QDockWidget *>("membraneRuptureMonitorDock");
        // The monitor dock exists exactly when there are two automatic controls.
        QCOMPARE(monitor != nullptr, automaticControls == 2);
        // Both docks start floating and hidden, yet are assigned to the right area, so docking
        // them puts them on the right.
        for (QDockWidget *dock : {controller, monitor}) {
            if (!dock)
                continue;
            QVERIFY(dock->isFloating());
            QVERIFY(!dock->isVisible());
            QCOMPARE(w.dockWidgetArea(dock), Qt::RightDockWidgetArea);
        }
        // The controller is expected in every row, so it is used here without a null check.
        QCOMPARE(controller->windowTitle(), QString("If this then that"));
        if (monitor) {
            QCOMPARE(monitor->windowTitle(), QString("Membrane rupture monitor"));
            QCOMPARE(monitor->widget()->objectName(), QString("meambraneMonitorView"));
            // Its entries reach the lab book.
            auto *entry = new LabBookEventMembraneMonitor;
            entry->channel = 1;
            emit static_cast<MembraneRuptureMonitorView *>(monitor->widget())->labBookEvent(entry);
            QVERIFY(session::sessionLabBook(folder.homePath()).contains("Membrane Monitor, Channel switched off: 1"));
        }
        QCOMPARE(w.findChild<QMenu *>("menuFrontEndResetDenoiserBeta")->isEnabled(), denoiser);
        // One entry per dock plus one more; after the disconnect only "Controls" is left.
        QCOMPARE(titles(w.findChild<QMenu *>("menuWindow")->actions()).size(), docks.size() + 1);
        QVERIFY(action(w, "actionEnableOffsetsCorrection")->isEnabled());
        // Short keys are registered while connected and all removed at the disconnect.
        QCOMPARE(ShortKeys::getInstance().count() > 0, true);
        // The first connect made the device's offsets file: zeros, flag not set.
        QCOMPARE(session::readAll(offsetsFile(serial)).trimmed(), offsets);
        // The config remembers the file it was loaded from, and later apply and reset calls
        // rewrite that file.
        QCOMPARE(config->offsetsFilePath, offsetsFile(serial));

        // The first write after the connect: the working bytes with their offset records.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QVector<SimulatedAmplifier::WriteRecord> writes = amp->writes();
                // Waits until no write is pending and the newest write carries exactly the
                // config's current working bytes.
                return !device->isWritePending() && !writes.isEmpty()
                       && writes.last().bytes == bytesOf(config->copyWorkingBytes());
            },
            5000));

        session::disconnect(w);
        QVERIFY(!w.getConnection());
        QVERIFY(qobject_cast<CorvidaImageWidget *>(w.centralWidget()));
        QVERIFY(w.getDetector()->pollTimer()->isActive());
        QCOMPARE(ShortKeys::getInstance().count(), 0);
        QCOMPARE(titles(w.findChild<QMenu *>("menuWindow")->actions()), QStringList({"Controls"}));
        QVERIFY(w.findChild<QMenu *>("menuAutomaticControls")->actions().isEmpty());
        // The disconnect leaves nothing queued for later deletion.
        QVERIFY(w.getDeletionList().isEmpty());
        QVERIFY(!w.findChild<QDockWidget *>("stDocWidget"));
        QVERIFY(!action(w, "actionEnableOffsetsCorrection")->isEnabled());
        QVERIFY(!w.findChild<QMenu *>("menuFrontEndResetDenoiserBeta")->isEnabled());
    }

    // Each cycle, with every analysis running, deletes every object once (the
    // sanitizer builds see any second deletion or leak) without a deadlock;
    // the layout of the docks comes back.
    void twentyCycles()
    {
        // Lives for the whole test, so any question an analysis asks during a cycle gets an answer
        // at once.
        ScriptedSeam seam; // an analysis that asks something is answered, not waited for
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, "CTessa0107"));
        auto *book = w.findChild<QDockWidget *>("labBookDock");
        // The lab book is moved to the right once; each later connect must put it back there
        // (checked each cycle), so the layout is kept across disconnects.
        w.addDockWidget(Qt::RightDockWidgetArea, book);
        session::disconnect(w);
        for (int cycle = 0; cycle < 20; ++cycle) {
            // Even cycles use the four-channel device and odd cycles the one-channel device, so
            // each connect builds different docks from the last.
            const QString serial = cycle % 2 ? "CMira0042" : "CTessa0107";
            QVERIFY(session::connectTo(w, serial));
            QTRY_COMPARE(w.dockWidgetArea(w.findChild<QDockWidget *>("labBookDock")), Qt::RightDockWidgetArea);
            int started = 0;
            for (QPushButton *start : w.findChildren<QPushButton *>()) {
                // Start buttons are found by tooltip; only enabled ones are clicked, and each
                // click is counted.
                static const QStringList starts = {"Start analysis", "Start control", "Start monitor"};
                if (starts.contains(start->toolTip()) && start->isEnabled()) {
                    start->click();
                    ++started;
                }
            }
            // The meter, the display, the statistics and every analysis started.
            QVERIFY2(started >= 8, qPrintable(QString::number(started)));
            // Waits until the packet manager has at least 2 + started consumers, e.g. 10 when 8
            // were started, so every started analysis is really consuming before the disconnect.
            QTRY_VERIFY(w.getConnection()->manager->consumersCount() >= 3 + started - 1);
            // Lets the analyses run on live data for a moment, so the disconnect tears down
            // threads that are busy.
            QTest::qWait(100);
            session::disconnect(w);
            QVERIFY(!w.getConnection());
        }
        QCOMPARE(ShortKeys::getInstance().count(), 0);
    }

    // A disconnect within the 10 ms of the layout restore leaves nothing behind that runs later.
    void quickDisconnect()
    {
        MainWindow w;
        QVERIFY(session::connectTo(w, "CMira0042"));
        session::disconnect(w);
        // Waits well past the 10 ms; any restore that still ran would replace the central widget
        // that is checked next.
        QTest::qWait(50);
        QVERIFY(qobject_cast<CorvidaImageWidget *>(w.centralWidget()));
    }

    // maxRange -1, 0 and 1 give 0, 1 and 2 as the first number; the values before the trailing
    // flag number 0, 1·1·2 = 2 and 2·2·2 = 8.
    void offsetsDimensions_data()
    {
        QTest::addColumn<int>("maxRange");
        QTest::addColumn<QString>("file");
        QTest::newRow("no range") << -1 << "0 1 2 0";
        QTest::newRow("one range") << 0 << "1 1 2 0.0 0.0 0";
        QTest::newRow("two ranges") << 1 << "2 2 2 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0";
    }
    void offsetsDimensions()
    {
        QFETCH(int, maxRange);
        QFETCH(QString, file);
        MainWindow w;
        ParsedConfig config;
        config.maxRangeIndex = maxRange;
        // A protocol with three channels, one of them voltage-clamp, which gives a current channel
        // count of 2, the third number in each expected file.
        config.protocols[0].id = 0;
        config.protocols[0].channels = 3;
        config.protocols[0].vcChannels = 1;
        config.selectProtocol(0);
        QCOMPARE(config.getCurrentChannelsCount(), 2);
        const QString path = offsetsFile("CDim0001");
        QFile::remove(path);
        // No window connect happens here; the call alone creates the missing file and fills the
        // config's path and offsets.
        w.loadCurrentOffsets("CDim0001", &config);
        QCOMPARE(config.offsetsFilePath, path);
        QCOMPARE(session::readAll(path).trimmed(), file);
        // The in-memory table has as many entries as the dimensions helper says, so file and
        // memory agree.
        QCOMPARE(config.offsets.size(), utils::offsetsDimensions(config).size());
    }

    void applyIsStoredAndSurvivesAReconnect()
    {
        QFile::remove(offsetsFile("CMira0042"));
        MainWindow w;
        QVERIFY(session::connectTo(w, "CMira0042"));
        QAction *enable = action(w, "actionEnableOffsetsCorrection");
        QAction *apply = action(w, "actionApplyOffsetsCorrection");
        // A freshly created file has the flag 0, so "Apply" starts unchecked.
        QVERIFY(!apply->isChecked());
        enable->trigger();
        // "Apply" can be used only once "Enable" has been ticked.
        QVERIFY(apply->isEnabled());

        QStringList order;
        connect(&w, &MainWindow::applyOffsetsCorrection, this, [&](bool on) { order << QString("apply %1").arg(on); });
        connect(&w, &MainWindow::enableOffsetCorrection, this, [&](bool on) { order << QString("enable %1").arg(on); });
        apply->trigger();
        // Ticking "Apply" emits the apply signal first, then switches enabling off, in that order.
        QCOMPARE(order, QStringList({"apply 1", "enable 0"}));
        // The flag at the end of the file becomes 1, and the config's last offset holds the same
        // 1.
        QVERIFY(session::readAll(offsetsFile("CMira0042")).trimmed().endsWith(" 1"));
        QCOMPARE(w.getConnection()->config->offsets.last(), 1.0);

        session::disconnect(w);
        order.clear();
        QVERIFY(session::connectTo(w, "CMira0042"));
        QVERIFY(apply->isChecked());
        QVERIFY(enable->isChecked());
        // On reconnect both ticks come back from the stored flag; only the enable signal (off) is
        // sent, no apply signal.
        QCOMPARE(order, QStringList({"enable 0"}));
        QCOMPARE(w.getConnection()->device->parameters().offsets.last(), 1.0);

        // The noise view's request works as a click on "Apply" does.
        order.clear();
        // Passing false acts as unticking "Apply": apply off first, then enabling back on, and the
        // file's flag goes back to 0.
        w.onAnalysisTabOffsetCorrectionRequest(false);
        QVERIFY(!apply->isChecked());
        QCOMPARE(order, QStringList({"apply 0", "enable 1"}));
        QVERIFY(session::readAll(offsetsFile("CMira0042")).trimmed().endsWith(" 0"));
    }

    void reset_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("rewritten");
        // The dialog answer is stored as an int and cast back to a button when scripted.
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
    }
    void reset()
    {
        QFETCH(int, answer);
        QFETCH(bool, rewritten);
        const QString path = offsetsFile("CMira0042");
        QFile::remove(path);
        MainWindow w;
        QVERIFY(session::connectTo(w, "CMira0042"));
        action(w, "actionEnableOffsetsCorrection")->trigger();
        action(w, "actionApplyOffsetsCorrection")->trigger();
        QVector<double> table;
        // Dimensions 3, 2, 1 are those of CMira's file; entry 3 is set to 2.5 so a reset that
        // rewrites the file is visible as a change.
        utils::loadOffsets(path, 3, 2, 1, table);
        table[3] = 2.5;
        utils::saveOffsets(path, 3, 2, 1, table);
        const QString before = session::readAll(path);

        ScriptedSeam seam;
        seam.answerMessage(QMessageBox::StandardButton(answer));
        QSignalSpy applied(&w, &MainWindow::applyOffsetsCorrection);
        // The scripted seam answers the confirmation box, so the trigger returns without waiting
        // for a user.
        action(w, "actionResetOffsetsCorrection")->trigger();
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QString("Reset open-input current offsets"));
        QCOMPARE(seam.shown[0].text, QString("Are you sure you want to reset the computed open-input current offsets?"));
        if (rewritten) {
            // Yes rewrites all six values and the flag to zero, sends one apply-off signal,
            // unticks "Apply" and sets the config's last offset to 0.
            QCOMPARE(session::readAll(path).trimmed(), QString("3 2 1 0.0 0.0 0.0 0.0 0.0 0.0 0"));
            QCOMPARE(applied.size(), 1);
            QCOMPARE(applied[0][0].toBool(), false);
            QVERIFY(!action(w, "actionApplyOffsetsCorrection")->isChecked());
            QCOMPARE(w.getConnection()->config->offsets.last(), 0.0);
        } else {
            // No leaves the file byte for byte as it was, sends no signal and keeps "Apply"
            // ticked.
            QCOMPARE(session::readAll(path), before);
            QVERIFY(applied.isEmpty());
            QVERIFY(action(w, "actionApplyOffsetsCorrection")->isChecked());
        }
    }

    void offsetsMenuStates_data()
    {
        QTest::addColumn<bool>("enableTicked");
        QTest::addColumn<bool>("applyTicked");
        QTest::addColumn<bool>("applyEnabled");
        QTest::addColumn<bool>("noiseSaving");
        // Each row gives the expected ticks, whether Apply and Reset are usable, and the last
        // enable value sent (false when none was sent).
        QTest::newRow("not enabled") << false << false << false << false;
        QTest::newRow("enabled") << true << false << true << true;
        QTest::newRow("enabled and applied") << true << true << true << false;
    }
    void offsetsMenuStates()
    {
        QFETCH(bool, enableTicked);
        QFETCH(bool, applyTicked);
        QFETCH(bool, applyEnabled);
        QFETCH(bool, noiseSaving);
        QFile::remove(offsetsFile("CMira0042"));
        MainWindow w;
        QVERIFY(session::connectTo(w, "CMira0042"));
        QSignalSpy saving(&w, &MainWindow::enableOffsetCorrection);
        // "Enable" is ticked last, as a user ticking "Apply" first must have done it.
        if (applyTicked) {
            action(w, "actionEnableOffsetsCorrection")->trigger();
            action(w, "actionApplyOffsetsCorrection")->trigger();
        } else if (enableTicked) {
            action(w, "actionEnableOffsetsCorrection")->trigger();
        }
        QVERIFY(action(w, "actionEnableOffsetsCorrection")->isEnabled());
        QCOMPARE(action(w, "actionApplyOffsetsCorrection")->isEnabled(), applyEnabled);
        QCOMPARE(action(w, "actionResetOffsetsCorrection")->isEnabled(), applyEnabled);
        // With no enable signal sent, the state counts as false.
        const bool last = saving.isEmpty() ? false : saving.last().at(0).toBool();
        QCOMPARE(last, noiseSaving);

        // Disconnected: "Enable" goes off, the other two stay and do nothing.
        session::disconnect(w);
        QVERIFY(!action(w, "actionEnableOffsetsCorrection")->isEnabled());
        QCOMPARE(action(w, "actionApplyOffsetsCorrection")->isEnabled(), applyEnabled);
        ScriptedSeam seam;
        const QString before = session::readAll(offsetsFile("CMira0042"));
        QSignalSpy applied(&w, &MainWindow::applyOffsetsCorrection);
        // Called directly with the opposite of the current tick; with no connection neither call
        // may emit, show a box or touch the file.
        w.onApplyOffsetsCorrection(!applyTicked);
        w.onResetOffsetsCorrection();
        QVERIFY(applied.isEmpty());
        QVERIFY(seam.shown.isEmpty());
        QCOMPARE(session::readAll(offsetsFile("CMira0042")), before);
    }

    void linkLossAndRecovery()
    {
        session::clearLabBooks(folder.homePath());
        MainWindow w;
        QVERIFY(session::connectTo(w, "CTessa0107"));
        LinkLossDialog *dialog = lossDialog(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Warning"));
        // A 20 ms tick shortens the ten-step countdown so the test ends within its timeout.
        dialog->countdownTimer()->setInterval(20);
        Device *device = w.getConnection()->device;
        auto amp = session::amplifier("CTessa0107");

        QStringList shown;
        bool wasModal = false;
        // Records whether the dialog was showing modally when the device came back, and the
        // countdown text at that moment.
        connect(device, &Device::connectionRestablished, this, [&] {
            wasModal = dialog->isVisible() && dialog->isModal();
            shown << dialog->countdownLabel()->text();
        });
        // Each tick adds the label text, but only while the label is shown.
        connect(dialog->countdownTimer(), &QTimer::timeout, this, [&] {
            if (dialog->countdownLabel()->isVisible())
                shown << dialog->countdownLabel()->text();
        });
        QSignalSpy reset(&w, &MainWindow::resetCycle);
        // Inside the dialog's run: the amplifier back, and a second loss.
        bool runningAtSecondLoss = false;
        // After 300 ms, while the dialog runs, the amplifier is plugged back and a second loss is
        // sent; the single reset and single lab book entry below show the second loss does not
        // start another run.
        QTimer::singleShot(300, this, [&] {
            runningAtSecondLoss = dialog->isVisible();
            SimulatedUsbBus::defaultBus().plug(amp);
            emit device->connectionLost();
        });
        // What the amplifier receives from the end of the countdown on.
        connect(&w, &MainWindow::resetCycle, this, [&] { amp->clearWrites(); });
        // Unplugging makes the device report the loss, which opens the dialog.
        QVERIFY(SimulatedUsbBus::defaultBus().unplug("CTessa0107"));
        QTRY_VERIFY_WITH_TIMEOUT(reset.size() == 1, 15000);

        QVERIFY(runningAtSecondLoss);
        QVERIFY(wasModal);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), 0);
        // Exactly ten texts, counting down from 9 to 0, with no repeat from the second loss.
        QCOMPARE(shown, QStringList({"Back in 9", "Back in 8", "Back in 7", "Back in 6", "Back in 5", "Back in 4",
                                     "Back in 3", "Back in 2", "Back in 1", "Back in 0"}));
        QVERIFY(!dialog->countdownLabel()->isVisible());
        // After the run the label is hidden and reset to its text without a number.
        QCOMPARE(dialog->countdownLabel()->text(), QString("Back in"));
        QVERIFY(!dialog->countdownTimer()->isActive());
        // The protocol applied again: a write with the protocol tab's apply strobe (bit 6 of byte 3 cleared).
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const SimulatedAmplifier::WriteRecord &write : amp->writes())
                    if (write.bytes.size() > 3 && (write.bytes[3] & 0x40) == 0)
                        return true;
                return false;
            },
            5000));
        QVERIFY(w.getConnection());
        QCOMPARE(w.getModel()->getState(), DeviceConfigModel::Connected);

        session::disconnect(w);
        // connectionLost was emitted twice, yet the lab book holds one loss entry.
        QCOMPARE(session::sessionLabBook(folder.homePath()).count("USB connection lost"), 1);
    }

    void disconnectFromTheDialog()
    {
        MainWindow w;
        QVERIFY(session::connectTo(w, "CMira0042"));
        LinkLossDialog *dialog = lossDialog(w);
        auto amp = session::amplifier("CMira0042");
        // The click comes 200 ms after the unplug, while the dialog is showing, and ends the
        // connection from inside the dialog.
        QTimer::singleShot(200, this, [&] {
            QVERIFY(dialog->isVisible());
            dialog->disconnectButton()->click();
        });
        QVERIFY(SimulatedUsbBus::defaultBus().unplug("CMira0042"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.getConnection(), 10000);
        // After a disconnect from the dialog, detection polling runs again and the central widget
        // is back to the image.
        QVERIFY(w.getDetector()->pollTimer()->isActive());
        QVERIFY(qobject_cast<CorvidaImageWidget *>(w.centralWidget()));
        // Plugged back so the same serial can be found and connected again, here and in later
        // tests.
        SimulatedUsbBus::defaultBus().plug(amp);
        QVERIFY(session::connectTo(w, "CMira0042"));
    }

    // The window closes while the dialog runs: the run ends without a
    // disconnect request and the dialog goes once the run has returned.
    void closeDuringTheDialog()
    {
        // A guarded pointer, so it reads null once the dialog is deleted, which is the condition
        // awaited below.
        QPointer<LinkLossDialog> dialog;
        {
            MainWindow w;
            QVERIFY(session::connectTo(w, "CMira0042"));
            dialog = lossDialog(w);
            auto amp = session::amplifier("CMira0042");
            bool closed = false;
            QTimer::singleShot(200, this, [&] {
                QVERIFY(dialog->isVisible());
                w.close();
                closed = true;
            });
            QVERIFY(SimulatedUsbBus::defaultBus().unplug("CMira0042"));
            // Both the close and the dialog's deletion must happen before the timeout; the window
            // is not connected afterwards.
            QTRY_VERIFY_WITH_TIMEOUT(closed && !dialog, 10000);
            QVERIFY(!w.getConnection());
            SimulatedUsbBus::defaultBus().plug(amp);
        }
    }

    void denoiserSurvivesAReconnect()
    {
        // Removing the key makes the test start with the denoiser off.
        QSettings().remove("frontEndResetDenoiser");
        MainWindow w;
        QVERIFY(session::connectTo(w, "CTessa0107"));
        QAction *apply = action(w, "actionApplyFerd");
        QVERIFY(!apply->isChecked());
        QVERIFY(!w.getConnection()->device->parameters().denoiserOn);
        apply->trigger();
        QVERIFY(w.getConnection()->device->parameters().denoiserOn);
        session::disconnect(w);
        // The denoiser state is saved under this key at the latest by the disconnect.
        QCOMPARE(QSettings().value("frontEndResetDenoiser").toBool(), true);

        // A device without the denoiser leaves the menu off and the key alone.
        QVERIFY(session::connectTo(w, "CMira0042"));
        QVERIFY(!w.findChild<QMenu *>("menuFrontEndResetDenoiserBeta")->isEnabled());
        // The trigger on a device without the denoiser is expected to leave the saved key true.
        apply->trigger();
        session::disconnect(w);
        QCOMPARE(QSettings().value("frontEndResetDenoiser").toBool(), true);

        QVERIFY(session::connectTo(w, "CTessa0107"));
        // The saved key restores both the tick and the device's denoiser on the next denoiser
        // device.
        QVERIFY(apply->isChecked());
        QVERIFY(w.getConnection()->device->parameters().denoiserOn);
    }

    // The four-channel sample's channel switches are mirrored on its plots;
    // a mirror switches its channel off in the amplifier's bytes and back on.
    void channelSwitchMirrors()
    {
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, "CTessa0107"));
        const DeviceConnection *c = w.getConnection();
        QVERIFY(c->plotTab->getPlots().size() >= 4);
        for (int channel = 0; channel < 4; ++channel) {
            DelegatedButton *mirror = c->plotTab->getPlots()[channel]->getChOnButton();
            QVERIFY(mirror);
            QVERIFY(mirror->isVisibleTo(c->plotTab));
            QVERIFY(mirror->isChecked());
        }
        // The low four bits of working byte 10 are compared here, one per channel: all on is 0x0F,
        // and clicking the second mirror clears 0x02, giving 0x0D.
        const auto enableBits = [c] { return c->config->copyWorkingBytes()[10] & 0x0F; };
        QCOMPARE(enableBits(), 0x0F);
        DelegatedButton *second = c->plotTab->getPlots()[1]->getChOnButton();
        second->click();
        // The plot tab's off list marks only channel 1, which agrees with the cleared bit; a
        // second click clears it again.
        QCOMPARE(c->plotTab->getOffedChannels().mid(0, 4), QVector<bool>({false, true, false, false}));
        QCOMPARE(enableBits(), 0x0D);
        second->click();
        QCOMPARE(c->plotTab->getOffedChannels().mid(0, 4), QVector<bool>({false, false, false, false}));
        QCOMPARE(enableBits(), 0x0F);
    }

    void notes()
    {
        MainWindow w;
        // Both notes open without a connection.
        w.findChild<QAction *>("actionComputeOffsetsCorrection")->trigger();
        w.findChild<QAction *>("actionFerdBetaVersionImportantNote")->trigger();
        const QList<QMessageBox *> boxes = w.findChildren<QMessageBox *>();
        QCOMPARE(boxes.size(), 2);
        QStringList seen;
        for (QMessageBox *box : boxes) {
            QVERIFY(box->isVisible());
            // Each note box is non-modal and deletes itself when closed, so it can stay open
            // beside the window.
            QVERIFY(!box->isModal());
            QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
            bool wide = false;
            for (int i = 0; i < box->layout()->count(); ++i) {
                QSpacerItem *spacer = box->layout()->itemAt(i)->spacerItem();
                // A layout spacer 1000 wide is what the check looks for in each box.
                wide = wide || (spacer && spacer->sizeHint().width() == 1000);
            }
            QVERIFY(wide);
            seen << box->windowTitle();
        }
        // Sorted, since the order of children found does not follow the order the notes were
        // opened in.
        seen.sort();
        QCOMPARE(seen, QStringList({"Current offset computation instructions",
                                    "Front end reset denoiser: BETA version important note"}));
        QVERIFY(offsetsInstructionsText().startsWith(
            "This guide provides instructions on how to compensate OPEN-INPUT current offsets."));
        for (const char *heading : {"IMPORTANT NOTES", "CURRENT OFFSET COMPENSATION PROCEDURE", "NOTE"})
            QVERIFY(offsetsInstructionsText().contains(heading));
        // The note's text has exactly 19 line breaks.
        QCOMPARE(denoiserNoteText().count('\n'), 19);
    }
};

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
