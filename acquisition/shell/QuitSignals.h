#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Ctrl+C (SIGINT) and SIGTERM end the program the way closing its window
// does, so recordings are finished and the run counts as a normal end. The
// handler only writes the signal's number into a pipe; the GUI thread reads it
// and calls `quit` once. A second signal of the same kind takes the default
// action (the process ends at once, as a kill would).
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(std::function<void(int signal)> quit, QObject *parent = nullptr);
    // Default actions back, pipe closed.
    ~QuitSignals() override;

    // Whether the handlers are in place (false when the pipe could not be made).
    bool isInstalled() const { return installed; }

private:
    void onReadable();

    std::function<void(int)> quit;
    QSocketNotifier *notifier = nullptr;
    bool installed = false;
    bool quitting = false;
};
