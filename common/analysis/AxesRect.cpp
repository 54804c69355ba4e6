/*
 * Reads the current scale divisions of the bottom and left axes; an invalid interval still gives
 * its lower end, but a zero span.
 */
#include "common/analysis/AxesRect.h"

#include <qwt_plot.h>
#include <qwt_scale_div.h>

namespace utils {

QRectF axesRect(const QwtPlot &plot)
{
    const QwtInterval x = plot.axisScaleDiv(QwtPlot::xBottom).interval();
    const QwtInterval y = plot.axisScaleDiv(QwtPlot::yLeft).interval();
    return QRectF(x.minValue(), y.minValue(), x.isValid() ? x.width() : 0.0, y.isValid() ? y.width() : 0.0);
}

} // namespace utils
