/*
 * Splits one channel into flat current levels. analyze() sorts each sample against the running
 * mean and the reference level and switches between Stable and Searching, recording a level when
 * the next one is accepted. checkLastStep() records the final level, and computeAverages() merges
 * close neighbours and fills the result.
 */
#include "analysis/offline/steps/CurrentStepDetectionAnalysis.h"

#include <cmath>
#include <limits>

namespace pnq {

// Bins are a tenth of the threshold and a tenth of the minimum duration wide, so with T = 1 a step
// of 10 falls in amplitude bin 100.
CurrentStepDetectionAnalysis::CurrentStepDetectionAnalysis(int channel, int channels, double t, double d,
                                                           double start, double samplingRate, double range)
    : RealTimeAnalyzer(channels, channel), rangeStart(start), samplesPerMs(samplingRate / 1000.0), threshold(t),
      minDuration(d)
{
    result = new CurrentStepDetectionResult;
    result->amplitudeHistogram = std::make_unique<::Histogram>(float(2.0 * range), float(t / 10.0));
    result->durationHistogram = std::make_unique<::Histogram>(1000.0f, float(d / 10.0));
}

void CurrentStepDetectionAnalysis::analyze(DataWrapper *instant)
{
    const double x = instant->getValue(channelIndex);
    const double t = double(n) / samplesPerMs;
    // Seeding both means makes the first sample kind 0, so it joins the initial candidate.
    if (n == 0) {
        runningMean = x;
        reference = x;
    }
    // Kind 0 is near the running mean, kind 1 is off it but near the reference level, and kind 2
    // is off both.
    const int kind = std::fabs(x - runningMean) < threshold ? 0 : (std::fabs(x - reference) < threshold ? 1 : 2);

    if (state == State::Stable) {
        if (kind == 0) {
            levelSum += x;
            ++levelCount;
            runningMean = reference = levelSum / double(levelCount);
        } else {
            // A departure opens a one-sample candidate. The reference keeps the level mean, so a
            // later return to the level counts as kind 1.
            candidateSum = x;
            candidateCount = 1;
            candidateStart = t;
            runningMean = x;
            state = State::Searching;
        }
    } else if (kind == 2) {
        candidateSum = x;
        candidateCount = 1;
        candidateStart = t;
        runningMean = x;
    } else if (kind == 1) {
        levelSum += x;
        ++levelCount;
        runningMean = levelSum / double(levelCount);
        state = State::Stable;
    } else if (t - candidateStart > minDuration) {
        if (acceptedAt >= 0.0)
            levels.push_back({acceptedAt - minDuration, t - minDuration, levelSum / double(levelCount)});
        acceptedAt = t;
        levelSum = candidateSum + x;
        levelCount = candidateCount + 1;
        runningMean = levelSum / double(levelCount);
        state = State::Stable;
    } else {
        candidateSum += x;
        ++candidateCount;
        runningMean = candidateSum / double(candidateCount);
    }
    ++n;
}

void CurrentStepDetectionAnalysis::checkLastStep()
{
    // Without a sample there is no last one (n - 1 would wrap).
    if (n == 0)
        return;
    // Decrements n for good, so sampleCount() reads one less afterwards and t is the last sample's
    // time. Only a run that ends Stable and strictly more than minDuration past its acceptance
    // records its last level.
    n -= 1;
    const double t = double(n) / samplesPerMs;
    if (state == State::Stable && t - acceptedAt > minDuration)
        levels.push_back({acceptedAt - minDuration, t - minDuration, levelSum / double(levelCount)});
}

std::vector<StepLevel> CurrentStepDetectionAnalysis::mergeLevels(const std::vector<StepLevel> &levels, double t)
{
    std::vector<StepLevel> merged = levels;
    std::vector<StepLevel> steps;
    for (std::size_t i = 1; i < merged.size(); ++i) {
        const StepLevel &before = merged[i - 1];
        StepLevel &level = merged[i];
        if (std::fabs(level.mean - before.mean) > t) {
            steps.push_back(before);
        } else {
            // Duration-weighted mean. Because the levels meet, end minus start spans both:
            // {0,10,1.0} and {10,30,1.5} give 40/30.
            level.mean = (before.mean * (before.end - before.start) + level.mean * (level.end - level.start))
                         / (level.end - before.start);
            level.start = before.start;
        }
    }
    if (!merged.empty())
        steps.push_back(merged.back());
    return steps;
}

void CurrentStepDetectionAnalysis::computeAverages()
{
    // Nothing to do once takeResult() has handed the result over.
    if (!result)
        return;
    result->steps = mergeLevels(levels, threshold);
    const std::vector<StepLevel> &steps = result->steps;

    double amplitudeSum = 0.0;
    double durationSum = 0.0;
    int upward = 0;
    const std::size_t m = steps.size();
    for (std::size_t k = 1; k < m; ++k) {
        const double a = steps[k].mean - steps[k - 1].mean;
        result->amplitudeHistogram->increment(float(a));
        // Only inner levels, neither the first nor the last, count towards durations.
        if (k < m - 1) {
            const double duration = steps[k].end - steps[k].start;
            result->durationHistogram->increment(float(duration));
            durationSum += duration;
        }
        // The average amplitude is taken over absolute steps, so steps of 10, 10 and -15 average
        // 35/3.
        amplitudeSum += std::fabs(a);
        if (a > 0.0)
            ++upward;
    }
    const double none = std::numeric_limits<double>::quiet_NaN();
    result->upwardSteps = upward;
    result->averageAmplitude = m >= 2 ? amplitudeSum / double(m - 1) : none;
    result->averageDuration = m >= 3 ? durationSum / double(m - 2) : none;
}

CurrentStepDetectionResult *CurrentStepDetectionAnalysis::takeResult()
{
    CurrentStepDetectionResult *taken = result;
    result = nullptr;
    return taken;
}

} // namespace pnq
