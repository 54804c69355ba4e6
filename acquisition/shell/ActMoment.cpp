/*
 * Dates the user's act that the GUI thread is handling, so it can be earlier than the moment it is
 * handled. All of it shares one file-local state. A Caught guard holds a quit signal's catch
 * moment while it stands, and take() uses that moment once. Input guards count nested input
 * handling. The filter that watch() installs records the stamp of each mouse, key and shortcut
 * event. take() prefers the caught moment, then a recent input stamp, and never returns a moment
 * later than handledMs.
 */
#include "acquisition/shell/ActMoment.h"

#include "common/pipeline/SeamClock.h"
#include "common/widgets/QuitSignals.h"
#include "common/writers/DataWriter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QPointer>

#include <algorithm>

namespace {

// Sees every event the application delivers; notes the moment of each mouse
// button, key and shortcut (a shortcut is offered as a key first).
class InputWatcher : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override;
};

// caughtMs is -1 when no signal moment is held. inputs counts the Input guards now standing.
// stampsForced is -1 until useStamps() is called, then 0 or 1.
struct State {
    qint64 caughtMs = -1;
    int inputs = 0;
    // The last input event's moment (-1: none).
    qint64 inputMs = -1;
    bool platformStamps = false;
    int stampsForced = -1;
    QPointer<InputWatcher> watcher;
};
State state;

// Once useStamps() has been called, its choice wins over the platform check made in watch().
bool stampsUsable()
{
    return state.stampsForced >= 0 ? state.stampsForced > 0 : state.platformStamps;
}

bool InputWatcher::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // The stamp is turned into a moment against the steady clock as it reads now, so a stamp
        // out of reach is recorded as the current moment.
        if (stampsUsable())
            state.inputMs = ActMoment::stampMoment(quint32(static_cast<QInputEvent *>(event)->timestamp()),
                                                   SeamClock::steadyMs());
        break;
    default:
        break;
    }
    // The filter only observes; it never consumes an event.
    return false;
}

} // namespace

qint64 ActMoment::take(qint64 handledMs)
{
    qint64 moment = handledMs;
    if (state.caughtMs >= 0) {
        moment = state.caughtMs;
        state.caughtMs = -1;
    } else if (state.inputs > 0 && state.inputMs >= 0 && handledMs - state.inputMs <= StampReachMs) {
        moment = state.inputMs;
    }
    return std::min(moment, handledMs);
}

// outer keeps the enclosing value, so nested guards restore it as they unwind, whether or not
// take() used it.
ActMoment::Caught::Caught(qint64 caughtMs) : outer(state.caughtMs)
{
    state.caughtMs = caughtMs;
}

ActMoment::Caught::~Caught()
{
    state.caughtMs = outer;
}

qint64 ActMoment::caughtNotTaken()
{
    return state.caughtMs;
}

ActMoment::Input::Input()
{
    ++state.inputs;
}

ActMoment::Input::~Input()
{
    --state.inputs;
}

void ActMoment::watch()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (state.watcher || !app)
        return;
    // Parented to the application, so it is deleted with the application; the QPointer then reads
    // null.
    state.watcher = new InputWatcher;
    state.watcher->setParent(app);
    app->installEventFilter(state.watcher);
    state.platformStamps = QGuiApplication::platformName() == QLatin1String("xcb");
}

void ActMoment::useStamps(bool on)
{
    state.stampsForced = on ? 1 : 0;
    state.inputMs = -1;
}

qint64 ActMoment::stampMoment(quint32 stamp, qint64 handledMs)
{
    // The 32 bits wrap every 49.7 days: the difference modulo 2^32.
    const quint32 age = quint32(quint64(handledMs)) - stamp;
    // handledMs 10000 and stamp 9000 give an age of 1000 and a moment of 9000. A stamp of 11000,
    // ahead of handledMs, wraps to an age far above 5000 and yields handledMs.
    return age <= StampReachMs ? handledMs - qint64(age) : handledMs;
}

std::unique_ptr<QuitSignals> ActMoment::endingOnSignals()
{
    // Before the moment is read: nothing written from then on unless the
    // stop tells it was sampled before.
    QuitSignals::setAtCatch(&DataWriter::holdEveryTail);
    return QuitSignals::endingAsClosed([](QWidget &window, qint64 caughtMs) {
        // The guard stands for the whole of endAsClosed, so the stop that the close causes takes
        // the signal's moment.
        const Caught caught(caughtMs);
        QuitSignals::endAsClosed(window);
    });
}
