/*
 * Shows the model's link and recording state on the Controls dock and turns the user's actions
 * into model calls or signals for the main window. onModelUpdate() is the single renderer: for
 * each state it sets which buttons are enabled, the labels and the elapsed-time timer. It
 * remembers the state it drew, so a repeated Connected update keeps the compensation marks.
 * Detection and removal rebuild the device list, whose index changes feed the model's selection.
 * Loading a configuration replaces the selected device with a newly built one of the kind the
 * configuration asks for.
 */
#include "acquisition/shell/DeviceConfigView.h"

#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFolder.h"
#include "acquisition/device/AutoCalibratingFtdiDevice.h"
#include "acquisition/device/FtdiDevice.h"
#include "common/widgets/Seam.h"
#include "ui_DeviceConfigView.h"

#include <QDateTime>
#include <QDebug>
#include <QIcon>
#include <QSignalBlocker>
#include <QTimer>

namespace {
const char *const NotSaving = " (Not Saving)";
}

DeviceConfigView::DeviceConfigView(DeviceConfigModel *m, QWidget *parent)
    : QDockWidget(parent), ui(new Ui::DeviceConfigView), model(m),
      clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    // Registered so that saveRequest's argument can also travel through queued connections.
    qRegisterMetaType<DcvSaveOptions_t>("DcvSaveOptions_t");
    ui->setupUi(this);
    // The view deletes the model in its destructor; with no Qt parent, nothing else deletes it.
    model->setParent(nullptr);
    setWindowTitle("Controls");
    ui->driverLabel->hide();
    ui->deviceListComboBox->show();
    ui->deviceIdLbl->show();
    ui->savingTimeLbl->setText(QString());
    ui->compensationLabel->hide();
    ui->savePathLbl->setWordWrap(true);

    connect(model, SIGNAL(onUpdate()), this, SLOT(onModelUpdate()));
    connect(model, SIGNAL(deviceDetected()), this, SLOT(onDeviceDetected()));
    connect(model, SIGNAL(deviceRemoved()), this, SLOT(onDeviceRemoved()));
    connect(ui->setupAndSaveBtn, SIGNAL(clicked()), this, SLOT(onSetupAndSaveClicked()));
    connect(ui->quickSaveBtn, SIGNAL(clicked()), this, SLOT(onQuickSaveClicked()));
    // Every index change of the list reaches the model, including those caused by clear() and
    // addItem() in refreshList().
    connect(ui->deviceListComboBox, SIGNAL(currentIndexChanged(int)), model, SLOT(setSelectedDeviceIndex(int)));
}

DeviceConfigView::~DeviceConfigView()
{
    // The model's signals to this view are cut first, so nothing the model emits while it is being
    // deleted reaches onModelUpdate() or the list slots.
    disconnect(model, nullptr, this, nullptr);
    delete model;
    delete ui;
}

