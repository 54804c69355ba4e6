// The main window's offsets-correction commands. The apply flag lives in the
// device's offsets file, so it outlasts disconnects and restarts.
#include "acquisition/shell/MainWindow.h"

#include "acquisition/config/Config.h"
#include "acquisition/config/OffsetsFile.h"
#include "acquisition/shell/ConnectionRules.h"
#include "acquisition/shell/InfoBoxes.h"
#include "common/widgets/Seam.h"
#include "ui_MainWindow.h"

#include <QDebug>
#include <QDir>

void MainWindow::loadCurrentOffsets(QString deviceId, Config *config)
{
    qInfo().noquote() << "Selecting offsets file";
    QDir().mkpath(utils::getOffsetsDir());
    // The path depends on the device's id, so each device keeps its own offsets file. The path is
    // kept in the config for later saves and resets.
    const QString path = utils::offsetsFilePath(deviceId);
    config->offsetsFilePath = path;
    const utils::OffsetsDimensions d = utils::offsetsDimensions(*config);
    // The table is sized from the dimensions and filled with zeros; loadOffsets then fills it from
    // the file.
    QVector<double> table(d.size(), 0.0);
    utils::loadOffsets(path, d.a, d.b, d.c, table);
    config->offsets = table.toList();
}

void MainWindow::onComputeOffsetsCorrection(bool)
{
    showWideNote(this, "Current offset computation instructions", offsetsInstructionsText());
}

void MainWindow::onEnableOffsetsCorrection(bool on)
{
    ui->actionApplyOffsetsCorrection->setEnabled(on);
    ui->actionResetOffsetsCorrection->setEnabled(on);
    // The analysis tab's correction is offered only while correction is enabled and not applied.
    emit enableOffsetCorrection(on && !ui->actionApplyOffsetsCorrection->isChecked());
}

void MainWindow::onApplyOffsetsCorrection(bool flag)
{
    // Both commands act on the connected device's table only.
    if (!connection)
        return;
    Config *config = connection->config;
    QVector<double> table = QVector<double>::fromList(config->offsets);
    const utils::OffsetsDimensions d = utils::offsetsDimensions(table);
    // The apply flag sits three entries after the a·b·c block. For example, with a=2, b=3, c=4 it
    // is at 27, so the table needs at least 28 entries. A negative product fails the lower bound.
    const int position = d.a * d.b * d.c + 3;
    if (position < 3 || position >= table.size()) {
        qCritical().noquote() << "Offsets table does not match its dimensions:" << config->offsetsFilePath;
        return;
    }
    table[position] = flag ? 1.0 : 0.0;
    // The file is written before the config and the signals, so the flag lasts past disconnects.
    utils::saveOffsets(config->offsetsFilePath, d.a, d.b, d.c, table);
    config->offsets = table.toList();
    emit applyOffsetsCorrection(flag);
    emit enableOffsetCorrection(!flag);
}

void MainWindow::onAnalysisTabOffsetCorrectionRequest(bool apply)
{
    // Keeps the menu check in step with a request made from the tab.
    ui->actionApplyOffsetsCorrection->setChecked(apply);
    onApplyOffsetsCorrection(apply);
}

void MainWindow::onResetOffsetsCorrection(bool)
{
    if (!connection)
        return;
    const QMessageBox::StandardButton answer = Seam::instance().message(
        this, QMessageBox::Question, "Reset open-input current offsets",
        "Are you sure you want to reset the computed open-input current offsets?", QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No);
    // connection is checked again because the modal box runs an event loop, and the device can
    // disconnect during it.
    if (answer != QMessageBox::Yes || !connection)
        return;
    Config *config = connection->config;
    QVector<double> table = QVector<double>::fromList(config->offsets);
    const utils::OffsetsDimensions d = utils::offsetsDimensions(table);
    // A default file is written and then read back, so the config and the file agree. The apply
    // flag therefore ends unchecked.
    utils::createDefaultOffsetsFile(config->offsetsFilePath, d.a, d.b, d.c);
    utils::loadOffsets(config->offsetsFilePath, d.a, d.b, d.c, table);
    config->offsets = table.toList();
    ui->actionApplyOffsetsCorrection->setChecked(false);
    emit applyOffsetsCorrection(false);
    emit enableOffsetCorrection(ui->actionEnableOffsetsCorrection->isChecked());
}
