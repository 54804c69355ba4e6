// The main window's connect and disconnect: every object built around a
// connected device, how they are wired, and how they go again.
#include "acquisition/shell/MainWindow.h"

#include "acquisition/analyses/AnalysisTab.h"
#include "acquisition/analyses/MembraneRuptureMonitorView.h"
#include "acquisition/analyses/StatisticsView.h"
#include "acquisition/analyses/VoltageAutomaticControllerView.h"
#include "acquisition/config/Config.h"
#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/controls/widgets/ShortKeys.h"
#include "acquisition/device/Device.h"
#include "acquisition/device/DeviceDetector.h"
#include "acquisition/device/TemperatureWidget.h"
#include "acquisition/device/TemperatureWidgetController.h"
#include "acquisition/device/simulator/SimulatedTemperatureController.h"
#include "acquisition/display/BitRateCalculator.h"
#include "acquisition/display/PlotTab.h"
#include "acquisition/display/RealTimePlotModel.h"
#include "acquisition/recording/LabBook.h"
#include "acquisition/recording/LabBookView.h"
#include "acquisition/recording/SaveDialog.h"
#include "acquisition/shell/ActMoment.h"
#include "acquisition/shell/AfterStop.h"
#include "acquisition/shell/ConnectionRules.h"
#include "acquisition/shell/CorvidaImageWidget.h"
#include "acquisition/shell/DeviceConfigModel.h"
#include "acquisition/shell/LinkLossDialog.h"
#include "common/pipeline/PipelineSync.h"
#include "common/writers/DataWriter.h"
#include "common/writers/RecordingFolder.h"
#include "ui_MainWindow.h"

#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QShortcut>
#include <QThread>

