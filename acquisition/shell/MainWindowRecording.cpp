// Recording from the main window: starting and stopping, write errors, and the
// writers the window made, which it deletes once their files are finished.
#include "acquisition/shell/MainWindow.h"

#include "acquisition/config/Config.h"
#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/display/PlotTab.h"
#include "acquisition/recording/DataWriterFactory.h"
#include "acquisition/recording/LabBook.h"
#include "acquisition/recording/LabBookTagAdapter.h"
#include "acquisition/recording/LabBookView.h"
#include "acquisition/recording/SaveDialog.h"
#include "acquisition/shell/AfterStop.h"
#include "acquisition/shell/DeviceConfigModel.h"
#include "acquisition/shell/StartUp.h"
#include "acquisition/shell/StopStep.h"
#include "acquisition/shell/StopProgress.h"
#include "acquisition/shell/RunLog.h"
#include "common/widgets/QuitSignals.h"
#include "common/widgets/Seam.h"
#include "common/writers/AbfDataWriter.h"
#include "common/writers/RecordingFolder.h"

#include <QApplication>
#include <QDateTime>
#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>

#include <memory>
#include <utility>

namespace {
const char *const WriteErrorTitle = "The following error was detected while recording data:";
}

void MainWindow::onSaveRequest(DcvSaveOptions_t options)
{
    DeviceConnection *c = connection.get();
    if (!c)
        return;
    if (model->isRecording()) {
        stopRecordingRequest();
        return;
    }

    std::unique_ptr<SaveDialog> dialog(new SaveDialog(this));
    connect(dialog.get(), &SaveDialog::updateSavePath, this, &MainWindow::updateSavePath);
    if (options == DcvSetupAndSave && !dialog->show()) {
        setControlsForRecording();
        return;
    }

    // The writers of earlier recordings go at the latest now.
    deleteFinishedWriters();
    const int type = dialog->getFileType();
    DataWriter *writer = makeWriter(type, c->config, model->getFrequency(), c->plotTab->getOffedChannels());
    const quint64 recording = ++recordingCount;
    connect(writer, &DataWriter::errorSaving, this, [this, recording](QString text) { onWriteError(recording, text); },
            Qt::QueuedConnection);
    connect(writer, &DataWriter::updateSavePath, this, &MainWindow::updateSavePath);
    writer->setFileDir(dialog->getDirPath());
    writer->setFileName(dialog->getFileName());
    writer->setSplitRequest(dialog->requestSplitting());
    writer->setStopRequest(dialog->requestStopping());
    writer->setSplitEveryMinutes(unsigned(qMax(0, dialog->splitMinutes())));
    writer->setStopAfterMinutes(unsigned(qMax(0, dialog->stopMinutes())));

    const QVector<QString> infos = c->settingsDock->getModel()->getInfos();
    // The act: from now on the writer takes what the amplifier samples,
    // before its files are made; the header names this moment.
    const DeviceConfigModel::Act act = model->beginRecording(writer);
    writer->setStartTime(act.wallMs);
    if (!writer->startSaving(c->config->header, infos)) {
        model->abandonRecording();
        // The cause, when it is known before anything is written.
        const QString why = writer->startRefusal();
        const QString text = !why.isEmpty()
            ? why
            : QStringLiteral("You can try reducing file name length or checking you have write permissions.\n"
                             "It's also possible that you do not have enough space on your disk.");
        delete writer;
        Seam::instance().message(this, QMessageBox::Warning, "Couldn't create save file", text, QMessageBox::Ok,
                                 QMessageBox::Ok);
        return;
    }

    // Stop only, and only this recording: the request arrives queued, after
    // a manual stop or a write error may have ended it already.
    connect(writer, &DataWriter::onAutoStop, this, [this, recording] { onAutoStopRequest(recording); },
            Qt::QueuedConnection);
    recordingWriter = writer;
    model->startRecording(writer);
    c->labBook->setRecordingMark([this](qint64 *provisionalMs) { return model->markEntry(provisionalMs); });
    c->labBook->recordStarted(utils::recordingLabBookPath(writer->getSavePath(), dialog->getFileName()),
                              c->config->header, infos, QDateTime::fromMSecsSinceEpoch(act.wallMs));
    if (type == DataWriterFactory::Abf) {
        LabBookTagAdapter::connect(c->labBook, writer);
        connect(writer, &DataWriter::checkLabookPlaceholders, c->labBookView, &LabBookView::onCheckLabookPlaceholders);
    }
    setControlsForRecording();
}

