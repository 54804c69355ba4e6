#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ExportJob;
class FileReaderProducer;
class QProgressBar;
class QPushButton;
class QWidget;

namespace pnq {

class DataWriter;

// Starts the main window's export, filtering and merge jobs the one way they
// all start, shows them on its progress bar and stop button, reports their
// failures, and releases each job once it is over. Jobs run side by side;
// the stop button finishes every one still running.
class JobRunner : public QObject
{
    Q_OBJECT

public:
    // The box of a failure; of a start refused before anything is written
    // (its text says why); of a whole job whose folder keeps its working name.
    static const char *const ErrorTitle;
    static const char *const RefusalTitle;
    static const char *const WorkingNameTitle;
    static const char *const ExportErrorText;
    static const char *const FilterErrorText;
    // Added after a write error: a filtering job leaves nothing.
    static const char *const NoCopyText;
    // Added after a write error: an export or a merge keeps what it wrote,
    // in the writer's folder, which the box names.
    static QString incompleteFolderText(DataWriter *writer);
    // A whole job whose folder keeps its working name: the box names it.
    static QString unnamedFolderText(DataWriter *writer);

    // The boxes are parented to window; the bar and the button are shown
    // while a job runs.
    JobRunner(QWidget *window, QProgressBar *progressBar, QPushButton *stopButton);
    ~JobRunner() override;

    // started: what the writer's startSaving() returned. A writer that did
    // not start is deleted and the warning box with errorText (or the reason
    // the start was refused, under RefusalTitle) is shown: no job then
    // (nullptr). Otherwise
    // the job is built from the producer and the writer (both taken) and
    // started; it is released after its finished(), which the caller may
    // connect to first. A write error shows the writer's message (the failed
    // file and the reason), then errorText, then writeErrorNote.
    // A job with a name ("Export", "Merge") says in the status bar how it
    // ended and where its folder is.
    ExportJob *launch(DataWriter *writer, bool started, std::unique_ptr<FileReaderProducer> producer,
                      const QString &errorText, const QString &writeErrorNote, const QString &name = QString());

    int runningJobs() const;

signals:
    // A job is built and about to start: what connects to it now sees all
    // it does.
    void jobStarting(ExportJob *job);

public slots:
    // The stop button: every running job ends early, as a stopped one.
    void finishAll();
    // Closing: every running job stops now, its writer finishing what it
    // took, and is released; the pool threads of the jobs are over on return.
    void stopAll();

private:
    void showError(const QString &text, const char *title = ErrorTitle);
    void showEnd(ExportJob *job, const QString &name);
    // Known from the job's finished() on.
    static bool keptWorkingName(const ExportJob *job);
    void stopJobs();

    QWidget *window;
    // The window's children, gone before this one when the window is destroyed.
    QPointer<QProgressBar> progressBar;
    QPointer<QPushButton> stopButton;
};

} // namespace pnq
