#pragma once

#include "common/analysis/Histogram.h"

#include <QtGlobal>

#include <memory>
#include <vector>

namespace pnq {

// A flat level of the current: times in ms from the first analysed sample,
// mean in the recording's current unit.
struct StepLevel
{
    double start = 0.0;
    double end = 0.0;
    double mean = 0.0;
};

// The levels found and their statistics. The averages are NaN when there is
// nothing to average (fewer than two levels for the amplitude, fewer than
// three for the duration).
struct CurrentStepDetectionResult
{
    std::vector<StepLevel> steps;
    std::unique_ptr<::Histogram> amplitudeHistogram;
    std::unique_ptr<::Histogram> durationHistogram;
    double averageAmplitude = 0.0;
    double averageDuration = 0.0;
    int upwardSteps = 0;
};

} // namespace pnq
