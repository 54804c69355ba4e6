#pragma once

#include "analysis/offline/Histogram.h"
#include "analysis/offline/steps/CurrentStepDetectionResult.h"
#include "analysis/offline/steps/CurrentStepReport.h"
#include "common/analysis/EventDetectionResult.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace pnq {

// The results a saved analysis body holds, read back from the flat field list
// of its file ("Analysis", the tag, then every field of the body), and what
// stands in for the values the body does not carry. Each reader gives nothing
// for a body it cannot read whole: a field missing or out of place, a number
// that is not one or not finite, a bin width not above 0, or a histogram of
// more than MaxSavedBins bins.

constexpr qint64 MaxSavedBins = 10000000;

struct SavedHistogram
{
    std::unique_ptr<Histogram> histogram;
    // The smallest whole range whose value window shows every saved bar.
    int range = 0;
    QString unit;
    double binSize = 0;
    int channel = 0; // index from 0
};

struct SavedSpectrum
{
    // The power values: the saved modules squared.
    std::vector<double> spectrum;
    int channel = 0;
    // Twice the saved "Bins" (the transform length), so that the rebuilt
    // window's step is the one of the saved frequencies.
    int bins = 0;
    double samplingRate = 0;
};

struct SavedEvents
{
    std::unique_ptr<EventDetectionResult> result;
    int channel = 0;
    QString unit;
    // The dwell histogram's bin width, and the smallest maximum holding every
    // saved bin of both histograms; the thresholds, the lower bound and the
    // polarity are not saved and stay neutral (0, 0, 0, positive).
    double bin = 0;
    double discardAbove = 0;
};

struct SavedIv
{
    // (voltage, mean current), both sweeps.
    std::set<std::pair<double, double>> points;
    int channel = 0;
    QString unit; // "[pA]"
};

struct SavedSteps
{
    std::unique_ptr<CurrentStepDetectionResult> result;
    CurrentStepBodyInfo info;
};

std::optional<SavedHistogram> readHistogramBody(const QStringList &fields);
std::optional<SavedSpectrum> readSpectrumBody(const QStringList &fields);
std::optional<SavedEvents> readEventsBody(const QStringList &fields);
std::optional<SavedIv> readIvBody(const QStringList &fields);
std::optional<SavedSteps> readStepsBody(const QStringList &fields);

} // namespace pnq