void MainWindow::onDeviceConnected(DeviceManager *manager)
{
    // An earlier connection is handed to onDisconnectDevice before anything new is built, so the
    // old objects and links are not left next to the new ones.
    if (connection)
        onDisconnectDevice();
    // Device detection pauses while a device is connected. onDisconnectDevice starts it again
    // unless the window is closing.
    detector->stopDetecting();
    // dockList names only this connection's docks. It is emptied here and refilled by the build
    // steps below.
    dockList.clear();
    Device *device = model->getSelectedDevice();
    Config *config = device ? device->getConfig() : nullptr;
    // Without a manager, a selected device and its configuration, the method returns before a
    // DeviceConnection exists, so every slot that checks connection does nothing.
    if (!manager || !device || !config) {
        qCritical().noquote() << "Connected device without a configuration";
        return;
    }

    connection = std::make_unique<DeviceConnection>();
    DeviceConnection *c = connection.get();
    // connectionCount only grows, so each connection gets its own serial. Deferred calls capture
    // it: a call holding serial 3 does nothing once connection 4 has replaced 3.
    c->serial = ++connectionCount;
    c->manager = manager;
    c->device = device;
    c->config = config;

    // The denoiser menu is enabled only here. storeDenoiser later uses that enabled state to
    // decide whether there is a choice to save.
    if (config->frontEndResetDenoiser)
        setUpDenoiser(c);
    // Runs before buildSettings, which connects to the loss dialog's countdown timer and so needs
    // the dialog to exist.
    buildLinkHandling(c);

    // offsetsApplyFlag reads config->offsets, so the table must be loaded first. The menu check
    // and the device then start from the flag stored in the file.
    loadCurrentOffsets(device->getSerial(), config);
    ui->actionEnableOffsetsCorrection->setEnabled(true);
    const bool apply = utils::offsetsApplyFlag(config->offsets);
    ui->actionApplyOffsetsCorrection->setChecked(apply);
    device->onApplyOffsetsCorrection(apply);

    {
        // Only for the stored recording folder and name.
        SaveDialog dialog(this);
        // The dialog is built only to read its stored folder and name. The two strings are joined
        // as they are, and the dialog is destroyed at the end of the block.
        emit updateSavePath(dialog.getDirPath() + dialog.getFileName());
    }

    // The build order is needed. buildDisplay makes the meter and plot model used by
    // buildSettings. buildAnalyses uses the settings dock's trial manager and the plot tab.
    // buildLabBook uses the analysis tab, statistics view, monitor view and temperature
    // controller.
    buildDisplay(c);
    keep(c, config, &Config::configChanged, this, &MainWindow::onConfigChange);
    buildSettings(c);
    buildAnalyses(c);
    // A single emission gives the current range to every receiver connected so far: plot model,
    // automatic controller, monitor and analysis tab. MainWindow::onRangeChange is connected only
    // later, so the device instead gets its range from the calls at the end.
    emit config->onRangeChanged(config->getRange());
    // Without temperature control, temperatureController stays unset. buildLabBook and
    // tearDownTemperature both test it before use.
    if (config->hasTemperatureControl)
        buildTemperature(c);
    c->analysisTab->setMinimumWidth(100);
    buildLabBook(c);

    // Each dock gets its object name before restoreUISettings. Qt's saved window state matches
    // docks by object name.
    addDockWidget(Qt::RightDockWidgetArea, c->analysisTab);
    c->analysisTab->setObjectName("analysisTab");
    dockList << c->analysisTab;
    addDockWidget(Qt::TopDockWidgetArea, c->statisticsDock);
    c->statisticsDock->setObjectName("stDocWidget");
    dockList << c->statisticsDock;

    c->plotTab->addShortKeys();
    view->addShortKeys();
    // Ctrl+G starts or stops a recording without the setup step. onSaveRequest shows the save
    // dialog only for DcvSetupAndSave.
    QShortcut *quickSave = ShortKeys::getInstance().addShortKey(QKeySequence("Ctrl+G"));
    // A held key repeats its press: only the first one is an act.
    quickSave->setAutoRepeat(false);
    connect(quickSave, &QShortcut::activated, this, [this] {
        // The act is the key being handled.
        const ActMoment::Input key;
        onSaveRequest(DcvQuickSave);
    });

    // Connected after the initial range emission above, so that emission reaches the device only
    // through the explicit calls at the end.
    keep(c, config, &Config::onRangeChanged, this, &MainWindow::onRangeChange);
    keep(c, config, &Config::onModeChanged, this, &MainWindow::onModeChange);

    centralWidget()->setMinimumWidth(400);
    c->settingsDock->setMaximumWidth(600);

    // Runs after every dock and view action exists, so the restored settings can find all of them.
    addViewActions();
    restoreUISettings();

    // The trigger and the hiding of switched-off channels go straight from the settings dock to
    // the plot, without passing through the window.
    connect(c->settingsDock, &ConfigDialog::setTrigger, c->plotTab, &PlotTab::onSetTrigger);
    connect(c->settingsDock, &ConfigDialog::hideOffedChannels, c->plotTab, &PlotTab::hideOffedChannels);

    // The meter has to exist at this point; buildDisplay created it.
    c->meter->updateRateRequest();

    // Last: the first configuration write follows everything above.
    device->onRangeChanged();
    device->onModeChanged();
    device->onConfigChanged();
}

// The loss dialog is created here. onConnectionLost returns early when it is missing.
void MainWindow::buildLinkHandling(DeviceConnection *c)
{
    c->lossDialog = new LinkLossDialog();
    keep(c, c->device, &Device::connectionLost, this, &MainWindow::onConnectionLost);
    // Queued, so onConnectionRestablished runs from the window's event loop and not inside the
    // device's emitting call.
    keep(c, c->device, &Device::connectionRestablished, this, &MainWindow::onConnectionRestablished,
         Qt::QueuedConnection);
    // Forwards the window's applyOffsetsCorrection signal, which onApplyOffsetsCorrection and
    // onResetOffsetsCorrection emit, to the device.
    keep(c, this, &MainWindow::applyOffsetsCorrection, c->device, &Device::onApplyOffsetsCorrection);
}

