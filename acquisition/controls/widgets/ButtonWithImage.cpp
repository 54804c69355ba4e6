/*
 * Shows a picture as the icon of a checkable button and sizes the button to that picture. It
 * reports the pointer entering or leaving only while the button is enabled and unchecked.
 */
#include "acquisition/controls/widgets/ButtonWithImage.h"

#include <QIcon>
#include <QPixmap>

namespace {
constexpr int MaxPictureWidth = 250;
}

ButtonWithImage::ButtonWithImage(QWidget *parent)
    : QPushButton(parent)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    setCheckable(true);
}

void ButtonWithImage::setPixmap(const QPixmap &picture)
{
    QPixmap shown = picture;
    // scaledToWidth keeps the aspect ratio: a 500 x 300 picture becomes 250 x 150.
    if (shown.width() > MaxPictureWidth)
        shown = shown.scaledToWidth(MaxPictureWidth, Qt::FastTransformation);
    // Until the first setPixmap, sizeHint returns the invalid (-1, -1) default.
    hint = shown.size();
    setIcon(QIcon(shown));
    setIconSize(shown.size());
    updateGeometry();
}

QSize ButtonWithImage::sizeHint() const
{
    return hint;
}

// A checked button already shows its picture: no hover help then.
void ButtonWithImage::enterEvent(QEvent *event)
{
    QPushButton::enterEvent(event);
    if (isEnabled() && !isChecked())
        emit onMouseOver(true);
}

void ButtonWithImage::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    if (isEnabled() && !isChecked())
        emit onMouseOver(false);
}
