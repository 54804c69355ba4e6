#pragma once

#include <QCursor>
#include <QLabel>
#include <QPixmap>
#include <QPoint>

// A help picture that floats beside the pointer while it rests on `source`
// (anything with an onMouseOver(bool) signal), at the size a new window label
// would have, its aspect ratio kept. Owned by `owner`.
template <class Source>
QLabel *attachHoverPicture(QWidget *owner, Source *source, const QString &resource)
{
    auto *picture = new QLabel(owner, Qt::ToolTip);
    const QSize size = QLabel().size();
    picture->setPixmap(QPixmap(resource).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture->hide();
    QObject::connect(source, &Source::onMouseOver, picture, [picture](bool over) {
        if (over)
            picture->move(QCursor::pos() + QPoint(16, 16));
        picture->setVisible(over);
    });
    return picture;
}
