/*
 * Turns only a double click of its configured button into a whole one-point selection (Begin,
 * Append, End) in one transition; all other events yield no commands.
 */
#include "acquisition/controls/plots/DoubleClickMachine.h"

#include <QMouseEvent>

DoubleClickMachine::DoubleClickMachine(Qt::MouseButton button)
    : QwtPickerMachine(PointSelection), button(button)
{
}

QList<QwtPickerMachine::Command> DoubleClickMachine::transition(const QwtEventPattern &, const QEvent *event)
{
    QList<Command> commands;
    if (event->type() == QEvent::MouseButtonDblClick
        && static_cast<const QMouseEvent *>(event)->button() == button)
        commands << Begin << Append << End;
    return commands;
}
