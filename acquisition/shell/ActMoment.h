#pragma once

#include <QtGlobal>

#include <memory>

class QuitSignals;

// The moment of the user's act being handled, where it lies before the
// moment the window's thread handles it (a thread busy elsewhere comes to an
// act late): a quit signal's, read where the signal was caught, and an input
// event's (a mouse button, a key, a shortcut) as the window system stamped
// it, where it stamps with the computer's monotonic clock. All in ms of
// SeamClock::steadyMs()'s clock. GUI thread only.
class ActMoment
{
public:
    // How far before its handling a stamp may lie: an older one, or one
    // ahead, is not taken (another clock: an X server on another computer).
    static constexpr qint64 StampReachMs = 5000;

    // The moment of the act being handled: handledMs (now) unless an earlier
    // one is known. A signal's moment is taken once.
    static qint64 take(qint64 handledMs);

    // While it stands: the close a quit signal caught at caughtMs asked for
    // (-1: none). The first act taken then is the signal's; no other is.
    class Caught
    {
    public:
        explicit Caught(qint64 caughtMs);
        ~Caught();
        Caught(const Caught &) = delete;
        Caught &operator=(const Caught &) = delete;

    private:
        qint64 outer;
    };
    // The signal's moment not taken yet (-1 when none): what a close put
    // off for later carries on with it.
    static qint64 caughtNotTaken();

    // While it stands: the act comes from the input event being handled (a
    // click, a key, a shortcut), at its stamp where stamps are usable.
    class Input
    {
    public:
        Input();
        ~Input();
        Input(const Input &) = delete;
        Input &operator=(const Input &) = delete;
    };

    // Watches the application's input events from now on (once).
    static void watch();
    // Stamps are usable on the xcb platform (X server time: the monotonic
    // clock's ms, cut to 32 bits); tests switch them on or off.
    static void useStamps(bool on);
    // The moment of a stamp read at handledMs: within StampReachMs before
    // it, else handledMs.
    static qint64 stampMoment(quint32 stamp, qint64 handledMs);

    // TWK3's quit signals: a signal ends the program as closing its window
    // does; the stop it causes takes the moment it was caught, and every
    // recording's writer holds what it receives from that moment on.
    static std::unique_ptr<QuitSignals> endingOnSignals();
};
