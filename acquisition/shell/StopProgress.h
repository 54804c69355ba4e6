#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

// What the window shows while a stop writes the recording's last seconds:
// the seconds of samples left to write, rounded up; a rate of 0 gives no
// figure.
QString stopProgressText(quint64 instantsLeft, double samplingRate);
// The same when nothing has been written for a while: the folder whose disk
// does not answer, and what ending the program without the rest loses.
QString stopStalledText(const QString &folder, qint64 quietSeconds, quint64 instantsLeft, double samplingRate);
// While the stop waits for the amplifier's last data, nothing left to write yet.
QString stopWaitingText();

// The progress of a stop. It waits for no one: the stop shows it, renews it
// and ends it, so it needs no seam. It is not modal: the toolkit drops a
// close of a window a modal dialog blocks, and a close asked during the
// stop must end the program after it (the window keeps the user's input
// from the rest meanwhile). Escape and close requests are refused until it
// is ended, as dropping what is left is no choice, but for the end it
// offers once the disk no longer answers.
class StopProgress : public QDialog
{
    Q_OBJECT

public:
    explicit StopProgress(QWidget *parent);

    // The instants left to write; the figure shown never goes up.
    void showLeft(quint64 instantsLeft, double samplingRate);
    // The stop waits for the device to read what the amplifier sampled
    // before it, with nothing left to write meanwhile: says so. The figure
    // starts again from what is left once they come.
    void showWaiting();
    // Nothing written for quietSeconds: says so, with the folder and the
    // instants left, and offers the end (endRequested()); showLeft() takes
    // it back once writing goes on.
    void showStalled(const QString &folder, qint64 quietSeconds, quint64 instantsLeft, double samplingRate);
    // Keeps it above the modal dialog given (the top one), or above its
    // parent's window without one: the toolkit blocks the input of every
    // window but the top modal dialog and those that stand above it.
    void placeAbove(QWidget *dialog);
    bool isStalled() const { return stalled; }
    QString text() const;
    QPushButton *endButton() const { return endNow; }
    // Lets it close, and closes it.
    void end();

signals:
    // The user chose to end the program without what is left to write.
    void endRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    // The figure never goes up; the bar follows it.
    void take(quint64 instantsLeft, double samplingRate);

    QLabel *label;
    QProgressBar *bar;
    QPushButton *endNow;
    // The first figure shown, and the last.
    quint64 most = 0;
    quint64 least = 0;
    double rate = 0;
    bool shown = false;
    bool stalled = false;
    bool ended = false;
};
