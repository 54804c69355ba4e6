// The main window's link-loss dialog and front-end reset denoiser commands.
#include "acquisition/shell/MainWindow.h"

#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/device/Device.h"
#include "acquisition/recording/LabBookEventWrittenNote.h"
#include "acquisition/shell/ActMoment.h"
#include "acquisition/shell/AfterStop.h"
#include "acquisition/shell/DeviceConfigModel.h"
#include "acquisition/shell/InfoBoxes.h"
#include "acquisition/shell/LinkLossDialog.h"
#include "common/widgets/Seam.h"
#include "common/widgets/StoredSetting.h"
#include "ui_MainWindow.h"

#include <QSettings>

namespace {
const char *const DenoiserKey = "frontEndResetDenoiser";
}

void MainWindow::onConnectionLost()
{
    DeviceConnection *c = connection.get();
    // One note and one dialog, however many losses the device reports meanwhile.
    if (!c || !c->lossDialog || c->lossDialogRunning || c->lossDialogPending || c->lossDialog->isVisible())
        return;
    auto *note = new LabBookEventWrittenNote;
    note->note = "USB connection lost";
    note->setAverages(1, 0, QString(), 0, QString());
    note->hasTemperature = false;
    emit labBookEvent(note);

    const quint64 serial = c->serial;
    c->lossDialogPending = true;
    // Its own event loop would hold a stop under way until it is closed.
    if (AfterStop::instance().deferWhileStopping(this, [this, serial] { runLossDialog(serial); }))
        return;
    runLossDialog(serial);
}

void MainWindow::runLossDialog(quint64 serial)
{
    DeviceConnection *c = connection.get();
    if (!c || c->serial != serial || !c->lossDialogPending)
        return;
    c->lossDialogPending = false;
    // The program ends once this is over: nothing to disconnect by hand.
    if (AfterStop::instance().isCloseWaiting())
        return;
    c->lossDialogRunning = true;
    const int result = Seam::instance().execDialog(c->lossDialog);
    // A teardown during the run ended it and took the connection with it.
    if (!connection || connection->serial != serial)
        return;
    connection->lossDialogRunning = false;
    if (result == QDialog::Accepted) {
        // The act is the click (or the key) on "Disconnect" that ended the run.
        const ActMoment::Input input;
        model->disconnectDevice();
    }
}

void MainWindow::onConnectionRestablished()
{
    if (connection && connection->lossDialog)
        connection->lossDialog->startCountdown();
}

void MainWindow::onCountdownTick()
{
    DeviceConnection *c = connection.get();
    if (!c || !c->lossDialog || !c->lossDialog->countDown())
        return;
    // Back for good before a dialog waiting for a stop was shown: none now.
    c->lossDialogPending = false;
    // The link is back for good: the amplifier gets its settings again.
    emit resetCycle();
    c->settingsDock->trialApplyClicked();
}

void MainWindow::setUpDenoiser(DeviceConnection *c)
{
    ui->menuFrontEndResetDenoiserBeta->setEnabled(true);
    const bool on = storedsetting::flag(QSettings(), DenoiserKey, false);
    ui->actionApplyFerd->setChecked(on);
    c->device->setFrontEndDenoiserEnabled(on);
    keep(c, ui->actionApplyFerd, &QAction::triggered, this, [this](bool checked) {
        if (connection)
            connection->device->setFrontEndDenoiserEnabled(checked);
    });
}

void MainWindow::storeDenoiser()
{
    if (!ui->menuFrontEndResetDenoiserBeta->isEnabled())
        return;
    QSettings().setValue(DenoiserKey, ui->actionApplyFerd->isChecked());
    ui->menuFrontEndResetDenoiserBeta->setEnabled(false);
}

void MainWindow::onFerdInfoRequest(bool)
{
    showWideNote(this, "Front end reset denoiser: BETA version important note", denoiserNoteText());
}
