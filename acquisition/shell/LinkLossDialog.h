#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

// Shown while a device's data link is down: it offers to disconnect and, once
// the link is back, counts down from 9 before it closes itself. The countdown
// timer is a child of the dialog, so no tick outlives it.
class LinkLossDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int CountdownStart = 9;
    static constexpr int TickMs = 1000;

    LinkLossDialog();

    // The link is back: shows "Back in 9" and starts the timer.
    void startCountdown();
    // One tick: counts down, or, one tick after 0, stops the timer, resets the
    // label and closes the dialog with result 0. True when it closed.
    bool countDown();

    QTimer *countdownTimer() const { return timer; }
    QLabel *countdownLabel() const { return backIn; }
    QPushButton *disconnectButton() const { return disconnectBtn; }
    int counter() const { return count; }

private:
    QLabel *backIn;
    QPushButton *disconnectBtn;
    QTimer *timer;
    int count = 0;
};
