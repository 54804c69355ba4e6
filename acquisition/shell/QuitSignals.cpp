#include "acquisition/shell/QuitSignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's ends; the handler uses only the write end and write(2), which
// may be called from a signal handler.
int readEnd = -1;
int writeEnd = -1;
const int Handled[] = {SIGINT, SIGTERM};

void onSignal(int signal)
{
    const int saved = errno;
    const char number = char(signal);
    if (writeEnd >= 0 && ::write(writeEnd, &number, 1) < 0) {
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
    if (readEnd >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = ends[0];
    writeEnd = ends[1];
    notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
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
    ::close(writeEnd);
    ::close(readEnd);
    writeEnd = readEnd = -1;
}

void QuitSignals::onReadable()
{
    char number = 0;
    bool received = false;
    while (::read(readEnd, &number, 1) == 1)
        received = true;
    if (!received || quitting)
        return;
    quitting = true;
    qInfo().noquote() << "Ending on" << nameOf(number);
    if (quit)
        quit(number);
}
