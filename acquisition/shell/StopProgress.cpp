#include "acquisition/shell/StopProgress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

QString stopProgressText(quint64 instantsLeft, double samplingRate)
{
    const QString head = QStringLiteral("Writing the recording's last seconds to disk.");
    if (!(samplingRate > 0))
        return head;
    const qint64 seconds = qint64(std::ceil(double(instantsLeft) / samplingRate));
    return head + QStringLiteral("\nLeft to write: %1 s").arg(seconds);
}

StopProgress::StopProgress(QWidget *parent) : QDialog(parent), label(new QLabel(this)), bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("stopProgress"));
    setWindowTitle(QStringLiteral("Finishing the recording"));
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
    setModal(true);
    bar->setTextVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(bar);
    label->setText(stopProgressText(0, 0));
}

void StopProgress::update(quint64 instantsLeft, double samplingRate)
{
    // Packets move from the stream into the writer's batch before they
    // count as queued: the figure may rise by a batch, which is not shown.
    if (shown && instantsLeft > least)
        instantsLeft = least;
    if (!shown)
        most = instantsLeft;
    shown = true;
    least = instantsLeft;
    const int scale = 1000;
    bar->setRange(0, scale);
    bar->setValue(most > 0 ? int(double(most - instantsLeft) * scale / double(most)) : scale);
    label->setText(stopProgressText(instantsLeft, samplingRate));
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
    if (ended)
        QDialog::reject();
}
