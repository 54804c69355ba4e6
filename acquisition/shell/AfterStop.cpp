#include "acquisition/shell/AfterStop.h"

#include <QCoreApplication>

AfterStop &AfterStop::instance()
{
    static AfterStop gate;
    return gate;
}

AfterStop::Stopping::Stopping()
{
    ++instance().stops;
}

AfterStop::Stopping::~Stopping()
{
    AfterStop &gate = instance();
    --gate.stops;
    gate.busyEnded();
}

AfterStop::Showing::Showing()
{
    ++instance().busy;
}

AfterStop::Showing::~Showing()
{
    AfterStop &gate = instance();
    --gate.busy;
    gate.busyEnded();
}

bool AfterStop::deferWhileStopping(QObject *context, std::function<void()> request)
{
    if (!isStopping())
        return false;
    requests.append({context != nullptr, context, std::move(request)});
    return true;
}

bool AfterStop::deferCloseWhileStopping(QObject *context, std::function<void()> request)
{
    if (!isStopping())
        return false;
    close = {context != nullptr, context, std::move(request)};
    return true;
}

void AfterStop::busyEnded()
{
    if (stops == 0 && busy == 0 && waiting() > 0)
        scheduleNext();
}

void AfterStop::scheduleNext()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (scheduled || !app)
        return;
    scheduled = true;
    // From the event loop, not from inside the code that ended the stop or
    // the request before: each runs once the one before has returned.
    QMetaObject::invokeMethod(app, [] { instance().runNext(); }, Qt::QueuedConnection);
}

void AfterStop::runNext()
{
    scheduled = false;
    if (stops > 0 || busy > 0)
        return; // the end of the stop or of what shows asks again
    Request next;
    if (!requests.isEmpty()) {
        next = requests.takeFirst();
    } else if (close.run) {
        next = std::move(close);
        close = Request();
    } else {
        return;
    }
    if (next.run && (!next.bound || next.context)) {
        ++busy;
        next.run();
        --busy;
    }
    busyEnded();
}
