#include "common/widgets/QuitSignals.h"

#include "common/pipeline/SeamClock.h"

#include <QApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's ends and the program's hook; the handler uses only the write
// end, clock_gettime(2) and write(2), which may be called from a signal
// handler (a lock-free atomic may be read there), and the hook.
std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};
std::atomic<void (*)()> atCatch{nullptr};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<void (*)()>::is_always_lock_free, "read in a signal handler");
const int Handled[] = {SIGINT, SIGTERM};

// One write, within PIPE_BUF: a record is read whole or not at all.
struct Caught {
    qint64 ms;
    qint32 signal;
};

void onSignal(int signal)
{
    const int saved = errno;
    if (void (*hook)() = atCatch.load())
        hook();
    // clock_gettime may be called from a signal handler; CLOCK_MONOTONIC is
    // the steady clock the rest of the program reads.
    timespec now{};
    Caught caught{-1, qint32(signal)};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) == 0)
        caught.ms = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    const int end = writeEnd.load();
    if (end >= 0 && ::write(end, &caught, sizeof caught) < 0) {
        // Nothing can be reported from here; the signal is then lost.
    }
    errno = saved;
}

const char *nameOf(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "signal";
}

} // namespace

QuitSignals::QuitSignals(Quit quit, QObject *parent) : QObject(parent), quit(std::move(quit))
{
    int ends[2];
    if (readEnd.load() >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = ends[0];
    writeEnd = ends[1];
    notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The second signal of a kind takes the default action: a way out when
    // the orderly end itself hangs.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int s : Handled)
        sigaction(s, &action, nullptr);
    installed = true;
}

QuitSignals::~QuitSignals()
{
    if (!installed)
        return;
    for (int s : Handled)
        std::signal(s, SIG_DFL);
    atCatch.store(nullptr);
    delete notifier;
    ::close(writeEnd.exchange(-1));
    ::close(readEnd.exchange(-1));
}

void QuitSignals::setListening(bool on)
{
    if (notifier)
        notifier->setEnabled(on);
}

void QuitSignals::setAtCatch(void (*hook)())
{
    atCatch.store(hook);
}

void QuitSignals::ignoreClosedOutput()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

void QuitSignals::dismissDialogs()
{
    for (int guard = 0; guard < 16; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->close())
            break;
    }
}

void QuitSignals::endAsClosed(QWidget &window)
{
    dismissDialogs();
    if (window.close())
        QCoreApplication::quit();
}

std::unique_ptr<QuitSignals> QuitSignals::endingAsClosed(Closing closing)
{
    auto handlers = std::make_unique<QuitSignals>(nullptr);
    QuitSignals *self = handlers.get();
    handlers->closing = std::move(closing);
    handlers->quit = [self](int, qint64 caughtMs) {
        if (self->window) {
            self->close(*self->window, caughtMs);
            return;
        }
        self->askedBeforeWindow = true;
        self->askedMs = caughtMs;
        dismissDialogs();
    };
    return handlers;
}

void QuitSignals::close(QWidget &standing, qint64 caughtMs)
{
    if (closing)
        closing(standing, caughtMs);
    else
        endAsClosed(standing);
}

void QuitSignals::windowStands(QWidget &standing)
{
    window = &standing;
    // Queued: a quit asked before the event loop runs would be lost.
    if (askedBeforeWindow)
        QMetaObject::invokeMethod(this, [this] {
            if (window)
                close(*window, askedMs);
        }, Qt::QueuedConnection);
}

void QuitSignals::onReadable()
{
    Caught first{};
    Caught next{};
    bool received = false;
    while (::read(readEnd.load(), &next, sizeof next) == qint64(sizeof next)) {
        if (!received)
            first = next;
        received = true;
    }
    if (!received || quitting)
        return;
    quitting = true;
    // The clock could not be read in the handler: the moment it is read here.
    const qint64 caughtMs = first.ms >= 0 ? first.ms : SeamClock::steadyMs();
    qInfo().noquote() << "Ending on" << nameOf(first.signal);
    if (quit)
        quit(first.signal, caughtMs);
}
