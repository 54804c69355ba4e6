#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Carries an analysis worker's requests (apply a protocol, switch a channel
// off) to the GUI thread and holds the worker until the request is done, or
// until the run it belongs to is cancelled: a view cancels its run before it
// waits for the worker (stop, reset, restart, destruction), so that wait never
// meets a worker waiting for the GUI thread. A request of a cancelled run is
// dropped, whether it is still to be posted or already queued. Nothing pumps
// events: the worker only waits.
//
// Lives on the GUI thread with its view, and must outlive the view's worker.
class GuiRequestRelay : public QObject
{
    Q_OBJECT

public:
    class Run;
    using RunHandle = std::shared_ptr<Run>;

    explicit GuiRequestRelay(QObject *parent = nullptr);
    ~GuiRequestRelay() override;

    // GUI thread: a new run (the run in force is cancelled).
    RunHandle beginRun();
    // GUI thread: cancels the run in force; its waiting worker goes on.
    void cancelRun();

    // Worker thread: runs `action` on the GUI thread and waits for it. False
    // when the run was cancelled before it was done (the action then never
    // runs, or has run already on the GUI thread).
    bool request(const RunHandle &run, std::function<void()> action);

    // Connects a worker's signal so that each emission waits until `action`,
    // called with the signal's arguments, has run on the GUI thread (or until
    // `run` is cancelled).
    template <class Sender, class... Args, class Action>
    void forward(Sender *sender, void (Sender::*signal)(Args...), const RunHandle &run, Action action)
    {
        connect(
            sender, signal, this,
            [this, run, action](Args... args) { request(run, [action, args...] { action(args...); }); },
            Qt::DirectConnection);
    }

    // Requests served since construction (GUI thread).
    int served() const;

private slots:
    void serve();

private:
    struct Pending;

    mutable std::mutex mutex;
    std::condition_variable done;
    std::deque<std::shared_ptr<Pending>> pending;
    RunHandle current;
    int servedCount = 0;
};
