#pragma once

#include <QLabel>

// A label that reports the pointer resting on it, for hover help pictures.
class LabelWithImage : public QLabel
{
    Q_OBJECT
public:
    explicit LabelWithImage(QWidget *parent = nullptr);

signals:
    void onMouseOver(bool over);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
