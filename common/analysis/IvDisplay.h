#pragma once

#include "common/analysis/IvAnalysis.h"

#include <QChar>
#include <QPointF>
#include <QString>
#include <QVector>
#include <qwt_samples.h>

// How the I/V views show an analysis: the fit's texts, its line and the bars.
namespace utils {

// How an I/V fit is shown: conductance, current offset and reversal
// potential, each rescaled with the prefix the current range's unit gives it
// ("pA": n, p, m; "nA": u, n, m; "uA": m, u, m; another unit: no prefix, no
// rescaling). A prefix the rescaling does not know (u) stays as it is; a
// value that is not finite is not rescaled. Three decimals; an invalid
// reversal potential reads "--".
struct IvFitTexts
{
    // As shown, rescaled (1 for an invalid reversal potential).
    double values[3];
    QString texts[3];
    // Null without a prefix.
    QChar prefixes[3];
};

IvFitTexts ivFitTexts(const IvAnalysis::Fit &fit, const QString &rangeUnit);

// A unit label's text with its first letter replaced by the prefix (an empty
// text becomes the prefix); unchanged without a prefix.
QString withPrefix(QString unitText, QChar prefix);

// The fit line as drawn: its two points when the second lies right of the
// first, else none (a fit over fewer than two voltages).
QVector<QPointF> drawnFitLine(const IvAnalysis::Fit &fit);

// Mean +- standard deviation at every voltage whose ring holds samples, the
// rising sweep and, when `directions` is 2, the falling one.
QVector<QwtIntervalSample> ivErrorBars(const IvAnalysis &analysis, int directions);

} // namespace utils
