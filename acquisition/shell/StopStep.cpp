#include "acquisition/shell/StopStep.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Across windows: a dialog's popups and child dialogs are its own.
bool isWithin(const QWidget *widget, const QWidget *root)
{
    for (; widget; widget = widget->parentWidget())
        if (widget == root)
            return true;
    return false;
}

bool isWithin(const QWindow *window, const QWindow *root)
{
    while (window) {
        if (window == root)
            return true;
        window = window->parent() ? window->parent() : window->transientParent();
    }
    return false;
}

// A release whose press was held is held too; one whose press came before
// the stop ends what that press began (a spin box's repeat).
bool releaseHeld(Qt::MouseButtons &held, Qt::MouseButton button)
{
    const bool wasHeld = held.testFlag(button);
    held &= ~Qt::MouseButtons(button);
    return wasHeld;
}

} // namespace

StopStep::StopStep() : tick(new QTimer(this))
{
    // The stop may run inside a modal dialog's loop: it still answers,
    // or nothing closes it until the stop is over.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isModal())
            dialogs << widget;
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
    if (!isUserInput(event->type()) || isAllowed(watched))
        return false;
    if (holds(event))
        return true;
    endWithoutActing(watched, event);
    return false;
}

void StopStep::endWithoutActing(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return; // the window's handle: it finds the widget by the position
    if (event->type() == QEvent::MouseButtonRelease) {
        // Released outside the widget: a button does not click, an item is
        // not chosen, a spin box still stops repeating.
        static_cast<QMouseEvent *>(event)->setLocalPos(QPointF(-1, -1));
    } else if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent *>(event)->isAutoRepeat()) {
        // A button pressed by its key clicks on the release while down.
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            button->setDown(false);
    }
}

bool StopStep::holds(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
        heldButtons |= static_cast<QMouseEvent *>(event)->button();
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonRelease:
        return releaseHeld(heldButtons, static_cast<QMouseEvent *>(event)->button());
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseMove:
        // Hovering acts on nothing; a drag does.
        return static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton;
    case QEvent::TabletPress:
        heldTabletButtons |= static_cast<QTabletEvent *>(event)->button();
        return true;
    case QEvent::TabletRelease:
        return releaseHeld(heldTabletButtons, static_cast<QTabletEvent *>(event)->button());
    case QEvent::TabletMove:
        return static_cast<QTabletEvent *>(event)->buttons() != Qt::NoButton;
    case QEvent::TouchBegin:
        heldTouch = true;
        return true;
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return std::exchange(heldTouch, false);
    case QEvent::KeyPress: {
        // A key held down since before the stop repeats: its release still
        // comes through.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat())
            heldKeys.insert(key->key());
        return true;
    }
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        return key->isAutoRepeat() || heldKeys.remove(key->key());
    }
    default:
        return true;
    }
}

bool StopStep::isAllowed(QObject *watched) const
{
    if (!allowing)
        return false;
    // A shortcut reaches its action or shortcut object: its widget decides.
    while (watched && !watched->isWidgetType() && !qobject_cast<QWindow *>(watched))
        watched = watched->parent();
    QList<QPointer<QWidget>> open = dialogs;
    open << allowed;
    // An event reaches the window's handle first, then its widget.
    auto *window = qobject_cast<QWindow *>(watched);
    auto *widget = qobject_cast<QWidget *>(watched);
    for (const QPointer<QWidget> &root : qAsConst(open)) {
        if (!root)
            continue;
        if (window ? isWithin(window, root->windowHandle()) : isWithin(widget, root.data()))
            return true;
    }
    return false;
}
