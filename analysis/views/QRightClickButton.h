#pragma once

#include <QPushButton>

// A push button that tells a right press from any other, each at once on the
// press: no pressed look and no second click on release.
class QRightClickButton : public QPushButton
{
    Q_OBJECT
public:
    explicit QRightClickButton(QWidget *parent = nullptr);

signals:
    void rightClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