void MainWindow::buildDisplay(DeviceConnection *c)
{
    Config *config = c->config;
    const QVector<double> rates = QVector<double>::fromList(config->samplingRates);

    // The meter is sized from the active protocol's bytes per channel and the channel count, and
    // sampling-rate changes go out from it. A rate change reaches the model, the device and the
    // plot model.
    c->meter = new BitRateCalculator(500, rates, config->getActiveProtocol().channelBytes, config->getChannelsCount());
    connect(c->meter, &BitRateCalculator::bitRateEstimation, view, &DeviceConfigView::setEstimateBitRate);
    connect(c->meter, &BitRateCalculator::rateChanged, model, &DeviceConfigModel::onSamplingRateChanged);
    connect(c->meter, &BitRateCalculator::rateChanged, c->device, &Device::onSamplingRateChanged);
    // Gives the model a starting rate before any rateChanged has been emitted.
    model->onSamplingRateChanged(1000, c->meter->getCurrentFrequency());
    c->meter->start();
    // Each object is started before it is added as a consumer of the manager's data.
    c->manager->addConsumer(c->meter);

    // The plot model has one channel for each displayed current channel.
    c->plotModel = new RealTimePlotModel(unsigned(utils::displayedCurrentChannels(*config)), rates);
    // Queued, so the plot model handles rate changes through the event loop.
    connect(c->meter, &BitRateCalculator::rateChanged, c->plotModel, &RealTimePlotModel::onSamplingRateChanged,
            Qt::QueuedConnection);
    c->plotModel->start();
    c->manager->addConsumer(c->plotModel);
}

void MainWindow::buildSettings(DeviceConnection *c)
{
    c->settingsModel = new ConfigDialogModel(c->config);
    c->settingsDock = new ConfigDialog(c->settingsModel);
    ConfigDialog *dock = c->settingsDock;
    connect(dock, &ConfigDialog::samplingRateChanged, c->meter, &BitRateCalculator::onSamplingRateChanged);
    connect(dock, &ConfigDialog::oversamplingChanged, c->meter, &BitRateCalculator::onOversamplingRatioChanged);
    connect(dock, &ConfigDialog::compensationChecked, view, &DeviceConfigView::onCompensationChecked);
    connect(dock, &ConfigDialog::compensationResetChecked, view, &DeviceConfigView::onCompensationResetChecked);
    // configure runs after the meter and view connections are made, so any signal it emits while
    // configuring reaches them.
    dock->configure();
    connect(this, &MainWindow::resetCycle, dock, &ConfigDialog::onResetCycle);
    // Every countdown tick calls onCountdownTick, which only acts once the countdown is over.
    connect(c->lossDialog->countdownTimer(), &QTimer::timeout, this, &MainWindow::onCountdownTick);

    c->plotTab = new PlotTab(c->plotModel, c->config->getGuiConfig(), c->plotModel->getCutFrequencies());
    c->plotTab->setObjectName("plotTab");
    // The window's plotTab member mirrors the connection's copy. onDisconnectDevice sets it back
    // to null.
    plotTab = c->plotTab;
    // The previous central widget, such as the placeholder image set after a disconnect, is
    // deleted so it does not leak.
    delete takeCentralWidget();
    setCentralWidget(c->plotTab);
    c->plotTab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // All four delegate signals go to the same dock slot.
    connect(c->plotTab, &PlotTab::chSelDelegate, dock, &ConfigDialog::onButtonDelegateRequest);
    connect(c->plotTab, &PlotTab::chCmpDelegate, dock, &ConfigDialog::onButtonDelegateRequest);
    connect(c->plotTab, &PlotTab::zapDelegate, dock, &ConfigDialog::onButtonDelegateRequest);
    connect(c->plotTab, &PlotTab::chOnDelegate, dock, &ConfigDialog::onButtonDelegateRequest);
    connect(dock, &ConfigDialog::zapRequest, c->plotTab, &PlotTab::zapRequest);
    keep(c, c->config, &Config::onRangeChanged, c->plotModel, &RealTimePlotModel::onCurrentRangeChanged);
    connect(c->plotTab, &PlotTab::cutFrequencyChanged, c->plotModel, &RealTimePlotModel::onCutFrequencyChanged);

    addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->setObjectName("configDialog");
    dockList << dock;
}

// The dock starts hidden and floating. Its toggle action in the automatic controls menu is the way
// it is shown. Its minimum height follows the view's size hint.
QDockWidget *MainWindow::floatingDock(QWidget *view, const QString &name, const QString &title)
{
    auto *dock = new QDockWidget(this);
    dock->setObjectName(name);
    dock->hide();
    dock->setWindowTitle(title);
    dock->setWidget(view);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->setFloating(true);
    ui->menuAutomaticControls->addAction(dock->toggleViewAction());
    view->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    view->setMinimumHeight(view->sizeHint().height());
    return dock;
}

