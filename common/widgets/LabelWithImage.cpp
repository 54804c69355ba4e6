/*
 * Emits onMouseOver(true) when the pointer enters and false when it leaves, but only while the
 * label is enabled.
 */
#include "common/widgets/LabelWithImage.h"

LabelWithImage::LabelWithImage(QWidget *parent)
    : QLabel(parent)
{
}

void LabelWithImage::enterEvent(QEvent *event)
{
    QLabel::enterEvent(event);
    if (isEnabled())
        emit onMouseOver(true);
}

void LabelWithImage::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    if (isEnabled())
        emit onMouseOver(false);
}
