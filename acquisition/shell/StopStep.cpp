#include "acquisition/shell/StopStep.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

StopStep::StopStep() : tick(new QTimer(this))
{
    tick->setInterval(TickMs);
    tick->start();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

StopStep::~StopStep()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void StopStep::allow(QWidget *window)
{
    allowing = true;
    allowed = window;
}

void StopStep::step()
{
    // Until a window is allowed the input is not even taken from the
    // queue: a stop too short for its progress lets it act after it.
    QCoreApplication::processEvents(allowing ? QEventLoop::WaitForMoreEvents
                                             : QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
}

bool StopStep::eventFilter(QObject *watched, QEvent *event)
{
    return isUserInput(event->type()) && !isAllowed(watched);
}

bool StopStep::isAllowed(QObject *watched) const
{
    if (!allowed)
        return false;
    // An event reaches the window's handle first, then its widget.
    if (auto *window = qobject_cast<QWindow *>(watched))
        return window == allowed->windowHandle();
    auto *widget = qobject_cast<QWidget *>(watched);
    return widget && (widget == allowed || allowed->isAncestorOf(widget));
}