DataWriter *MainWindow::makeWriter(int fileType, Config *config, double samplingRate, QVector<bool> switchedOff)
{
    return DataWriterFactory::create(fileType, config, samplingRate, std::move(switchedOff));
}

void MainWindow::stopRecordingRequest()
{
    // The model's recordingStop() finishes the rest (onRecordingStopped).
    model->stopRecording();
    setControlsForRecording();
}

void MainWindow::onAutoStopRequest(quint64 recording)
{
    if (recording == recordingCount && recordingWriter && model->isRecording())
        stopRecordingRequest();
}

void MainWindow::waitWhileStopping()
{
    const quint64 left = model->stopInstantsLeft();
    if (!stopStep) {
        stopClock.start();
        stopStep = std::make_unique<StopStep>();
        stopLeast = left;
    }
    // Only a write makes the figure go down (a rise is the stream moving
    // into the writer's queue).
    stopLeast = qMin(stopLeast, left);
    if (!stopProgress && stopClock.elapsed() >= StopProgressDelayMs) {
        stopProgress = new StopProgress(this);
        const DataWriter *writer = model->stoppingWriter();
        const QString folder = writer ? writer->getSavePath() : QString();
        connect(stopProgress, &StopProgress::endRequested, this,
                [this, folder] { endWithoutTheRest(folder, stopLeast); });
        stopStep->allow(stopProgress);
        stopProgress->show();
    }
    if (stopProgress) {
        // A modal dialog open (the stop may run inside its loop): above it
        // while it stands, or the toolkit keeps the user from the progress.
        stopProgress->placeAbove(QApplication::activeModalWidget());
        const DataWriter *writer = model->stoppingWriter();
        // Counted from the last write, which may be long before the stop.
        const qint64 quietMs = writer ? writer->msWithoutWrite() : 0;
        if (quietMs >= stopStalledMs())
            stopProgress->showStalled(writer->getSavePath(), quietMs / 1000, left, model->getFrequency());
        else if (left == 0 && model->isWaitingForAmplifier())
            stopProgress->showWaiting();
        else
            stopProgress->showLeft(left, model->getFrequency());
    }
    stopStep->step();
}

void MainWindow::endWithoutTheRest(const QString &folder, quint64 instantsLeft)
{
    const double rate = model->getFrequency();
    qWarning().noquote() << "Ended by the user without writing the last"
                         << (rate > 0 ? QString::number(double(instantsLeft) / rate, 'f', 1) + " s" : QString("samples"))
                         << QString("(%1 samples) of the recording in \"%2\": its disk did not answer; its files are "
                                    "not finished")
                                .arg(instantsLeft)
                                .arg(folder);
    runlog::close();
    // Nothing can wait for a write that never returns: ended as a kill
    // ends it (the next start finds this run not ended normally).
    std::_Exit(1);
}

void MainWindow::endStopProgress()
{
    stopClock.invalidate();
    stopStep.reset();
    if (stopProgress) {
        stopProgress->end();
        delete stopProgress;
        stopProgress = nullptr;
    }
}

void MainWindow::onRecordingStopping()
{
    // Whatever comes while the stop waits (a note, a link loss, an
    // analysis' result) is no longer the recording's: the session lab book
    // takes it as any entry made while not recording.
    if (connection)
        connection->labBook->endRecording();
}

