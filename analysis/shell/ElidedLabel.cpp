#include "analysis/shell/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    // What it shortens is drawn as it stands: never read as markup.
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setShrinkable(bool s)
{
    shrinkable = s;
    updateGeometry();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    elideMode = mode;
    update();
}

int ElidedLabel::textRoom() const
{
    return contentsRect().width() - 2 * margin();
}

QString ElidedLabel::shownText() const
{
    const QFontMetrics metrics = fontMetrics();
    const QString whole = text();
    const int room = textRoom();
    if (metrics.horizontalAdvance(whole) <= room)
        return whole;
    if (elideMode == Qt::ElideLeft) {
        // Whole words go first, so that what is left reads as it stands.
        for (int space = whole.indexOf(QLatin1Char(' ')); space >= 0;
             space = whole.indexOf(QLatin1Char(' '), space + 1)) {
            const QString rest = QStringLiteral("\u2026") + whole.mid(space + 1);
            if (metrics.horizontalAdvance(rest) <= room)
                return rest;
        }
    }
    return metrics.elidedText(whole, elideMode, room);
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize least = QLabel::minimumSizeHint();
    if (shrinkable) {
        const QMargins frame = contentsMargins();
        least.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + 2 * margin() + frame.left()
                       + frame.right());
    }
    return least;
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    // As the label draws its text, with the shortened one.
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}
