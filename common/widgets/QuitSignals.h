#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;

// Ctrl+C (SIGINT) and SIGTERM end a program the way closing its window
// does, so recordings and jobs are finished and the run counts as a normal
// end. The handler only writes the signal's number into a pipe; the GUI
// thread reads it and calls `quit` once. A second signal of the same kind
// takes the default action (the process ends at once, as a kill would).
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(std::function<void(int signal)> quit, QObject *parent = nullptr);
    // Default actions back, pipe closed.
    ~QuitSignals() override;

    // Whether the handlers are in place (false when the pipe could not be made).
    bool isInstalled() const { return installed; }

    // While not listening, a signal waits in the pipe (the handlers are in
    // place, so it takes no default action) and is read once listening again.
    void setListening(bool on);

    // A closed output (a pipe whose reader ended, as "tee" ended by the same
    // Ctrl+C) never ends the program: SIGPIPE is ignored for the whole run,
    // so a write there fails and is dropped. Called first thing at start.
    static void ignoreClosedOutput();

    // What closing the window does, asked for by a signal: a dialog open at
    // that moment is dismissed first (as its Cancel would), then the window
    // closes and the event loop ends, other top-level windows or not.
    static void endAsClosed(QWidget &window);

    // A program's own, in place before its window is made: a signal ends it
    // as endAsClosed does, with the window given to windowStands(). One that
    // comes while the window is being made is read by the event loop of a
    // box the start shows (no configuration folder): that box goes at once,
    // as its Cancel would, and the window closes as soon as it stands.
    static std::unique_ptr<QuitSignals> endingAsClosed();
    void windowStands(QWidget &window);

private:
    void onReadable();
    static void dismissDialogs();

    std::function<void(int)> quit;
    QSocketNotifier *notifier = nullptr;
    bool installed = false;
    bool quitting = false;
    // endingAsClosed(): the window once it stands, and whether a signal came before.
    QPointer<QWidget> window;
    bool askedBeforeWindow = false;
};
