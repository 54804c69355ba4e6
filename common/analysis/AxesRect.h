#pragma once

#include <QRectF>

class QwtPlot;

namespace utils {

// The plot's ranges as a rectangle: x and y from the bottom and left axes'
// lower ends, width and height their spans (0 for an axis without a valid
// range). What a view saves on its plot's zoom stack before a zoom.
QRectF axesRect(const QwtPlot &plot);

} // namespace utils
