#include "common/widgets/QuitSignals.h"

#include <QApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's ends; the handler uses only the write end and write(2), which
// may be called from a signal handler (a lock-free atomic may be read there).
std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
const int Handled[] = {SIGINT, SIGTERM};

void onSignal(int signal)
{
    const int saved = errno;
    const char number = char(signal);
    const int end = writeEnd.load();
    if (end >= 0 && ::write(end, &number, 1) < 0) {
        // Nothing can be reported from here; the signal is then lost.
    }
    errno = saved;
}

const char *nameOf(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "signal";
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> quit, QObject *parent) : QObject(parent), quit(std::move(quit))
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
    delete notifier;
    ::close(writeEnd.exchange(-1));
    ::close(readEnd.exchange(-1));
}

void QuitSignals::setListening(bool on)
{
    if (notifier)
        notifier->setEnabled(on);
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

std::unique_ptr<QuitSignals> QuitSignals::endingAsClosed()
{
    auto handlers = std::make_unique<QuitSignals>(nullptr);
    QuitSignals *self = handlers.get();
    handlers->quit = [self](int) {
        if (self->window) {
            endAsClosed(*self->window);
            return;
        }
        self->askedBeforeWindow = true;
        dismissDialogs();
    };
    return handlers;
}

void QuitSignals::windowStands(QWidget &standing)
{
    window = &standing;
    // Queued: a quit asked before the event loop runs would be lost.
    if (askedBeforeWindow)
        QMetaObject::invokeMethod(this, [this] {
            if (window)
                endAsClosed(*window);
        }, Qt::QueuedConnection);
}

void QuitSignals::onReadable()
{
    char number = 0;
    bool received = false;
    while (::read(readEnd.load(), &number, 1) == 1)
        received = true;
    if (!received || quitting)
        return;
    quitting = true;
    qInfo().noquote() << "Ending on" << nameOf(number);
    if (quit)
        quit(number);
}
