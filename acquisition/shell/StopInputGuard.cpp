/*
 * Filters every event of the application from construction to destruction and drops user input
 * aimed anywhere but the allowed window: eventFilter() drops an event only when isUserInput()
 * calls its type input and isAllowed() finds its target outside that window.
 */
#include "acquisition/shell/StopInputGuard.h"

#include <QCoreApplication>
#include <QEvent>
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

StopInputGuard::StopInputGuard()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

StopInputGuard::~StopInputGuard()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool StopInputGuard::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the event; any other type, a close included, goes through.
    return isUserInput(event->type()) && !isAllowed(watched);
}

bool StopInputGuard::isAllowed(QObject *watched) const
{
    // With no window given yet, or the allowed one destroyed (QPointer then reads null), all input
    // is refused.
    if (!allowed)
        return false;
    // An event reaches the window's handle first, then its widget.
    if (auto *window = qobject_cast<QWindow *>(watched))
        return window == allowed->windowHandle();
    auto *widget = qobject_cast<QWidget *>(watched);
    // A child widget of the allowed window takes input too, not just the window itself.
    return widget && (widget == allowed || allowed->isAncestorOf(widget));
}
