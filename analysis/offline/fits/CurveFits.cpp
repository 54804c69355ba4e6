/*
 * Turns a set of points into what the UI shows: the parameter text and the curve to draw. The
 * linear and exponential fits share twoParameterFit, which keeps the points with y > 0, checks
 * them and formats two parameters. Each caller then samples its own curve over the x range of all
 * the points. The Gaussian fit checks its inputs, builds a FunctionGaussian from the found maxima
 * or from manual start values, and lists the parameters of each peak. Every refusal goes through
 * failure.
 */
#include "analysis/offline/fits/CurveFits.h"

#include "analysis/offline/fits/ExponentialRegression.h"
#include "analysis/offline/fits/FunctionGaussian.h"
#include "analysis/offline/fits/LinearFitting.h"

#include <QLocale>

#include <cmath>

namespace pnq {

namespace {

FitOutcome failure(const QString &why)
{
    // ok stays false and the curve stays empty; the newline ends the line in the result pane.
    FitOutcome outcome;
    outcome.text = why + QLatin1Char('\n');
    return outcome;
}

bool finite(const FitPoints &points)
{
    for (const auto &p : points) {
        if (!std::isfinite(p.first) || !std::isfinite(p.second))
            return false;
    }
    return true;
}

// The points a closed-form fit takes: y > 0 (empty bins drop out).
FitPoints positive(const FitPoints &points)
{
    FitPoints kept;
    for (const auto &p : points) {
        if (p.second > 0.0)
            kept.push_back(p);
    }
    return kept;
}

// Why the points admit no straight line, or an empty text. A point that is
// not a number is refused rather than dropped: it means damaged data.
QString lineProblem(const FitPoints &points, const FitPoints &used)
{
    // All points are checked, even those with y <= 0 that the fit will drop.
    if (!finite(points))
        return QStringLiteral("Cannot fit: a point is not a finite number");
    if (used.size() < 2)
        return QStringLiteral("Cannot fit: at least two points with y > 0 are needed");
    for (const auto &p : used) {
        // One x that differs from the first is enough for a line. Points such as (2, 1) and (2, 5)
        // all share one x, so no slope exists.
        if (p.first != used.front().first)
            return QString();
    }
    return QStringLiteral("Cannot fit: all the points have the same x");
}

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// The closed-form fits: checks the points, fits the two parameters to those
// with y > 0 and writes them; the caller adds the curve.
template <class Fit>
FitOutcome twoParameterFit(const FitPoints &points, const char *first, const char *second, Fit fit)
{
    const FitPoints used = positive(points);
    const QString problem = lineProblem(points, used);
    if (!problem.isEmpty())
        return failure(problem);
    // Only the points with y > 0 reach the fit.
    const std::pair<double, double> p = fit(used);
    if (!std::isfinite(p.first) || !std::isfinite(p.second))
        return failure(QStringLiteral("Cannot fit: the result is not finite"));
    FitOutcome outcome;
    outcome.ok = true;
    outcome.text = QStringLiteral("Fitted Params:\n\n%1: %2\n%3: %4\n")
                       .arg(QLatin1String(first), number(p.first), QLatin1String(second), number(p.second));
    return outcome;
}

} // namespace

FitOutcome linearFit(const FitPoints &points)
{
    LinearRegressionResult r;
    // The lambda fills r so that the full result can draw the curve once the parameters are
    // checked.
    FitOutcome outcome = twoParameterFit(points, "m", "q", [&r](const FitPoints &used) {
        r = *LinearFitting(used).linearRegression();
        return std::make_pair(r.m, r.q);
    });
    if (!outcome.ok)
        return outcome;
    // These are the first, middle and last of all the points: 0, 3 and 6 for seven points. points
    // holds at least the two kept ones, so these indices exist.
    for (const std::size_t i : {std::size_t(0), points.size() / 2, points.size() - 1}) {
        const double x = points[i].first;
        outcome.curve.append(QPointF(x, LinearFitting::fx(x, &r)));
    }
    return outcome;
}

FitOutcome exponentialFit(const FitPoints &points)
{
    ExponentialRegressionResult r;
    FitOutcome outcome = twoParameterFit(points, "A", "B", [&r](const FitPoints &used) {
        r = *ExponentialRegression(used).calculate();
        return std::make_pair(r.A, r.B);
    });
    if (!outcome.ok)
        return outcome;
    const double first = points.front().first;
    const double last = points.back().first;
    constexpr int Count = 200;
    for (int i = 0; i < Count; ++i) {
        // i = 0 gives the first x and i = 199 the last, in steps of (last - first) / 199.
        const double x = first + (last - first) * i / (Count - 1);
        outcome.curve.append(QPointF(x, ExponentialRegression::fx(x, &r)));
    }
    return outcome;
}

FitOutcome gaussianFit(const FitPoints &points, int peaks, const std::vector<double> &manualStart)
{
    if (!finite(points))
        return failure(QStringLiteral("Cannot fit: a point is not a finite number"));
    // The ends are never maxima, so fewer points hold no peak.
    if (points.size() < 3)
        return failure(QStringLiteral("Cannot fit: at least three points are needed"));
    if (peaks < 0)
        return failure(QStringLiteral("Cannot fit: the number of peaks is negative"));

    QString note;
    std::unique_ptr<FunctionGaussian> model;
    if (manualStart.empty()) {
        model = std::make_unique<FunctionGaussian>(points, peaks);
        const std::size_t found = model->localMaximum().size();
        if (found < std::size_t(peaks))
            note = QStringLiteral("Only %1 of %2 peaks found: fitting those\n").arg(found).arg(peaks);
    } else {
        // A, mu and sigma for each peak, plus C: 2 peaks need 7 values, and 0 peaks need only C.
        const std::size_t needed = 3 * std::size_t(peaks) + 1;
        if (manualStart.size() != needed)
            return failure(QStringLiteral("Cannot fit: %1 start values given, %2 needed").arg(manualStart.size()).arg(needed));
        for (const double value : manualStart) {
            if (!std::isfinite(value))
                return failure(QStringLiteral("Cannot fit: a start value is not a finite number"));
        }
        for (int i = 0; i < peaks; ++i) {
            // Sigma is the third value of each peak, at index 3i + 2.
            if (manualStart[3 * std::size_t(i) + 2] == 0.0)
                return failure(QStringLiteral("Cannot fit: sigma%1 starts at 0").arg(i + 1));
        }
        model = std::make_unique<FunctionGaussian>(points, manualStart, peaks);
    }

    // A failing optimisation becomes a one-line failure instead of a thrown error.
    try {
        model->optimizeParams();
    } catch (const FitError &e) {
        return failure(QStringLiteral("Cannot fit: %1").arg(QString::fromStdString(e.what())));
    }
    const FunctionGaussian::Result &r = model->getResult();
    FitOutcome outcome;
    outcome.ok = true;
    outcome.text = note + QStringLiteral("Fitted Params:\n\n");
    for (std::size_t i = 0; i < r.peaks.size(); ++i) {
        const QString k = QString::number(i + 1);
        outcome.text += QStringLiteral("A%1: %2\nmu%1: %3\nsigma%1: %4\n\n")
                            .arg(k, number(r.peaks[i].A), number(r.peaks[i].mu), number(r.peaks[i].sigma));
    }
    outcome.text += QStringLiteral("C: %1\n").arg(number(r.C));
    // The curve is the fitted model evaluated at each input x, not on a finer grid.
    for (const auto &p : points)
        outcome.curve.append(QPointF(p.first, model->fx(p.first)));
    return outcome;
}

double readCommaDecimal(const QString &text, bool *ok)
{
    QString plain = text.trimmed();
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    // The C locale accepts only a decimal point and no group separators. "1.234,5" becomes
    // "1.234.5", which fails to parse and sets ok to false.
    return QLocale::c().toDouble(plain, ok);
}

} // namespace pnq
