/*
 * Builds the link-loss warning and its countdown. The timer is not connected to countDown here, so
 * whoever starts the countdown must drive the ticks.
 */
#include "acquisition/shell/LinkLossDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

LinkLossDialog::LinkLossDialog() : QDialog(nullptr, Qt::WindowTitleHint)
{
    // Only the title-bar hint: no close button, the user either waits or disconnects.
    setWindowFlags(Qt::WindowTitleHint);
    setWindowTitle("Warning");
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("The connection is momentarily lost.\nIf the connection doesn't recover\nby itself "
                                 "shortly please click\ndisconnect, close TWK and unplug the\ndevice.",
                                 this));
    auto *row = new QHBoxLayout();
    auto *spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(spacer);
    backIn = new QLabel("Back in", this);
    backIn->hide();
    row->addWidget(backIn);
    disconnectBtn = new QPushButton("Disconnect", this);
    disconnectBtn->setCheckable(false);
    disconnectBtn->setDefault(true);
    row->addWidget(disconnectBtn);
    layout->addLayout(row);
    // Disconnect accepts with result 1, which tells it apart from the countdown's close with 0.
    connect(disconnectBtn, &QPushButton::clicked, this, &QDialog::accept);

    timer = new QTimer(this);
    timer->setInterval(TickMs);
    timer->setSingleShot(false);
}

void LinkLossDialog::startCountdown()
{
    backIn->show();
    count = CountdownStart;
    backIn->setText(QString("Back in %1").arg(count));
    timer->start();
}

bool LinkLossDialog::countDown()
{
    // From 9, ticks show 8 down to 0, and the tenth tick closes, about 10 s at 1000 ms.
    if (count < 1) {
        timer->stop();
        done(0);
        // Hiding the label and clearing its number restores the look before the countdown for the
        // next loss.
        backIn->hide();
        backIn->setText("Back in");
        return true;
    }
    --count;
    backIn->setText(QString("Back in %1").arg(count));
    return false;
}
