#pragma once

#include <QColor>
#include <QPushButton>

namespace pnq {

// Gives a button the look of a colour swatch: flat, 50 pixels wide, its
// background filled with the colour in every state; repaints it.
void setColor(QPushButton *button, const QColor &color);

// The colour swatch of one current channel; its click names the channel.
class ColoredChannelButton : public QPushButton
{
    Q_OBJECT
public:
    ColoredChannelButton(QWidget *parent, int index);

    int getIndex() const { return index; }

signals:
    void clicked(int index);

public slots:
    void buttonClicked();

private:
    const int index;
};

} // namespace pnq
