#pragma once

#include <QGroupBox>

// A group box that reports the pointer resting on it, for hover help pictures.
class GroupBoxWithImage : public QGroupBox
{
    Q_OBJECT
public:
    explicit GroupBoxWithImage(QWidget *parent = nullptr);

signals:
    void onMouseOver(bool over);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
