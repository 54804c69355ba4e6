#include "acquisition/shell/MainWindow.h"

#include "acquisition/controls/widgets/ShortKeys.h"
#include "acquisition/device/Device.h"
#include "acquisition/device/DeviceDetector.h"
#include "acquisition/recording/LabBook.h"
#include "acquisition/shell/ActMoment.h"
#include "acquisition/shell/AfterStop.h"
#include "acquisition/shell/Console.h"
#include "acquisition/shell/CorvidaImageWidget.h"
#include "acquisition/shell/DeviceConfigModel.h"
#include "acquisition/shell/DeviceDetailsWidget.h"
#include "acquisition/shell/InfoBoxes.h"
#include "acquisition/shell/LayoutMemory.h"
#include "acquisition/shell/StartUp.h"
#include "acquisition/shell/StopStep.h"
#include "acquisition/shell/StopProgress.h"
#include "common/widgets/QuitSignals.h"
#include "common/pipeline/PipelineSync.h"
#include "common/widgets/Seam.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDockWidget>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <optional>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    qRegisterMetaType<Device *>("Device*");

    ui->setupUi(this);
    setWindowTitle(QString(startup::ApplicationName) + " " + startup::VersionText);
    setObjectName(layoutmemory::MainWindowName);

    // From the first act on: its moment may be an input event's.
    ActMoment::watch();
    model = new DeviceConfigModel();
    view = new DeviceConfigView(model, this);
    addDockWidget(Qt::TopDockWidgetArea, view);
    view->setObjectName("configView");
    ui->menuWindow->addAction(view->toggleViewAction());

    ui->statusBar->close();
    setStyleSheet("QSplitter::handle{image: url(:/imgs/splitter handle.png)}");

    connect(model, SIGNAL(deviceConnected(DeviceManager*)), this, SLOT(onDeviceConnected(DeviceManager*)));
    connect(model, SIGNAL(deviceDisconnected()), this, SLOT(onDisconnectDevice()));
    // The dock's recording buttons: the act is the click (or the key) being handled.
    connect(view, &DeviceConfigView::saveRequest, this, [this](DcvSaveOptions_t options) {
        const ActMoment::Input input;
        onSaveRequest(options);
    });
    connect(this, SIGNAL(updateSavePath(QString)), view, SLOT(onSavePathUpdated(QString)));

    detectorThread = new QThread(this);
    pipelinesync::startThread(detectorThread);
    detector = new DeviceDetector(detectorThread);

    connect(detector, SIGNAL(wrongConfigsCsv()), this, SLOT(onWrongConfigsCsv()));
    connect(detector, &DeviceDetector::deviceDetected, this, [this](Device *device) {
        {
            std::lock_guard<std::mutex> lock(inboxMutex);
            inbox << device;
        }
        QMetaObject::invokeMethod(this, &MainWindow::takeDetectedDevices, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    connect(detector, SIGNAL(deviceRemoved(QString)), model, SLOT(removeDevice(QString)));
    connect(detector, SIGNAL(waitForDriver()), view, SLOT(onDriverInstalling()));
    connect(detector, SIGNAL(enableConnectBtn(bool)), view, SLOT(onEnableConnectBtn(bool)));
    connect(view, SIGNAL(openCloseDeviceConnection(Device*)), detector, SLOT(onOpenCloseDeviceConnection(Device*)));
    connect(view, SIGNAL(enableLoadConfigBtn(bool)), ui->actionLoadConfig, SLOT(setEnabled(bool)));
    // The detector waits until the user has seen its message.
    connect(detector, SIGNAL(onErrorMessage(QString)), this, SLOT(onErrorMessage(QString)),
            Qt::BlockingQueuedConnection);

    detector->startDetecting();

    ShortKeys::getInstance().setMainWindow(this);
    QThreadPool::globalInstance()->setMaxThreadCount(100);

    connect(ui->actionDevice_Information, SIGNAL(triggered(bool)), this, SLOT(onDeviceInformationOpened(bool)));
    connect(ui->actionAbout, SIGNAL(triggered(bool)), this, SLOT(onAboutAction(bool)));
    connect(ui->actionShortcuts, SIGNAL(triggered(bool)), this, SLOT(onActionShortcutsTriggered(bool)));
    connect(ui->actionLoadConfig, SIGNAL(triggered()), view, SLOT(onLoadConfig()));
    connect(ui->actionComputeOffsetsCorrection, &QAction::triggered, this, &MainWindow::onComputeOffsetsCorrection);
    connect(ui->actionEnableOffsetsCorrection, &QAction::triggered, this, &MainWindow::onEnableOffsetsCorrection);
    connect(ui->actionApplyOffsetsCorrection, &QAction::triggered, this, &MainWindow::onApplyOffsetsCorrection);
    connect(ui->actionResetOffsetsCorrection, &QAction::triggered, this, &MainWindow::onResetOffsetsCorrection);
    connect(ui->actionFerdBetaVersionImportantNote, &QAction::triggered, this, &MainWindow::onFerdInfoRequest);

    // However a recording ends, its lab book and the controls follow from here.
    connect(model, &DeviceConfigModel::recordingStopping, this, &MainWindow::onRecordingStopping);
    connect(model, &DeviceConfigModel::recordingStop, this, &MainWindow::onRecordingStopped);
    connect(model, &DeviceConfigModel::recordingGap, this, [this](qint64 fileMs, qint64 sinceStartMs, QString text) {
        if (connection)
            connection->labBook->recordGap(fileMs, sinceStartMs, text);
    });
    connect(model, &DeviceConfigModel::entryPlaced, this, [this](quint64 mark, qint64 fileMs) {
        if (connection)
            connection->labBook->place(mark, fileMs);
    });
    // A stop waits for its last packets with the window answering, its
    // progress shown.
    model->setStopWait([this] { waitWhileStopping(); });
}

MainWindow::~MainWindow()
{
    closing = true;
    stopBoxes.programEnds();
    // The window that would show a stop's progress is going.
    model->setStopWait({});
    model->disconnectDevice();
    if (connection)
        onDisconnectDevice();

    // No new error box from here on; one already on its way is dropped, which
    // releases the detector thread waiting for it.
    disconnect(detector, SIGNAL(onErrorMessage(QString)), this, SLOT(onErrorMessage(QString)));
    detector->prepareExit();
    detectorThread->quit();
    while (!detectorThread->wait(50))
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    pipelinesync::joinThread(detectorThread);
    delete detector;
    detector = nullptr;
    qDeleteAll(inbox);
    inbox.clear();
    deleteFinishedWriters();
    if (ShortKeys::getInstance().getMainWindow() == this) {
        // A close keeps the last device's shortcuts; they go before the window.
        ShortKeys::getInstance().clear();
        ShortKeys::getInstance().setMainWindow(nullptr);
    }
    delete ui;
}

void MainWindow::setConsole(Console *c)
{
    console = c;
    auto *shortcut = new QShortcut(QKeySequence("Ctrl+Alt+C"), this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (console) {
            console->show();
            console->raise();
        }
    });
}

void MainWindow::setCrashMessage(QString path)
{
    delete crashBox;
    crashBox = new QMessageBox();
    crashBox->setAttribute(Qt::WA_DeleteOnClose);
    crashBox->setModal(true);
    crashBox->setStandardButtons(QMessageBox::Ok);
    crashBox->setDefaultButton(QMessageBox::Ok);
    crashBox->setWindowTitle("A critical error has been detected during the previous session of TWK3");
    crashBox->setText(QString("Please report the following error message to ") + startup::SupportAddress + ":");
    crashBox->setInformativeText(QString("We detected an unexpected crash during the previous session. "
                                         "Please send us an email to ")
                                 + startup::SupportAddress + " attaching the following log file:\n" + path);
    crashBoxPending = true;
    // Shown at the first resize; where the window was laid out already and no
    // resize follows (no window manager), as soon as the event loop runs.
    QTimer::singleShot(0, this, [this] { showCrashBoxIfPending(); });
}

void MainWindow::showCrashBoxIfPending()
{
    if (!crashBoxPending)
        return;
    // Cleared first: the box's own event loop may resize the window again.
    crashBoxPending = false;
    if (crashBox)
        Seam::instance().execDialog(crashBox);
    delete crashBox;
}

void MainWindow::showEvent(QShowEvent *event)
{
    // Shown maximised: where no window manager maximises it (a bare X
    // display), the window would keep the form's size, too small for a
    // connected amplifier's controls. It takes the screen's free area itself,
    // at its first show only.
    if (!shownBefore && isMaximized()) {
        if (QScreen *s = screen())
            setGeometry(s->availableGeometry());
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    // Once the window stands: the run log alone is not where a user looks
    // for why the device list lacks amplifiers.
    if (!shownBefore)
        QTimer::singleShot(0, this, [this] {
            const QString refusal = startup::amplifiersRefusal();
            if (!refusal.isEmpty())
                Seam::instance().message(this, QMessageBox::Warning, "Simulated amplifiers not plugged",
                                         "The description of the simulated amplifiers was refused:\n" + refusal);
        });
    shownBefore = true;
    QMainWindow::showEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    showCrashBoxIfPending();
    QMainWindow::resizeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The stop under way finishes first (it is lower on this thread's
    // stack), and what it and the user asked meanwhile; the close follows.
    // A signal's close keeps its moment for the stop it causes.
    const qint64 caughtMs = ActMoment::caughtNotTaken();
    if (AfterStop::instance().deferCloseWhileStopping(this, [this, caughtMs] {
            const ActMoment::Caught caught(caughtMs);
            QuitSignals::endAsClosed(*this);
        })) {
        event->ignore();
        return;
    }
    closing = true;
    stopBoxes.programEnds();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    endLink();
    // A manager that ended by itself during that stop left the teardown for later.
    if (connection)
        onDisconnectDevice();
    // Finished files now: the program may end before any timer runs again.
    deleteFinishedWriters();
    auto *empty = new QWidget();
    empty->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCentralWidget(empty);
    if (console)
        console->close();
    event->accept();
}

void MainWindow::endLink()
{
    if (linkLeft)
        return;
    bool stopped = true;
    {
        // Made once the recording's stop, which has steps of its own, is
        // over, and gone before the teardown: what would tear down or open a
        // loop meanwhile waits, as in a stop.
        std::optional<AfterStop::Stopping> waiting;
        std::unique_ptr<StopStep> step;
        stopped = model->stopDeviceWithin(LinkEndMs, [&] {
            if (!step) {
                waiting.emplace();
                step = std::make_unique<StopStep>();
            }
            step->step();
        });
    }
    if (stopped) {
        model->disconnectDevice();
        return;
    }
    linkLeft = true;
    qWarning().noquote() << "The device's read did not return within" << LinkEndMs / 1000
                         << "s: the program ends without closing its link";
}

void MainWindow::takeDetectedDevices()
{
    QList<Device *> arrived;
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        arrived.swap(inbox);
    }
    for (Device *device : qAsConst(arrived))
        onDeviceDetected(device);
}

void MainWindow::onDeviceDetected(Device *device)
{
    qInfo() << "Device detected:" << device->getName();
    model->addDevice(device);
}

void MainWindow::onErrorMessage(QString text)
{
    qCritical() << text;
}

void MainWindow::onWrongConfigsCsv()
{
    qCritical().noquote() << "configs.csv file is missing, old or corrupted. Please ask for a valid file";
    // Queued: a quit asked before the event loop runs would be lost.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                              Qt::QueuedConnection);
}

void MainWindow::onDeviceInformationOpened(bool)
{
    Device *device = model->getSelectedDevice();
    if (!device)
        return;
    DeviceDetailsWidget details(device, model->configPath());
    Seam::instance().execDialog(&details);
}

void MainWindow::onAboutAction(bool)
{
    AcquisitionAbout about(this);
    Seam::instance().execDialog(&about);
}

void MainWindow::onActionShortcutsTriggered(bool)
{
    showShortcutsBox(this);
}

void MainWindow::addViewActions()
{
    for (QDockWidget *dock : dockList)
        ui->menuWindow->addAction(dock->toggleViewAction());
}

void MainWindow::removeViewActions()
{
    for (QDockWidget *dock : dockList)
        ui->menuWindow->removeAction(dock->toggleViewAction());
}

void MainWindow::saveUISettings()
{
    QSettings settings;
    if (plotTab)
        layoutmemory::saveGeometry(settings, plotTab);
    for (QDockWidget *dock : dockList)
        layoutmemory::saveGeometry(settings, dock);
    settings.setValue(layoutmemory::stateKey(objectName()), saveState(layoutmemory::StateVersion));
}

void MainWindow::restoreUISettings()
{
    // Bound to the connection: a teardown within the 10 ms leaves nothing to restore.
    QObject *context = connection ? connection->scope.get() : static_cast<QObject *>(this);
    QTimer::singleShot(10, context, [this] {
        QSettings settings;
        for (QDockWidget *dock : dockList)
            layoutmemory::restoreGeometry(settings, dock);
        if (plotTab)
            layoutmemory::restoreGeometry(settings, plotTab);
        layoutmemory::restoreState(settings, this, layoutmemory::StateVersion);
    });
}
