#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;

// Ctrl+C (SIGINT) and SIGTERM end a program the way closing its window
// does, so recordings and jobs are finished and the run counts as a normal
// end. The handler reads the moment it came (a busy GUI thread would read it
// late) and writes it with the signal's number into a pipe; the GUI thread
// reads them and calls `quit` once. A second signal of the same kind
// takes the default action (the process ends at once, as a kill would).
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    // `caughtMs`: when the handler ran, on SeamClock::steadyMs()'s clock.
    using Quit = std::function<void(int signal, qint64 caughtMs)>;
    explicit QuitSignals(Quit quit, QObject *parent = nullptr);
    // Default actions back, pipe closed, no hook.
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

    // Also called in the handler, before the clock is read (a program that
    // must act at the signal's very moment), until the handlers go: it must
    // be async-signal-safe. Null: none.
    static void setAtCatch(void (*hook)());

    // How a program closes its window on a signal caught at caughtMs.
    using Closing = std::function<void(QWidget &window, qint64 caughtMs)>;
    // A program's own, in place before its window is made: a signal ends it
    // as endAsClosed does (or `closing`, which does that), with the window
    // given to windowStands(). One that comes while the window is being made
    // is read by the event loop of a box the start shows (no configuration
    // folder): that box goes at once, as its Cancel would, and the window
    // closes as soon as it stands.
    static std::unique_ptr<QuitSignals> endingAsClosed(Closing closing = {});
    void windowStands(QWidget &window);

private:
    void onReadable();
    static void dismissDialogs();
    void close(QWidget &window, qint64 caughtMs);

    Quit quit;
    Closing closing;
    QSocketNotifier *notifier = nullptr;
    bool installed = false;
    bool quitting = false;
    // endingAsClosed(): the window once it stands, and whether (and when) a
    // signal came before.
    QPointer<QWidget> window;
    bool askedBeforeWindow = false;
    qint64 askedMs = 0;
};
