/*
 * Shows a picture scaled to fit the label, refits it on each resize, and reports the pointer
 * entering and leaving while the label is enabled.
 */
#include "common/widgets/ImageLabel.h"

#include <QResizeEvent>

ImageLabel::ImageLabel(const QString &path, QWidget *parent)
    : QLabel(parent), source(path)
{
    // An explicit minimum lets layouts shrink the label below its picture's size.
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

void ImageLabel::setPixmap(const QPixmap &picture)
{
    source = picture;
    rescale();
}

void ImageLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    rescale();
}

void ImageLabel::rescale()
{
    // A null picture or an empty label shows nothing.
    if (source.isNull() || width() <= 0 || height() <= 0) {
        QLabel::setPixmap(QPixmap());
        return;
    }
    // Scaled to the width and to the height: the narrower of the two fits both ways.
    const QPixmap byWidth = source.scaledToWidth(width(), Qt::FastTransformation);
    const QPixmap byHeight = source.scaledToHeight(height(), Qt::FastTransformation);
    // A 200x100 source in a 100x100 label gives 100x50 by width and 200x100 by height, so the
    // narrower 100x50 is shown.
    QLabel::setPixmap(byWidth.width() < byHeight.width() ? byWidth : byHeight);
}

void ImageLabel::enterEvent(QEvent *event)
{
    QLabel::enterEvent(event);
    if (isEnabled())
        emit onMouseOver(true);
}

void ImageLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    if (isEnabled())
        emit onMouseOver(false);
}
