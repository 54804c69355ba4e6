#pragma once

#include "acquisition/shell/DeviceConfigView.h"
#include "common/pipeline/ProducerConsumerManager.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

class Console;
class Device;
class DeviceConfigModel;
class DeviceDetector;
class LabBookEvent;
class QDockWidget;
class QMessageBox;
class QThread;

namespace Ui {
class MainWindow;
}

// The acquisition program's main window. For the whole run it owns the device
// list model and its dock and the device detector with its thread; it shows
// the detector's notifications, the small dialogs of the "?" menu, the crash
// box of a previous run, and remembers the window layout.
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

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showCrashBoxIfPending();

    Ui::MainWindow *ui;
    DeviceConfigModel *model = nullptr;
    DeviceConfigView *view = nullptr;
    QThread *detectorThread = nullptr;
    DeviceDetector *detector = nullptr;
    Console *console = nullptr;
    QPointer<QMessageBox> crashBox;
    bool crashBoxPending = false;
    bool closing = false;
    // Filled at connect: the docks whose layout is remembered, and the plot tab.
    QList<QDockWidget *> dockList;
    QWidget *plotTab = nullptr;
};
