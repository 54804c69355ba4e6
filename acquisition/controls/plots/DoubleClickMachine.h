#pragma once

#include <qwt_picker_machine.h>

// Turns a double click of one mouse button into a one-point selection.
class DoubleClickMachine : public QwtPickerMachine
{
public:
    explicit DoubleClickMachine(Qt::MouseButton button);

    QList<Command> transition(const QwtEventPattern &pattern, const QEvent *event) override;

private:
    Qt::MouseButton button;
};
