#pragma once

#include <QString>
#include <qwt_interval.h>
#include <qwt_plot.h>
#include <qwt_scale_div.h>

class LabBookEventDisplayFilter;

namespace utils {

// Factor that turns a current in unit `from` into unit `to` ("pA", "nA" or
// "uA"); 1 for any other pair.
double unitFactor(const QString &from, const QString &to);

// An axis as last set: Qwt lays its scales out only when it replots, so the
// scale is brought up to date first.
QwtScaleDiv currentScale(QwtPlot *plot, QwtPlot::Axis axis);

// Rows of the channel grid that holds `shown` plots: at most four, with the
// columns as evenly filled as that allows (5 gives columns of 3 and 2).
int channelGridRows(int shown);

// The right axis after the left one moved to y .. y + height, keeping the
// proportion between the two. A left axis without width gives no proportion:
// the right axis stays as it is.
QwtInterval followingInterval(const QwtInterval &left, const QwtInterval &right, double y, double height);

// The display filter selector's entry for a cut frequency in Hz (negative: none).
QString cutFrequencyText(double hz);

// The lab-book note of a display filter entry ("No Filter", "500 Hz", "1 kHz");
// the caller owns it.
LabBookEventDisplayFilter *displayFilterEvent(const QString &entry);

} // namespace utils
