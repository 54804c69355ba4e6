/*
 * Makes a push button into a flat colour swatch and gives each current channel its own swatch. The
 * swatch's colour is read from the plot preferences when the button is made, and its click is
 * re-sent carrying the channel index.
 */
#include "analysis/shell/ColoredChannelButton.h"

#include "analysis/views/Preferences.h"

#include <QPalette>

namespace pnq {

void setColor(QPushButton *button, const QColor &color)
{
    button->setFlat(true);
    button->setFixedWidth(50);
    QPalette palette = button->palette();
    // All three groups get the colour, so the swatch keeps it while the window is inactive or the
    // button is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Button, QBrush(color, Qt::SolidPattern));
    button->setPalette(palette);
    // A flat button draws no panel of its own; filling the background is what shows the colour.
    button->setAutoFillBackground(true);
    button->update();
}

ColoredChannelButton::ColoredChannelButton(QWidget *parent, int index) : QPushButton(parent), index(index)
{
    setColor(this, PREFERENCES->getChannelColor(index));
    connect(this, &QPushButton::clicked, this, &ColoredChannelButton::buttonClicked);
}

void ColoredChannelButton::buttonClicked()
{
    // One slot can serve every channel, since the index says which swatch was clicked.
    emit clicked(index);
}

} // namespace pnq
