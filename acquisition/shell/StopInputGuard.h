#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// While a stop runs, the user's input (keys, mouse, wheel, touch, shortcuts)
// reaches no window but the stop's own progress, as a modal dialog would
// keep it, while everything else (a close of the main window included) is
// delivered. Installed on the application for as long as it lives.
class StopInputGuard : public QObject
{
    Q_OBJECT

public:
    StopInputGuard();
    ~StopInputGuard() override;

    // The one window that takes input meanwhile (none at first).
    void allow(QWidget *window) { allowed = window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isAllowed(QObject *watched) const;

    QPointer<QWidget> allowed;
};
