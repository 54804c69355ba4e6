#pragma once

#include "acquisition/config/Config.h"
#include "acquisition/shell/DeviceConfigView.h"
#include "acquisition/shell/DeviceConnection.h"
#include "acquisition/shell/StopBoxes.h"
#include "common/pipeline/ProducerConsumerManager.h"

#include <QList>
#include <QMainWindow>
#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

class Console;
class DataWriter;
class StopStep;
class StopProgress;
class Device;
class DeviceConfigModel;
class DeviceDetector;
class LabBookEvent;
class QDockWidget;
class QMessageBox;
class QThread;
class QTimer;

namespace Ui {
class MainWindow;
}

// The acquisition program's main window. For the whole run it owns the device
// list model and its dock and the device detector with its thread; it shows
// the detector's notifications, the small dialogs of the "?" menu, the crash
// box of a previous run, and remembers the window layout. While a device is
// connected it owns every object built around it (see DeviceConnection), the
// recording writers it made and the offsets-correction and denoiser commands.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    // Closes a link still open, then stops the detector for good before its
    // thread is joined, so the end never waits on an error box.
    ~MainWindow() override;

    void setConsole(Console *console);
    void setCrashMessage(QString path);

    DeviceConfigModel *getModel() const { return model; }
    DeviceConfigView *getDeviceView() const { return view; }
    DeviceDetector *getDetector() const { return detector; }
    bool isClosing() const { return closing; }
    // The present connection, or null.
    const DeviceConnection *getConnection() const { return connection.get(); }
    QList<QDockWidget *> getDockList() const { return dockList; }
    QList<QObject *> getDeletionList() const { return deletionList; }
    // The writer of the running recording, or null.
    DataWriter *getRecordingWriter() const { return recordingWriter; }
    // Writers whose recording ended and that are not deleted yet.
    int finishedWritersCount() const { return finishedWriters.size(); }
    // How long a stop goes on before its progress shows (until then the
    // user's input waits), and how often its figure is renewed.
    static constexpr int StopProgressDelayMs = 300;
    // How long nothing is written before the progress says the disk does
    // not answer and offers to end the program without the rest.
    static constexpr int StopStalledMs = 10000;
    // How long the program's end waits, the window answering, for the
    // device's read pass to return (a read held up in the driver, a starved
    // thread) before it ends without closing the link.
    static constexpr int LinkEndMs = 2000;
    // The close left the link open so (the process must not wait for it).
    bool leftTheLink() const { return linkLeft; }
    // The progress of the stop under way, once shown.
    StopProgress *getStopProgress() const { return stopProgress; }

    // Fills the configuration's offsets path and table from the device's file.
    void loadCurrentOffsets(QString deviceId, Config *config);

    void addViewActions();
    void removeViewActions();
    void saveUISettings();
    void restoreUISettings();

signals:
    void labBookActiveChanged(bool active);
    void applyOffsetsCorrection(bool apply);
    void enableOffsetCorrection(bool enable);
    void updateSavePath(QString path);
    void startDetectingTCtrl();
    void disconnectTCtrl();
    void disableForSaving(bool disable);
    void resetCycle();
    void labBookEvent(LabBookEvent *event);

public slots:
    void onDeviceDetected(Device *device);
    void onErrorMessage(QString text);
    void onWrongConfigsCsv();
    void onDeviceConnected(DeviceManager *manager);
    void onDisconnectDevice();
    void onSaveRequest(DcvSaveOptions_t option = DcvQuickSave);
    void onDeviceInformationOpened(bool checked = false);
    void onAboutAction(bool checked = false);
    void onActionShortcutsTriggered(bool checked = false);

    void onConfigChange();
    void onRangeChange(CurrentRange_t range);
    void onModeChange(SRModality_t mode);
    void onRcEstimationStart();
    void onRcEstimationStop();

    void onComputeOffsetsCorrection(bool checked = false);
    void onEnableOffsetsCorrection(bool on);
    void onApplyOffsetsCorrection(bool flag);
    void onResetOffsetsCorrection(bool checked = false);
    void onAnalysisTabOffsetCorrectionRequest(bool apply);
    void onFerdInfoRequest(bool checked = false);

