/*
 * Turns an I/V fit and the analysis's ring statistics into what the views draw: labelled numbers,
 * a two-point line and error bars. ivFitTexts pairs each of the three fit values with a prefix
 * letter chosen from the range unit, and bestUnitForValue adjusts the value and letter together.
 */
#include "common/analysis/IvDisplay.h"

#include "common/analysis/BestUnitForValue.h"

#include <cmath>

namespace utils {

namespace {

// Prefix letters of conductance, offset and reversal potential.
QString fitLetters(const QString &unit)
{
    if (unit == "pA")
        return QStringLiteral("npm");
    if (unit == "nA")
        return QStringLiteral("unm");
    if (unit == "uA")
        return QStringLiteral("mum");
    return QString();
}

} // namespace

IvFitTexts ivFitTexts(const IvAnalysis::Fit &fit, const QString &rangeUnit)
{
    const QString letters = fitLetters(rangeUnit);
    // 1 only picks the reversal potential's unit letter when it is invalid.
    IvFitTexts out{{fit.conductance, fit.currentOffset, fit.reversalValid ? fit.reversalPotential : 1.0}, {}, {}};
    for (int row = 0; row < 3; ++row) {
        if (!letters.isEmpty()) {
            // The letters follow the order of the values: for "pA", the conductance gets n, the
            // offset p and the reversal potential m.
            out.prefixes[row] = letters.at(row);
            // A fit without points stays "nan" in its own unit.
            if (std::isfinite(out.values[row]))
                bestUnitForValue(out.values[row], out.prefixes[row]);
        }
        out.texts[row] = QString::number(out.values[row], 'f', 3);
    }
    if (!fit.reversalValid)
        out.texts[2] = QStringLiteral("--");
    return out;
}

QString withPrefix(QString unitText, QChar prefix)
{
    if (prefix.isNull())
        return unitText;
    if (unitText.isEmpty())
        return QString(prefix);
    unitText[0] = prefix;
    return unitText;
}

QVector<QPointF> drawnFitLine(const IvAnalysis::Fit &fit)
{
    // With no points, lowest stays the largest double and highest its negative; with one voltage
    // they are equal; a NaN end fails the comparison too. In each case no line is drawn.
    if (fit.fitLine.size() != 2 || !(fit.fitLine[1].first > fit.fitLine[0].first))
        return {};
    return {QPointF(fit.fitLine[0].first, fit.fitLine[0].second),
            QPointF(fit.fitLine[1].first, fit.fitLine[1].second)};
}

QVector<QwtIntervalSample> ivErrorBars(const IvAnalysis &analysis, int directions)
{
    QVector<QwtIntervalSample> bars;
    for (int d = 0; d < directions; ++d) {
        for (const IvAnalysis::RingStatistics &s : analysis.ringStatistics(d))
            bars << QwtIntervalSample(s.voltage, s.mean - s.stdDev, s.mean + s.stdDev);
    }
    return bars;
}

} // namespace utils
