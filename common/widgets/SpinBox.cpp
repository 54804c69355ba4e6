/*
 * A double spin box that emits onMouseOver, true on entering and false on leaving, only while
 * enabled.
 */
#include "common/widgets/SpinBox.h"

SpinBox::SpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
}

void SpinBox::enterEvent(QEvent *event)
{
    QDoubleSpinBox::enterEvent(event);
    if (isEnabled())
        emit onMouseOver(true);
}

void SpinBox::leaveEvent(QEvent *event)
{
    QDoubleSpinBox::leaveEvent(event);
    if (isEnabled())
        emit onMouseOver(false);
}
