#pragma once

#include "analysis/offline/steps/CurrentStepDetectionResult.h"

#include <QLocale>
#include <QPointF>
#include <QString>
#include <QVector>

#include <utility>

namespace pnq {

// Texts and points the current-step window shows, apart from its widgets.

// An average with six significant digits, "---" when undefined.
QString stepAverageText(double value);
// The average level duration and its unit: ms up to 1000 ms, seconds above.
std::pair<QString, QString> stepDurationText(double milliseconds);
// From the end of the first level to the start of the last (seconds, current),
// with vertical joins at the steps.
QVector<QPointF> stepLine(const std::vector<StepLevel> &steps);

// What the saved body states besides the result.
struct CurrentStepBodyInfo
{
    int channel = 0; // counted from 0
    double range = 0.0;
    QString unitText; // "[pA]"
    double threshold = 0.0;
    double minDuration = 0.0;
};

// The saved body: six head lines, then one row per level or histogram bin,
// whichever list is longest, each row with six separators. Numbers in
// `locale` (the system's, made safe for the separator by the caller).
QString currentStepBody(const CurrentStepDetectionResult &result, const CurrentStepBodyInfo &info,
                        const QString &separator, const QLocale &locale);

} // namespace pnq
