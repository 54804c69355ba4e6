#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// While a recording's stop waits for its last packets, the GUI thread's
// events run (the window answers). What would open an event loop of its own
// there (a box, a dialog), tear the connection down or end the program
// would hold the stop until it returned, or pull the recording from under
// it: it waits here instead, and runs once the stop is over, in the order
// it was asked, each request once the one before has returned (a box is
// read before the next comes). A close asked meanwhile comes last of all.
// GUI thread only.
class AfterStop
{
public:
    static AfterStop &instance();

    // A stop under way, from construction to destruction.
    class Stopping
    {
    public:
        Stopping();
        ~Stopping();
        Stopping(const Stopping &) = delete;
        Stopping &operator=(const Stopping &) = delete;
    };
    // What the code that made a stop does once it has returned (its own box):
    // the waiting requests come after it.
    class Showing
    {
    public:
        Showing();
        ~Showing();
        Showing(const Showing &) = delete;
        Showing &operator=(const Showing &) = delete;
    };

    bool isStopping() const { return stops > 0; }

    // While a stop is under way: keeps the request (dropped if the context
    // has gone by then) and returns true. Otherwise returns false, and the
    // caller goes on at once.
    bool deferWhileStopping(QObject *context, std::function<void()> request);
    // As deferWhileStopping(), for the end of the program: it runs once
    // every other request has run (a second one replaces the first).
    bool deferCloseWhileStopping(QObject *context, std::function<void()> close);

    // A close waits for the requests still to run.
    bool isCloseWaiting() const { return bool(close.run); }
    // Requests kept and not yet run, the close included.
    int waiting() const { return requests.size() + (close.run ? 1 : 0); }

private:
    struct Request {
        bool bound = false; // to a context: dropped once the context has gone
        QPointer<QObject> context;
        std::function<void()> run;
    };

    AfterStop() = default;
    void busyEnded();
    void scheduleNext();
    void runNext();

    int stops = 0;
    int busy = 0;
    bool scheduled = false;
    QList<Request> requests;
    Request close;
};
