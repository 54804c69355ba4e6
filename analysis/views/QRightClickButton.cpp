/*
 * Each mouse press emits a signal at once: rightClicked for the right button, clicked(false) for
 * any other.
 */
#include "analysis/views/QRightClickButton.h"

#include <QMouseEvent>

QRightClickButton::QRightClickButton(QWidget *parent) : QPushButton(parent) {}

void QRightClickButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        emit rightClicked();
    else
        emit clicked(false);
    event->accept();
}
