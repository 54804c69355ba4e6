#pragma once

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>

// Counts, canvas by canvas, the paints that draw a plot's items anew: those
// after a replot dropped the canvas's stored picture, or after a resize; a
// paint that only shows the stored picture again is not one.
class CanvasDraws : public QObject
{
public:
    void watch(QwtPlot *plot) { plot->canvas()->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *canvas = qobject_cast<QwtPlotCanvas *>(watched);
        if (canvas && event->type() == QEvent::Paint) {
            const QPixmap *stored = canvas->backingStore();
            if (!stored || stored->isNull() || stored->size() != canvas->size())
                ++draws[watched];
        }
        return false;
    }

    QHash<QObject *, int> draws;
};