QString DeviceConfigView::elapsedText(qint64 s)
{
    // For example, 3725 s gives "01:02:05" and 90000 s gives "25:00:00".
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

void DeviceConfigView::setRecordingIcons(bool recording)
{
    // The setup button keeps one icon; only the quick-save button switches between record and
    // stop.
    ui->setupAndSaveBtn->setIcon(QIcon(":/imgs/setup_rec.png"));
    ui->quickSaveBtn->setIcon(QIcon(recording ? ":/imgs/stop.png" : ":/imgs/rec.png"));
}

void DeviceConfigView::destroyElapsedTimer()
{
    delete elapsedTimer;
    elapsedTimer = nullptr;
}

void DeviceConfigView::onModelUpdate()
{
    const DeviceConfigModel::State state = model->getState();
    const int selected = model->getSelectedDeviceIndex();
    switch (state) {
    case DeviceConfigModel::Idle:
        if (ui->deviceListComboBox->currentIndex() != selected)
            ui->deviceListComboBox->setCurrentIndex(selected);
        emit enableLoadConfigBtn(selected >= 0);
        // Connect needs a selected device and must not have been forbidden through
        // onEnableConnectBtn(false).
        ui->connectBtn->setEnabled(!connectForbidden && selected >= 0);
        ui->setupAndSaveBtn->setEnabled(false);
        ui->quickSaveBtn->setEnabled(false);
        ui->connectBtn->setText("Connect");
        ui->deviceListComboBox->setEnabled(true);
        ui->savingTimeLbl->setText(QString());
        ui->bitRateValue->setText(QString());
        destroyElapsedTimer();
        break;
    case DeviceConfigModel::Connected: {
        emit enableLoadConfigBtn(false);
        ui->connectBtn->setText("Disconnect");
        ui->connectBtn->setEnabled(true);
        ui->setupAndSaveBtn->setEnabled(true);
        ui->quickSaveBtn->setEnabled(true);
        setRecordingIcons(false);
        ui->deviceListComboBox->setEnabled(false);
        ui->savingTimeLbl->setText("(Not Saving)");
        ui->compensationLabel->show();
        // A repeated rendering of the same connection keeps what was compensated.
        if (renderedState != DeviceConfigModel::Connected) {
            Device *device = model->getSelectedDevice();
            // A negative channel count is clamped to 0; every channel starts as still needing
            // compensation.
            channelCount = device ? qMax(0, device->getCurrentChannelsCount()) : 0;
            compensation = QByteArray(channelCount, 0);
        }
        setCompensationText();
        destroyElapsedTimer();
        break;
    }
    case DeviceConfigModel::Disconnecting:
        emit enableLoadConfigBtn(false);
        ui->connectBtn->setEnabled(false);
        ui->setupAndSaveBtn->setEnabled(false);
        ui->quickSaveBtn->setEnabled(false);
        setRecordingIcons(false);
        ui->deviceListComboBox->setEnabled(false);
        ui->compensationLabel->hide();
        ui->savingTimeLbl->setText(QString());
        ui->bitRateValue->setText(QString());
        // Cleared here so the next Connected state rebuilds the marks for whichever device is
        // connected then.
        compensation.clear();
        channelCount = 0;
        break;
    case DeviceConfigModel::Recording:
        ui->connectBtn->setEnabled(false);
        ui->setupAndSaveBtn->setEnabled(false);
        ui->quickSaveBtn->setIcon(QIcon(":/imgs/stop.png"));
        ui->savingTimeLbl->setText("00:00:00");
        // The timer and its start second are set only when no timer exists, so repeated Recording
        // updates do not restart the count.
        if (!elapsedTimer) {
            elapsedTimer = new QTimer(this);
            elapsedTimer->setInterval(1000);
            elapsedTimer->start();
            startSecond = clock();
            connect(elapsedTimer, SIGNAL(timeout()), this, SLOT(updateTimer()));
        }
        break;
    case DeviceConfigModel::RecordingStopped:
        emit enableLoadConfigBtn(false);
        ui->connectBtn->setText("Disconnect");
        ui->connectBtn->setEnabled(true);
        ui->setupAndSaveBtn->setEnabled(true);
        ui->quickSaveBtn->setEnabled(true);
        ui->quickSaveBtn->setIcon(QIcon(":/imgs/rec.png"));
        ui->deviceListComboBox->setEnabled(false);
        // Appended only once: "00:01:10" becomes "00:01:10 (Not Saving)", and later updates leave
        // it as is.
        if (!ui->savingTimeLbl->text().endsWith(NotSaving))
            ui->savingTimeLbl->setText(ui->savingTimeLbl->text() + NotSaving);
        destroyElapsedTimer();
        break;
    }
    // Read by the next Connected update to tell a new connection from a repeated one.
    renderedState = state;
}

void DeviceConfigView::onDeviceDetected()
{
    refreshList();
    onModelUpdate();
    ui->driverLabel->hide();
    ui->deviceListComboBox->show();
    ui->deviceIdLbl->show();
}

void DeviceConfigView::onDeviceRemoved()
{
    refreshList();
}

void DeviceConfigView::refreshList()
{
    QComboBox *list = ui->deviceListComboBox;
    if (model->getState() == DeviceConfigModel::Idle) {
        // The list's own index changes reach the model: the first entry ends up selected.
        list->clear();
        for (Device *device : model->getDevices())
            list->addItem(device->getName());
        return;
    }
    // A link runs: the list shows the connected device and selects nothing new.
    const QSignalBlocker blocker(list);
    list->clear();
    for (Device *device : model->getDevices())
        list->addItem(device->getName());
    // clear() reset the index while signals were blocked, so the model's selection is shown again
    // without being sent back to it.
    list->setCurrentIndex(model->getSelectedDeviceIndex());
}

void DeviceConfigView::on_connectBtn_clicked()
{
    // Any state other than Idle turns the button into a disconnect.
    if (model->getState() != DeviceConfigModel::Idle) {
        model->disconnectDevice();
        return;
    }
    try {
        model->connectDevice();
    } catch (const DeviceConfigException &) {
        // Already logged by the model; the button is only enabled with a selection.
    }
}

void DeviceConfigView::onSetupAndSaveClicked()
{
    emit saveRequest(DcvSetupAndSave);
}

void DeviceConfigView::onQuickSaveClicked()
{
    emit saveRequest(DcvQuickSave);
}

void DeviceConfigView::setEstimateBitRate(QString text)
{
    ui->bitRateValue->setText("Bit Rate: " + text);
}

void DeviceConfigView::onDriverInstalling()
{
    ui->driverLabel->show();
    ui->deviceListComboBox->hide();
    ui->deviceIdLbl->hide();
}

void DeviceConfigView::onEnableConnectBtn(bool flag)
{
    connectForbidden = !flag;
}

void DeviceConfigView::onCompensationChecked(int chIdx)
{
    // chIdx is 1-based. It is ignored when out of range or when the marks do not match the current
    // channel count, for example after a disconnect cleared them. With 4 channels, chIdx 4 marks
    // byte 3.
    if (chIdx < 1 || chIdx > channelCount || compensation.size() != channelCount)
        return;
    compensation[chIdx - 1] = 1;
    setCompensationText();
}

void DeviceConfigView::onCompensationResetChecked()
{
    compensation.fill(0);
    setCompensationText();
}

void DeviceConfigView::setCompensationText()
{
    QString text = "Compensation needed for channels:";
    bool any = false;
    // Only channels still marked 0 are listed. For example, marks {1,0,0} give "Compensation
    // needed for channels: 2 3"; when all are marked, the label is emptied.
    for (int i = 1; i <= channelCount && i <= compensation.size(); ++i) {
        if (compensation.at(i - 1) == 0) {
            text += QString(" %1").arg(i);
            any = true;
        }
    }
    ui->compensationLabel->setText(any ? text : QString());
}

void DeviceConfigView::onSavePathUpdated(QString savePath)
{
    ui->savePathLbl->setText(savePath.isEmpty() ? QString() : "path: " + savePath);
    ui->savePathLbl->setToolTip(savePath);
}

void DeviceConfigView::updateTimer()
{
    // The time comes from the clock difference rather than from counting ticks, so late or missed
    // ticks cause no drift.
    elapsed = elapsedText(clock() - startSecond);
    ui->savingTimeLbl->setText(elapsed);
}

void DeviceConfigView::onLoadConfig()
{
    qInfo().noquote() << "Selecting new config";
    const QString dir = utils::getConfigDir();
    qInfo() << "Config files directory:" << dir;
    const QString path = Seam::instance().openFileName(this, tr("Open Config File"), dir, tr("Config File(*.ccf2)"));
    // No file chosen leaves everything as it is.
    if (path.isEmpty())
        return;
    model->setConfig(path);
    connectForbidden = false;

    Device *old = model->getSelectedDevice();
    if (!old)
        return;
    // This is the configuration that setConfig() just gave to the selected device.
    Config *config = old->getConfig();
    const bool autoCalibration = config && config->autoCalibration;
    qInfo().noquote() << (autoCalibration ? "C AutoC" : "C NO AutoC");
    qInfo().noquote() << (old->isAutoCalibrating() ? "D AutoC" : "D NO AutoC");

    // The configuration's autoCalibration flag picks the device class; without a configuration, a
    // plain FtdiDevice is built. The name, configuration and EEPROM data carry over.
    Device *fresh = autoCalibration
                        ? static_cast<Device *>(new AutoCalibratingFtdiDevice(old->getName(), config, old->getEEProm()))
                        : static_cast<Device *>(new FtdiDevice(old->getName(), config, old->getEEProm()));
    // The old device stays alive, unlisted, until the model goes.
    model->replaceDevice(model->getSelectedDeviceIndex(), fresh);
    emit openCloseDeviceConnection(fresh);

    connectForbidden = false;
    // Rebuilds the list and redraws, so the new device shows under the current state.
    refreshList();
    onModelUpdate();
}
