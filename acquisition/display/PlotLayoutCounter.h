#pragma once

#include <QEvent>
#include <QObject>
#include <qwt_plot.h>

// Counts the layout passes of the plots, for measures and tests: installed on
// the application, it sees the requests Qwt answers by laying a plot out again
// and the resizes that lay one out. It counts only; nothing is filtered.
class PlotLayoutCounter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
            && qobject_cast<QwtPlot *>(watched))
            ++passes;
        return false;
    }
    quint64 passes = 0;
};