protected:
    // The writer of a new recording, owned by the caller: DataWriterFactory's
    // for the file type. Tests give one whose pace they steer.
    virtual DataWriter *makeWriter(int fileType, Config *config, double samplingRate, QVector<bool> switchedOff);
    // StopStalledMs; tests take less.
    virtual int stopStalledMs() const { return StopStalledMs; }
    // The user chose to end while a stop's disk does not answer: said in the
    // run log, then the program ends at once, as a kill does (the writer is
    // stuck in its write: nothing can wait for it).
    virtual void endWithoutTheRest(const QString &folder, quint64 instantsLeft);

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showCrashBoxIfPending();
    // Hands the devices the detector announced to onDeviceDetected, on the GUI thread.
    void takeDetectedDevices();

    // Connect and teardown steps.
    void buildLinkHandling(DeviceConnection *c);
    void buildDisplay(DeviceConnection *c);
    void buildSettings(DeviceConnection *c);
    void buildAnalyses(DeviceConnection *c);
    // A hidden floating dock on the right for an automatic control, with its
    // show/hide action in "Automatic controls".
    QDockWidget *floatingDock(QWidget *view, const QString &name, const QString &title);
    void buildTemperature(DeviceConnection *c);
    void buildLabBook(DeviceConnection *c);
    void tearDownTemperature(DeviceConnection *c);
    void deleteLossDialog(DeviceConnection *c);
    // A connection to an object that outlives the connection.
    template <typename... Args>
    void keep(DeviceConnection *c, Args &&...args)
    {
        c->outliving.append(QObject::connect(std::forward<Args>(args)...));
    }

    // Link loss and denoiser.
    void onConnectionLost();
    void runLossDialog(quint64 serial);
    void onConnectionRestablished();
    void onCountdownTick();
    void setUpDenoiser(DeviceConnection *c);
    void storeDenoiser();

    // Recording.
    void stopRecordingRequest();
    // Said in the run log; the box once no stop is under way.
    void onWriteError(quint64 recording, QString text);
    void showWriteError(quint64 recording, QString text);
    void onAutoStopRequest(quint64 recording);
    void onRecordingStopping();
    void onRecordingStopped();
    void showLeftOut(quint64 recording, const QString &folder, quint64 instants, bool atLeast);
    // One step of a stop's wait: the window's events, the progress.
    void waitWhileStopping();
    void endStopProgress();
    void setControlsForRecording();
    void deleteFinishedWriters();
    // The close's end of the link: bounded by LinkEndMs, the window answering.
    void endLink();

    Ui::MainWindow *ui;
    DeviceConfigModel *model = nullptr;
    DeviceConfigView *view = nullptr;
    QThread *detectorThread = nullptr;
    DeviceDetector *detector = nullptr;
    Console *console = nullptr;
    QPointer<QMessageBox> crashBox;
    bool crashBoxPending = false;
    bool closing = false;
    bool linkLeft = false;
    bool shownBefore = false;
    // Filled at connect: the docks whose layout is remembered, and the plot tab.
    QList<QDockWidget *> dockList;
    QWidget *plotTab = nullptr;
    // Devices announced by the detector and not yet taken: a window that goes
    // before its queued hand-over ran deletes them instead of losing them.
    std::mutex inboxMutex;
    QList<Device *> inbox;
    // Per-device objects deleted by the teardown, in this order.
    QList<QObject *> deletionList;

    std::unique_ptr<DeviceConnection> connection;
    quint64 connectionCount = 0;

    DataWriter *recordingWriter = nullptr;
    quint64 recordingCount = 0;
    QList<DataWriter *> finishedWriters;
    // While a stop waits for its last packets.
    StopProgress *stopProgress = nullptr;
    std::unique_ptr<StopStep> stopStep;
    QElapsedTimer stopClock;
    // The least left to write so far.
    quint64 stopLeast = 0;
    // Which box a stop shows: one per stop, none at the program's end.
    StopBoxes stopBoxes;
};