void MainWindow::buildAnalyses(DeviceConnection *c)
{
    // The automatic controller and the analysis tab share the settings dock's trial manager.
    TrialManager *trials = c->settingsDock->getTrialManager();
    auto *automatic = new VoltageAutomaticControllerView(c->manager, c->device, trials);
    connect(c->meter, &BitRateCalculator::rateChanged, automatic, &VoltageAutomaticControllerView::onSamplingRateChanged);
    keep(c, c->config, &Config::onRangeChanged, automatic, &VoltageAutomaticControllerView::setRange);
    c->automaticControllerView = automatic;
    c->automaticControllerDock = floatingDock(automatic, "voltageAutomaticControllerDock", "If this then that");
    deletionList << c->automaticControllerView << c->automaticControllerDock;

    // The membrane monitor is built only with at least two displayed current channels. Otherwise
    // membraneMonitorView stays unset, and buildLabBook checks it.
    if (utils::displayedCurrentChannels(*c->config) >= 2) {
        auto *monitor = new MembraneRuptureMonitorView(c->manager, c->device, c->plotTab);
        monitor->setObjectName("meambraneMonitorView");
        connect(c->meter, &BitRateCalculator::rateChanged, monitor, &MembraneRuptureMonitorView::onSamplingRateChanged);
        keep(c, c->config, &Config::onRangeChanged, monitor, &MembraneRuptureMonitorView::setRange);
        c->membraneMonitorView = monitor;
        c->membraneMonitorDock = floatingDock(monitor, "membraneRuptureMonitorDock", "Membrane rupture monitor");
        monitor->setMinimumWidth(monitor->sizeHint().width());
        deletionList << c->membraneMonitorView << c->membraneMonitorDock;
    }

    AnalysisTab *tab = new AnalysisTab(c->manager, c->device, trials);
    c->analysisTab = tab;
    connect(c->meter, &BitRateCalculator::rateChanged, tab, &AnalysisTab::rateChanged);
    keep(c, c->config, &Config::onRangeChanged, tab, &AnalysisTab::onRangeChanged);
    connect(this, &MainWindow::enableOffsetCorrection, tab, &AnalysisTab::enableOffsetCorrection);
    connect(tab, &AnalysisTab::applyOffsetsCorrection, this, &MainWindow::onAnalysisTabOffsetCorrectionRequest);
    connect(c->plotTab, &PlotTab::currentYAxisChanged, tab, &AnalysisTab::currentYAxisChanged);
    connect(c->plotTab, &PlotTab::chOff, tab, &AnalysisTab::chOff);
    keep(c, this, &MainWindow::disableForSaving, c->plotTab, &PlotTab::onDisableForSaving);
    // The tab may offer offset correction only while the enable action is checked and the file's
    // flag is off. For example, checked with a stored flag of 1 gives false.
    emit enableOffsetCorrection(ui->actionEnableOffsetsCorrection->isChecked()
                                && !utils::offsetsApplyFlag(c->config->offsets));
    connect(tab, &AnalysisTab::rcEstimationStop, this, &MainWindow::onRcEstimationStop);
    connect(tab, &AnalysisTab::rcEstimationStart, this, &MainWindow::onRcEstimationStart);

    // Only the dock goes into deletionList. onDisconnectDevice deletes the statistics view
    // directly, before that list is run.
    c->statisticsDock = new QDockWidget();
    c->statisticsView = new StatisticsView(c->manager, c->device);
    deletionList << c->statisticsDock;
    connect(c->meter, &BitRateCalculator::rateChanged, c->statisticsView, &StatisticsView::onSamplingRateChanged,
            Qt::QueuedConnection);
    c->statisticsDock->setWindowTitle("Statistics");
    c->statisticsDock->setWidget(c->statisticsView);
}

