#include "analysis/shell/JobRunner.h"

#include "analysis/files/export/ExportJob.h"
#include "common/widgets/Seam.h"

#include <QDir>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

namespace pnq {

const char *const JobRunner::ErrorTitle = "There was an error saving the data.";
const char *const JobRunner::RefusalTitle = "The data cannot be saved as asked.";
const char *const JobRunner::WorkingNameTitle = "The data were saved under a working name.";
const char *const JobRunner::ExportErrorText = "Please check that your disk has enough\nspace to perform the export.";
const char *const JobRunner::FilterErrorText =
    "Please check that your disk has enough\nspace to perform the filtering.";
const char *const JobRunner::NoCopyText = "No filtered copy was made.";

namespace {

// The writer's folder as the user reads it.
QString folderOf(DataWriter *writer)
{
    QString folder = writer->writer()->getSavePath();
    folder.chop(1); // its trailing "/"
    return QDir::toNativeSeparators(folder);
}

} // namespace

QString JobRunner::incompleteFolderText(DataWriter *writer)
{
    return QStringLiteral("What was written before the error stays, incomplete, in\n%1").arg(folderOf(writer));
}

QString JobRunner::unnamedFolderText(DataWriter *writer)
{
    return QStringLiteral("Everything was written, but the folder could not take its final name.\n"
                          "It keeps its working name:\n%1")
        .arg(folderOf(writer));
}

JobRunner::JobRunner(QWidget *w, QProgressBar *bar, QPushButton *stop)
    : QObject(w), window(w), progressBar(bar), stopButton(stop)
{
    connect(stopButton, &QPushButton::clicked, this, &JobRunner::finishAll);
}

JobRunner::~JobRunner()
{
    stopJobs();
}

ExportJob *JobRunner::launch(DataWriter *writer, bool started, std::unique_ptr<FileReaderProducer> producer,
                             const QString &errorText, const QString &writeErrorNote, const QString &name)
{
    if (!started) {
        // The cause, when it is known before anything is written.
        const QString why = writer->writer()->startRefusal();
        delete writer;
        if (why.isEmpty())
            showError(errorText);
        else
            showError(why, RefusalTitle);
        return nullptr;
    }
    FileReaderProducer *source = producer.get();
    auto *job = new ExportJob(std::move(producer), writer, this);
    // The job has been told to finish before the box opens. Queued: the box,
    // whose event loop may run the job's end and release it, never opens
    // inside one of the job's signals.
    connect(job, &ExportJob::errorSaving, this, [this, errorText, writeErrorNote](const QString &message) {
        // The writer's message names the failed file, the reason and each
        // file left with a cut row, as the acquisition program's box does.
        const QString text = message + QStringLiteral("\n") + errorText + QStringLiteral("\n") + writeErrorNote;
        QMetaObject::invokeMethod(this, [this, text] { showError(text); }, Qt::QueuedConnection);
    });
    progressBar->setValue(0);
    progressBar->show();
    stopButton->show();
    connect(source, &FileReaderProducer::onProgress, progressBar, &QProgressBar::setValue);
    connect(job, &ExportJob::finished, progressBar, &QWidget::hide);
    connect(job, &ExportJob::finished, stopButton, &QWidget::hide);
    if (!name.isEmpty())
        connect(job, &ExportJob::finished, this, [this, job, name] { showEnd(job, name); });
    connect(job, &ExportJob::finished, this, [this, job] {
        if (!keptWorkingName(job))
            return;
        const QString text = unnamedFolderText(job->getWriter());
        // Not inside the job's signal: the box's event loop may release it.
        QMetaObject::invokeMethod(this, [this, text] { showError(text, WorkingNameTitle); }, Qt::QueuedConnection);
    });
    // Its manager has stopped once the end is announced.
    connect(job, &ExportJob::finished, job, &QObject::deleteLater, Qt::QueuedConnection);
    emit jobStarting(job);
    if (!job->start()) {
        // A file producer always opens; should one not, nothing is left running.
        delete job;
        progressBar->hide();
        stopButton->hide();
        showError(errorText);
        return nullptr;
    }
    return job;
}

int JobRunner::runningJobs() const
{
    return findChildren<ExportJob *>(QString(), Qt::FindDirectChildrenOnly).size();
}

void JobRunner::finishAll()
{
    for (ExportJob *job : findChildren<ExportJob *>(QString(), Qt::FindDirectChildrenOnly))
        job->finish();
}

void JobRunner::stopAll()
{
    stopJobs();
    if (progressBar)
        progressBar->hide();
    if (stopButton)
        stopButton->hide();
}

void JobRunner::stopJobs()
{
    for (ExportJob *job : findChildren<ExportJob *>(QString(), Qt::FindDirectChildrenOnly)) {
        job->stopAndWait();
        delete job;
    }
}

void JobRunner::showEnd(ExportJob *job, const QString &name)
{
    auto *main = qobject_cast<QMainWindow *>(window);
    if (!main)
        return;
    const QString folder = folderOf(job->getWriter());
    QString text;
    if (keptWorkingName(job))
        text = QStringLiteral("%1 written whole, but its folder could not take its final name: it is %2")
                   .arg(name, folder);
    else if (job->isWhole())
        text = QStringLiteral("%1 finished: %2").arg(name, folder);
    else if (job->hasFailed())
        text = QStringLiteral("%1 failed: what was written before the error is in %2").arg(name, folder);
    else
        text = QStringLiteral("%1 stopped before its end: what was written is in %2").arg(name, folder);
    main->statusBar()->showMessage(text);
}

bool JobRunner::keptWorkingName(const ExportJob *job)
{
    return job->isWhole() && !job->hasFinalName();
}

void JobRunner::showError(const QString &text, const char *title)
{
    Seam::instance().message(window, QMessageBox::Warning, title, text);
}

} // namespace pnq
