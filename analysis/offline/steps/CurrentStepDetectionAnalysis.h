#pragma once

#include "analysis/offline/steps/CurrentStepDetectionResult.h"
#include "common/analysis/RealTimeAnalyzer.h"

#include <cstdint>

namespace pnq {

// Finds the flat levels of one current channel, one sample at a time, and
// the steps between them. A level is accepted once the trace has stayed
// within the threshold of a new value for longer than the minimum duration.
// Fed on a worker; checkLastStep() and computeAverages() follow once, in this
// order, after the feed has ended.
class CurrentStepDetectionAnalysis : public RealTimeAnalyzer<CurrentStepDetectionResult>
{
public:
    CurrentStepDetectionAnalysis(int channel, int channels, double threshold, double minDuration, double start,
                                 double samplingRate, double range);

    void analyze(DataWrapper *instant) override;
    void checkLastStep();
    void computeAverages();

    // Adjacent levels no more than the threshold apart become one level,
    // weighted by duration; the merged level meets the next one.
    static std::vector<StepLevel> mergeLevels(const std::vector<StepLevel> &levels, double threshold);

    double getRangeStart() const { return rangeStart; }
    std::uint64_t sampleCount() const { return n; }
    // The levels recorded so far, before merging.
    const std::vector<StepLevel> &recordedLevels() const { return levels; }
    // Hands the result over; the analysis then has none.
    CurrentStepDetectionResult *takeResult();

private:
    enum class State { Stable, Searching };

    double rangeStart;
    double samplesPerMs;
    double threshold;
    double minDuration;

    // 64 bits: an hour-long run at 2 MHz passes 2^32 samples.
    std::uint64_t n = 0;
    State state = State::Searching;
    double runningMean = 0.0;
    double reference = 0.0;
    double levelSum = 0.0;
    std::uint64_t levelCount = 0;
    double candidateSum = 0.0;
    std::uint64_t candidateCount = 0;
    double candidateStart = 0.0;
    double acceptedAt = -1.0;
    std::vector<StepLevel> levels;
};

} // namespace pnq
