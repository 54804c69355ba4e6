#pragma once

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QTimer>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>

#include <functional>
#include <utility>

// Counts, canvas by canvas, the paints that draw a plot's items anew: those
// after a replot dropped the canvas's stored picture, or after a resize; a
// paint that only shows the stored picture again is not one (paints counts
// every paint).
class CanvasDraws : public QObject
{
public:
    void watch(QwtPlot *plot) { plot->canvas()->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *canvas = qobject_cast<QwtPlotCanvas *>(watched);
        if (canvas && event->type() == QEvent::Paint) {
            ++paints;
            const QPixmap *stored = canvas->backingStore();
            if (!stored || stored->isNull() || stored->size() != canvas->size())
                ++draws[watched];
        }
        return false;
    }

    QHash<QObject *, int> draws;
    int paints = 0;
};

// The turns the event loop takes from start() on (a timer asks for every
// one) while `counts` holds: how often the window answers between steps.
class LoopTurns : public QObject
{
public:
    explicit LoopTurns(std::function<bool()> counts) : counts(std::move(counts))
    {
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [this] { turns += this->counts() ? 1 : 0; });
    }
    void start() { timer.start(); }

    int turns = 0;

private:
    std::function<bool()> counts;
    QTimer timer;
};
