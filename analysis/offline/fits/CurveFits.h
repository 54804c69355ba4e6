#pragma once

#include <QPointF>
#include <QString>
#include <QVector>

#include <utility>
#include <vector>

namespace pnq {

// What a fit command shows: the text for the result pane and the curve to
// draw. A fit that cannot be made gives one line saying why and no curve.
struct FitOutcome
{
    bool ok = false;
    QString text;
    QVector<QPointF> curve;
};

using FitPoints = std::vector<std::pair<double, double>>;

// A straight line through the points with y > 0; the curve spans the first,
// middle and last of all points.
FitOutcome linearFit(const FitPoints &points);
// y = A e^(B x) through the points with y > 0; 200 curve points from the
// first to the last x of all points.
FitOutcome exponentialFit(const FitPoints &points);
// `peaks` Gaussian peaks and a constant over all points, started from the
// local maxima, or from `manualStart` (A, mu, sigma per peak, then C) when it
// is not empty. Fewer maxima than peaks fit those found, saying so first.
FitOutcome gaussianFit(const FitPoints &points, int peaks, const std::vector<double> &manualStart = {});

// A start value as the fitting dialog takes it, with a decimal comma
// ("12,5000" is 12.5).
double readCommaDecimal(const QString &text, bool *ok);

} // namespace pnq
