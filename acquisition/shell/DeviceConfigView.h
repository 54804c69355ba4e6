#pragma once

#include "acquisition/shell/DeviceConfigModel.h"

#include <QByteArray>
#include <QDockWidget>
#include <QMetaType>
#include <functional>

class Device;
class QTimer;

namespace Ui {
class DeviceConfigView;
}

// What a recording button asks the main window for.
enum DcvSaveOptions_t : int32_t {
    DcvSetupAndSave = 0, // set up the recording in the save dialog, then record
    DcvQuickSave = 1     // record with the stored settings, or stop the running recording
};
Q_DECLARE_METATYPE(DcvSaveOptions_t)

// The "Controls" dock: the detected amplifiers, connect and disconnect, the two
// recording buttons, the elapsed recording time, the bit rate, the recording
// folder and the channels still needing compensation. It renders its model's
// state and turns the user's actions into model calls or main-window signals.
class DeviceConfigView : public QDockWidget
{
    Q_OBJECT

public:
    // Takes ownership of the model.
    explicit DeviceConfigView(DeviceConfigModel *model, QWidget *parent = nullptr);
    ~DeviceConfigView() override;

    DeviceConfigModel *getModel() const { return model; }
    // Registers no shortcut: the dock's commands have none.
    void addShortKeys() {}

    // "hh:mm:ss" of a count of seconds, hours not wrapped at 24.
    static QString elapsedText(qint64 seconds);
    // The wall clock in whole seconds since the epoch (replaced by tests).
    void setClock(std::function<qint64()> secondsNow) { clock = std::move(secondsNow); }
    bool isConnectForbidden() const { return connectForbidden; }
    bool hasElapsedTimer() const { return elapsedTimer != nullptr; }

signals:
    void openCloseDeviceConnection(Device *device);
    void saveRequest(DcvSaveOptions_t option);
    void enableLoadConfigBtn(bool enable);

public slots:
    virtual void onModelUpdate();
    virtual void onDeviceDetected();
    void onDeviceRemoved();
    void on_connectBtn_clicked();
    void onSetupAndSaveClicked();
    void onQuickSaveClicked();
    void setEstimateBitRate(QString text);
    void onDriverInstalling();
    void onEnableConnectBtn(bool flag);
    void onCompensationChecked(int chIdx);
    void onCompensationResetChecked();
    void onSavePathUpdated(QString savePath);
    void onLoadConfig();
    void updateTimer();

private:
    void refreshList();
    void setCompensationText();
    void destroyElapsedTimer();
    void setRecordingIcons(bool recording);

    Ui::DeviceConfigView *ui;
    DeviceConfigModel *model;
    QTimer *elapsedTimer = nullptr;
    qint64 startSecond = 0; // 64 bits: a 32-bit count of seconds ends in 2038
    QString elapsed;
    QByteArray compensation; // per current channel: 0 still needed, 1 done
    int channelCount = 0;
    bool connectForbidden = false;
    int renderedState = -1;
    std::function<qint64()> clock;
};
