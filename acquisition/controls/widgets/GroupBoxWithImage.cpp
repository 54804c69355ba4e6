/*
 * Reports the pointer entering and leaving the box through onMouseOver, but only while the box is
 * enabled.
 */
#include "acquisition/controls/widgets/GroupBoxWithImage.h"

GroupBoxWithImage::GroupBoxWithImage(QWidget *parent)
    : QGroupBox(parent)
{
}

void GroupBoxWithImage::enterEvent(QEvent *event)
{
    QGroupBox::enterEvent(event);
    if (isEnabled())
        emit onMouseOver(true);
}

void GroupBoxWithImage::leaveEvent(QEvent *event)
{
    QGroupBox::leaveEvent(event);
    if (isEnabled())
        emit onMouseOver(false);
}
