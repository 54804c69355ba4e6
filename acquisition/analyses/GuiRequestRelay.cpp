#include "acquisition/analyses/GuiRequestRelay.h"

#include <QMetaObject>
#include <QThread>

class GuiRequestRelay::Run
{
public:
    // Under the relay's mutex.
    bool cancelled = false;
};

struct GuiRequestRelay::Pending
{
    GuiRequestRelay::RunHandle run;
    std::function<void()> action;
    bool done = false;
};

GuiRequestRelay::GuiRequestRelay(QObject *parent) : QObject(parent)
{
}

GuiRequestRelay::~GuiRequestRelay()
{
    cancelRun();
}

GuiRequestRelay::RunHandle GuiRequestRelay::beginRun()
{
    std::lock_guard<std::mutex> guard(mutex);
    if (current)
        current->cancelled = true;
    current = std::make_shared<Run>();
    done.notify_all();
    return current;
}

void GuiRequestRelay::cancelRun()
{
    std::lock_guard<std::mutex> guard(mutex);
    if (current)
        current->cancelled = true;
    // Requests of a cancelled run are never served: their actions go now.
    pending.clear();
    done.notify_all();
}

int GuiRequestRelay::served() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return servedCount;
}

bool GuiRequestRelay::request(const RunHandle &run, std::function<void()> action)
{
    if (QThread::currentThread() == thread()) {
        // Asked on the GUI thread itself (an analysis driven by hand): at once.
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (!run || run->cancelled)
                return false;
        }
        action();
        std::lock_guard<std::mutex> guard(mutex);
        ++servedCount;
        return true;
    }
    auto item = std::make_shared<Pending>();
    item->run = run;
    item->action = std::move(action);
    std::unique_lock<std::mutex> guard(mutex);
    if (!run || run->cancelled)
        return false;
    pending.push_back(item);
    guard.unlock();
    // By name: nothing of ours travels through Qt's event queue, the request
    // itself is handed over under our mutex.
    QMetaObject::invokeMethod(this, "serve", Qt::QueuedConnection);
    guard.lock();
    done.wait(guard, [&] { return item->done || run->cancelled; });
    return item->done;
}

void GuiRequestRelay::serve()
{
    for (;;) {
        std::shared_ptr<Pending> item;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (pending.empty())
                return;
            item = pending.front();
            pending.pop_front();
            if (item->run->cancelled)
                continue;
        }
        item->action();
        std::lock_guard<std::mutex> guard(mutex);
        item->done = true;
        ++servedCount;
        done.notify_all();
    }
}
