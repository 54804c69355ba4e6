#pragma once

#include <QPushButton>

// A checkable button showing a picture (at most 250 px wide) as its icon.
class ButtonWithImage : public QPushButton
{
    Q_OBJECT
public:
    explicit ButtonWithImage(QWidget *parent = nullptr);

    void setPixmap(const QPixmap &picture);
    QSize sizeHint() const override;

signals:
    void onMouseOver(bool over);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QSize hint{-1, -1};
};
