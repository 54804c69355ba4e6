#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;

// What the window shows while a stop writes the recording's last seconds:
// the seconds of samples left to write, rounded up; a rate of 0 gives no
// figure.
QString stopProgressText(quint64 instantsLeft, double samplingRate);

// The modal progress of a stop. It waits for no one: the stop shows it,
// updates it and ends it, so it needs no seam. Escape and close requests
// are refused until it is ended, as dropping what is left is no choice.
class StopProgress : public QDialog
{
    Q_OBJECT

public:
    explicit StopProgress(QWidget *parent);

    // The instants left to write; the figure shown never goes up.
    void update(quint64 instantsLeft, double samplingRate);
    QString text() const;
    // Lets it close, and closes it.
    void end();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    QLabel *label;
    QProgressBar *bar;
    // The first figure shown, and the last.
    quint64 most = 0;
    quint64 least = 0;
    bool shown = false;
    bool ended = false;
};
