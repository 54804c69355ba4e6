/*
 * Small plot helpers with no state: current unit conversion, reading an axis scale, sizing the
 * channel grid, keeping a right axis in proportion to the left one, and the text and lab-book note
 * of a display filter.
 */
#include "acquisition/display/PlotRules.h"

#include "acquisition/recording/LabBookEventDisplayFilter.h"

#include <QStringList>

#include <cmath>

namespace utils {

double unitFactor(const QString &from, const QString &to)
{
    static const QStringList units{"pA", "nA", "uA"};
    // The row is the source unit and the column the target: nA to pA is factors[1][0], which is
    // 1000.
    static const double factors[3][3] = {{1, 0.001, 0.000001}, {1000, 1, 0.001}, {1000000, 1000, 1}};
    const int f = units.indexOf(from);
    const int t = units.indexOf(to);
    return f < 0 || t < 0 ? 1.0 : factors[f][t];
}

QwtScaleDiv currentScale(QwtPlot *plot, QwtPlot::Axis axis)
{
    plot->updateAxes();
    return plot->axisScaleDiv(axis);
}

int channelGridRows(int shown)
{
    if (shown <= 0)
        return 1;
    // Columns are shown/4 rounded up, and rows are shown/columns rounded up: 5 gives 2 columns and
    // 3 rows, 9 gives 3 and 3.
    const int columns = (shown + 3) / 4;
    return (shown + columns - 1) / columns;
}

QwtInterval followingInterval(const QwtInterval &left, const QwtInterval &right, double y, double height)
{
    const double leftWidth = left.width();
    if (leftWidth == 0 || !std::isfinite(leftWidth))
        return right;
    const double scale = right.width() / leftWidth;
    // With left 0..10 and right 0..100, y 2 and height 5 give a scale of 10 and a right axis of
    // 20..70.
    const double minimum = right.minValue() + (y - left.minValue()) * scale;
    return QwtInterval(minimum, minimum + height * scale);
}

QString cutFrequencyText(double hz)
{
    if (hz < 0)
        return QStringLiteral("No Filter");
    // 1500 shows as "1.5 kHz".
    if (hz >= 1000)
        return QStringLiteral("%1 kHz").arg(hz / 1000);
    return QStringLiteral("%1 Hz").arg(hz);
}

LabBookEventDisplayFilter *displayFilterEvent(const QString &entry)
{
    auto *event = new LabBookEventDisplayFilter;
    const QStringList parts = entry.split(' ');
    // A first word of "no" in any case means no filter. Otherwise the first word is the frequency
    // (0 if it is not a number) and the second is the unit, empty when there is none.
    if (parts.first().toLower() == QLatin1String("no")) {
        event->filterActive = false;
    } else {
        event->filterActive = true;
        event->cutFrequency = parts.first().toDouble();
        event->frequencyUnit = parts.value(1);
    }
    return event;
}

} // namespace utils
