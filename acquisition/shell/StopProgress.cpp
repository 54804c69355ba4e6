/*
 * Formats the texts a stop's progress shows and keeps the dialog that shows them. take() clamps
 * each figure of instants left so it never rises, and keeps the first as the full mark so the bar
 * runs from 0 to 1000. showLeft, showWaiting and showStalled set the label and the end button on
 * top of it. Until end() sets ended, closeEvent and reject refuse every close.
 */
#include "acquisition/shell/StopProgress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

qint64 secondsOf(quint64 instants, double samplingRate)
{
    // Rounds up, so 2500 instants at 1000 Hz read 3 s and any remainder counts as a whole second;
    // callers pass a positive rate.
    return qint64(std::ceil(double(instants) / samplingRate));
}

const char *const Head = "Writing the recording's last seconds to disk.";

} // namespace

QString stopProgressText(quint64 instantsLeft, double samplingRate)
{
    const QString head = QString::fromLatin1(Head);
    // Written as a negation so that NaN, zero and negative rates all give the head alone.
    if (!(samplingRate > 0))
        return head;
    return head + QStringLiteral("\nLeft to write: %1 s").arg(secondsOf(instantsLeft, samplingRate));
}

QString stopWaitingText()
{
    return QString::fromLatin1(Head) + QStringLiteral("\nWaiting for the amplifier's last data.");
}

QString stopStalledText(const QString &folder, qint64 quietSeconds, quint64 instantsLeft, double samplingRate)
{
    const QString left = samplingRate > 0 ? QStringLiteral("%1 s").arg(secondsOf(instantsLeft, samplingRate))
                                          : QStringLiteral("what is left");
    return QStringLiteral("Nothing has been written to \"%1\" for %2 s: its disk does not answer.\n"
                          "Left to write: %3\n"
                          "The stop goes on waiting for it. Ending the program now loses the last %3 of the "
                          "recording, and its files stay unfinished.")
        .arg(folder)
        .arg(quietSeconds)
        .arg(left);
}

StopProgress::StopProgress(QWidget *parent)
    : QDialog(parent), label(new QLabel(this)), bar(new QProgressBar(this)),
      endNow(new QPushButton(QStringLiteral("End the program without them"), this))
{
    setObjectName(QStringLiteral("stopProgress"));
    setWindowTitle(QStringLiteral("Finishing the recording"));
    // Removes the title bar's close and help buttons; closes that still come are refused by
    // closeEvent.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
    setModal(false);
    bar->setTextVisible(false);
    endNow->setAutoDefault(false);
    endNow->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(endNow, 0, Qt::AlignRight);
    label->setText(stopProgressText(0, 0));
    connect(endNow, &QPushButton::clicked, this, &StopProgress::endRequested);
}

void StopProgress::take(quint64 instantsLeft, double samplingRate)
{
    // Packets move from the stream into the writer's batch before they
    // count as queued: the figure may rise by a batch, which is not shown.
    if (shown && instantsLeft > least)
        instantsLeft = least;
    // The first figure since construction or showWaiting() becomes the full mark the bar measures
    // from.
    if (!shown)
        most = instantsLeft;
    shown = true;
    least = instantsLeft;
    rate = samplingRate;
    const int scale = 1000;
    bar->setRange(0, scale);
    // With most 4000 and 1000 left the bar stands at 3000 * 1000 / 4000 = 750; a first figure of 0
    // shows it full.
    bar->setValue(most > 0 ? int(double(most - instantsLeft) * scale / double(most)) : scale);
}

void StopProgress::showLeft(quint64 instantsLeft, double samplingRate)
{
    take(instantsLeft, samplingRate);
    stalled = false;
    endNow->hide();
    label->setText(stopProgressText(least, rate));
}

void StopProgress::showWaiting()
{
    // What the amplifier delivers is still to be written: not a rise.
    shown = false;
    stalled = false;
    endNow->hide();
    // A range of 0 to 0 makes the bar a busy indicator with no figure.
    bar->setRange(0, 0);
    label->setText(stopWaitingText());
}

void StopProgress::showStalled(const QString &folder, qint64 quietSeconds, quint64 instantsLeft, double samplingRate)
{
    take(instantsLeft, samplingRate);
    stalled = true;
    label->setText(stopStalledText(folder, quietSeconds, least, rate));
    endNow->show();
}

void StopProgress::placeAbove(QWidget *dialog)
{
    QWindow *window = windowHandle();
    // Given itself or null, it stands above its parent's window instead; with neither, the
    // transient parent is cleared.
    QWidget *below = dialog && dialog != this ? dialog : parentWidget();
    QWindow *above = below ? below->window()->windowHandle() : nullptr;
    // Not the dialog's child: it may be destroyed before the stop is over.
    if (window && window->transientParent() != above)
        window->setTransientParent(above);
}

QString StopProgress::text() const
{
    return label->text();
}

void StopProgress::end()
{
    ended = true;
    close();
}

void StopProgress::closeEvent(QCloseEvent *event)
{
    if (ended)
        event->accept();
    else
        event->ignore();
}

void StopProgress::reject()
{
    // Escape reaches here; ignoring it keeps the dialog open until end().
    if (ended)
        QDialog::reject();
}