void MainWindow::buildTemperature(DeviceConnection *c)
{
    c->temperatureStandIn = SimulatedTemperatureController::standInWhenAbsent().release();
    c->temperatureWidget = new TemperatureWidget();
    deletionList << c->temperatureWidget;
    addDockWidget(Qt::TopDockWidgetArea, c->temperatureWidget);
    c->temperatureWidget->setObjectName("tWidget");
    dockList << c->temperatureWidget;

    // The controller lives on its own thread from this point, so the window reaches it only
    // through signals.
    c->temperatureController = new TemperatureWidgetController(c->temperatureWidget, 4);
    c->temperatureController->setTemperatureLimits(c->config->temperatureMin, c->config->temperatureMax);
    c->temperatureThread = new QThread(this);
    c->temperatureController->moveToThread(c->temperatureThread);
    pipelinesync::startThread(c->temperatureThread);
    connect(this, &MainWindow::startDetectingTCtrl, c->temperatureController,
            &TemperatureWidgetController::onStartDetecting);
    // Blocking queued: emitting disconnectTCtrl waits until the slot has run on the temperature
    // thread. It must therefore not be emitted from that thread.
    connect(this, &MainWindow::disconnectTCtrl, c->temperatureController, &TemperatureWidgetController::onDisconnect,
            Qt::BlockingQueuedConnection);
    // Emitted after the connection above exists, so the controller receives it.
    emit startDetectingTCtrl();
}

void MainWindow::buildLabBook(DeviceConnection *c)
{
    // The lab book folder is created first, in case it does not exist yet.
    QDir().mkpath(QDir::homePath() + "/TWK/Labbook/");
    const QString path = utils::sessionLabBookPath(QDir::homePath(), QDateTime::currentDateTime());
    c->labBook = new LabBook(path);
    // The name it took: another program connecting in the same second has the wanted one.
    qInfo() << "Labbook path:" << c->labBook->sessionPath();
    c->labBookDock = new QDockWidget();
    c->labBookView = new LabBookView();
    // The view is not listed. setWidget makes it a child of the dock, so it goes when the dock is
    // deleted.
    deletionList << c->labBookDock << c->labBook;
    c->labBookDock->setWindowTitle("Labbook");
    c->labBookDock->setWidget(c->labBookView);
    addDockWidget(Qt::LeftDockWidgetArea, c->labBookDock);
    c->labBookDock->setObjectName("labBookDock");
    dockList << c->labBookDock;

    LabBook *book = c->labBook;
    keep(c, this, &MainWindow::labBookEvent, book, &LabBook::onReceiveEvent);
    connect(c->labBookView, &LabBookView::labBookEvent, book, &LabBook::onReceiveEvent);
    connect(c->plotTab, &PlotTab::labBookEvent, book, &LabBook::onReceiveEvent);
    connect(c->statisticsView, &StatisticsView::labBookAverages, c->labBookView, &LabBookView::onReceiveAverages);
    connect(book, &LabBook::onEventRecorded, c->labBookView, &LabBookView::onNewEvent);
    connect(book, &LabBook::onLabbookStarted, c->labBookView, &LabBookView::resetLastLabs);
    connect(c->analysisTab, &AnalysisTab::labBookEvent, book, &LabBook::onReceiveEvent);
    if (c->membraneMonitorView)
        connect(static_cast<MembraneRuptureMonitorView *>(c->membraneMonitorView), &MembraneRuptureMonitorView::labBookEvent,
                book, &LabBook::onReceiveEvent);
    connect(this, &MainWindow::labBookActiveChanged, c->analysisTab, &AnalysisTab::labbookActiveChange);
    // Emitted only after the analysis tab's slot is connected on the line above.
    emit labBookActiveChanged(true);
    if (c->temperatureController)
        connect(c->temperatureController, &TemperatureWidgetController::readTemperature, book,
                &LabBook::receiveTemperature);
}

