#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

class QTimer;
class QWidget;

// One step of a stop's wait on the GUI thread: the events that come, and at
// the latest a tick of its own, so that a step returns in time (the
// progress is renewed) when nothing else happens. Meanwhile the user's input
// of every kind (keys, mouse, wheel, touch, tablet, gestures, shortcuts,
// context menus, an input method's text, drag and drop) waits until a
// window is allowed, and from then on reaches that window only, and the
// modal dialogs open when the stop began (the stop runs inside one of
// their loops: they must still close); everything else, a close of the
// main window included, is delivered. A release whose press was not held
// (made before the stop) reaches the widget that got the press, and ends
// the press without its action: a button pressed before the stop does not
// click during it.
class StopStep : public QObject
{
    Q_OBJECT

public:
    static constexpr int TickMs = 50;

    StopStep();
    ~StopStep() override;

    // The one window that takes the user's input from now on.
    void allow(QWidget *window);
    // Returns after an event, at the latest after a tick.
    void step();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isAllowed(QObject *watched) const;
    // Whether the input is held from a window that is not allowed.
    bool holds(QEvent *event);
    // A release let through ends its press without acting.
    static void endWithoutActing(QObject *watched, QEvent *event);

    QTimer *tick;
    bool allowing = false;
    QPointer<QWidget> allowed;
    QList<QPointer<QWidget>> dialogs;
    // Presses held, whose releases are held too.
    Qt::MouseButtons heldButtons;
    Qt::MouseButtons heldTabletButtons;
    QSet<int> heldKeys;
    bool heldTouch = false;
};