void MainWindow::onRecordingStopped()
{
    endStopProgress();
    DataWriter *writer = recordingWriter;
    if (!writer)
        return;
    recordingWriter = nullptr;
    if (connection)
        connection->labBook->stop();
    // Said on the screen too, once the stop is over, unless another box says
    // it or the program ends (stopBoxes).
    const quint64 leftOut = model->recordingLeftOut();
    const bool atLeast = model->recordingLeftOutAtLeast();
    if (leftOut > 0 && stopBoxes.leftOutBoxComes(recordingCount)) {
        const QString folder = writer->getSavePath();
        const quint64 recording = recordingCount;
        if (!AfterStop::instance().deferWhileStopping(
                this, [this, recording, folder, leftOut, atLeast] { showLeftOut(recording, folder, leftOut, atLeast); }))
            showLeftOut(recording, folder, leftOut, atLeast);
    }
    finishedWriters << writer;
    // An ABF writer finishes its files after a delay of its own; it is deleted
    // once that has passed (sooner at a start, a disconnect or the close, where
    // deleting it finishes them at once).
    const int delay = qobject_cast<AbfDataWriter *>(writer) ? AbfDataWriter::CloseDelayMs + 100 : 0;
    QTimer::singleShot(delay, writer, [this, writer] {
        if (finishedWriters.removeOne(writer))
            delete writer;
    });
    setControlsForRecording();
}

void MainWindow::showLeftOut(quint64 recording, const QString &folder, quint64 instants, bool atLeast)
{
    // Said already by the write error's box, or the program ends: the run log says it.
    if (!stopBoxes.leftOutBoxShows(recording))
        return;
    Seam::instance().message(this, QMessageBox::Warning, "Part of the recording is missing",
                             DeviceConfigModel::leftOutText(instants, model->getFrequency(), atLeast)
                                 + "\nThose samples are in no file of \"" + folder
                                 + "\": the program did not read them from the amplifier, or did not write them, in "
                                   "time.",
                             QMessageBox::Ok, QMessageBox::Ok);
}

void MainWindow::onWriteError(quint64 recording, QString text)
{
    // The run log has it whether a box shows it or not.
    qWarning().noquote() << WriteErrorTitle << text;
    // A box runs an event loop of its own: not inside a stop's wait.
    if (AfterStop::instance().isStopping()) {
        stopBoxes.errorWaits(recording);
        AfterStop::instance().deferWhileStopping(this, [this, recording, text] { showWriteError(recording, text); });
        return;
    }
    showWriteError(recording, text);
}

void MainWindow::showWriteError(quint64 recording, QString text)
{
    // What was asked during the stop below comes after this box.
    const AfterStop::Showing showing;
    const bool current = recording == recordingCount;
    if (current && model->isRecording())
        stopBoxes.stopForError(recording, [this] { model->stopRecording(); });
    const StopBoxes::ErrorBox box = stopBoxes.errorBox(recording, current);
    // What the stream dropped while the writer held it back is not in the files.
    if (box.saysLeftOut) {
        const quint64 leftOut = model->recordingLeftOut();
        if (leftOut > 0)
            text += "\n" + DeviceConfigModel::leftOutText(leftOut, model->getFrequency(), model->recordingLeftOutAtLeast());
    }
    if (connection)
        connection->settingsDock->disableForSaving(false);
    emit disableForSaving(false);
    if (!box.shown)
        return;
    Seam::instance().message(
        this, QMessageBox::Warning, WriteErrorTitle,
        text + "\nPlease report this error to " + startup::SupportAddress
            + ".\nIssues during recording are usually caused by lack of space\non the hard drive and are most "
              "common when trying to save on\na remote drive, so please check that your disk has enough\nspace to "
              "continue recording and save the data locally\n(if needed move the files to a remote location after "
              "the recording\nhas ended).",
        QMessageBox::Ok, QMessageBox::Ok);
}

void MainWindow::setControlsForRecording()
{
    const bool recording = model->isRecording();
    if (connection)
        connection->settingsDock->disableForSaving(recording);
    emit disableForSaving(recording);
}

void MainWindow::deleteFinishedWriters()
{
    const QList<DataWriter *> writers = finishedWriters;
    finishedWriters.clear();
    qDeleteAll(writers);
}