void MainWindow::onDisconnectDevice()
{
    // A manager that ended by itself during a stop: the teardown would take
    // the recording's objects from under the stop.
    const quint64 serial = connection ? connection->serial : 0;
    // If a stop is under way, the teardown is deferred. The deferred call runs only if the
    // connection with the captured serial is still current, so a later connection is never torn
    // down by it.
    if (AfterStop::instance().deferWhileStopping(this, [this, serial] {
            if (connection && connection->serial == serial)
                onDisconnectDevice();
        }))
        return;
    // connection is null for the whole teardown, so slots that check it do nothing. The objects
    // stay reachable through gone until the method returns.
    std::unique_ptr<DeviceConnection> gone = std::move(connection);
    if (gone) {
        DeviceConnection *c = gone.get();
        // Nothing the connection wired to lasting objects reaches it any more.
        for (const QMetaObject::Connection &link : qAsConst(c->outliving))
            QObject::disconnect(link);
        c->outliving.clear();

        saveUISettings();
        qInfo().noquote() << "Disconnecting device";
        ui->actionEnableOffsetsCorrection->setEnabled(false);
        // Saves the denoiser choice and disables its menu, while the rest of the connection is
        // still in place.
        storeDenoiser();
        removeViewActions();
        // The temperature thread is stopped before any object is deleted.
        tearDownTemperature(c);
        deleteLossDialog(c);
        // The dock is deleted before the model it was built on.
        delete c->settingsDock;
        delete c->settingsModel;
        delete c->statisticsView;
        delete c->analysisTab;
        emit updateSavePath(QString());

        // A recording the model did not stop (the manager stopped by itself)
        // leaves its writer listed: the manager deletes it.
        if (recordingWriter) {
            // The writer is only told to stop here. It is not deleted: the comment above says the
            // manager deletes it.
            recordingWriter->stopSaving();
            c->labBook->stop();
            recordingWriter = nullptr;
        }
        // Deleting the finished writers finishes their files at once.
        deleteFinishedWriters();

        for (QObject *object : qAsConst(deletionList))
            delete object;
        deletionList.clear();

        QWidget *tab = takeCentralWidget();
        // The central widget is the plot tab. plotTab is cleared so no stale pointer is left.
        delete tab;
        plotTab = nullptr;
        dockList.clear();
    }
    // While closing, detection stays off and no placeholder is set.
    if (!closing) {
        detector->startDetecting();
        setCentralWidget(new CorvidaImageWidget());
        ShortKeys::getInstance().clear();
    }
}

// The order is needed: the port is closed on the thread, the thread quits and is joined, and only
// then is the controller deleted from this thread.
void MainWindow::tearDownTemperature(DeviceConnection *c)
{
    if (!c->temperatureController)
        return;
    // Returns once the controller has closed the port on its thread.
    emit disconnectTCtrl();
    c->temperatureThread->quit();
    pipelinesync::joinThread(c->temperatureThread);
    delete c->temperatureController;
    c->temperatureController = nullptr;
    delete c->temperatureThread;
    c->temperatureThread = nullptr;
    delete c->temperatureStandIn;
    c->temperatureStandIn = nullptr;
}

void MainWindow::deleteLossDialog(DeviceConnection *c)
{
    LinkLossDialog *dialog = c->lossDialog;
    // The pointer is cleared first, so onConnectionLost and onCountdownTick find no dialog from
    // this point on.
    c->lossDialog = nullptr;
    if (!dialog)
        return;
    if (c->lossDialogRunning) {
        // Its modal run is further up this call stack: ended without a
        // disconnect request, deleted once the run has returned.
        dialog->countdownTimer()->stop();
        // done(0) ends the modal run with a result other than Accepted, so runLossDialog never
        // disconnects because of it.
        dialog->done(0);
        dialog->deleteLater();
    } else {
        delete dialog;
    }
}

void MainWindow::onConfigChange()
{
    // Every forwarder checks connection first, because the config and the analysis tab can emit
    // while there is no connection.
    if (connection)
        connection->device->onConfigChanged();
}

void MainWindow::onRangeChange(CurrentRange_t)
{
    if (connection)
        connection->device->onRangeChanged();
}

void MainWindow::onModeChange(SRModality_t)
{
    if (connection)
        connection->device->onModeChanged();
}

void MainWindow::onRcEstimationStart()
{
    if (connection)
        connection->settingsDock->onDisableTrialTab(
            "RC estimation is running.\nIt can be stopped from the \"RC Estimation\" tab.");
}

void MainWindow::onRcEstimationStop()
{
    if (connection)
        connection->settingsDock->onEnableTrialTab();
}
