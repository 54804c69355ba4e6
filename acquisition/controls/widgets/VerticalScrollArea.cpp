/*
 * Lets the content widget take the area's width with no horizontal bar, and keeps the area wide
 * enough for that content.
 */
#include "acquisition/controls/widgets/VerticalScrollArea.h"

#include <QEvent>
#include <QScrollBar>

VerticalScrollArea::VerticalScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// The area filters its content widget's events from setWidget on.
bool VerticalScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // For example, a content minimum width of 300 and a 16-pixel bar give a minimum of 316; the
    // bar's width is added whether or not it is shown.
    if (watched == widget() && event->type() == QEvent::Resize)
        setMinimumWidth(widget()->minimumSizeHint().width() + verticalScrollBar()->width());
    return QScrollArea::eventFilter(watched, event);
}
