#pragma once

#include <QDoubleSpinBox>

// A number box that reports the pointer resting on it, for hover help pictures.
class SpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit SpinBox(QWidget *parent = nullptr);

signals:
    void onMouseOver(bool over);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
