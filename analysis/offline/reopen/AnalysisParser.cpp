/*
 * Dispatches a saved analysis's field list on its tag to one builder per analysis kind. Each
 * builder parses the body with the matching read*Body function, gives null when parsing yields
 * nothing or the list pointer is null, and otherwise passes the parsed results into a new window
 * of that kind.
 */
#include "analysis/offline/reopen/AnalysisParser.h"

#include "analysis/offline/EventDetectView.h"
#include "analysis/offline/FFTView.h"
#include "analysis/offline/HistogramView.h"
#include "analysis/offline/iv/IVGraphView.h"
#include "analysis/offline/reopen/SavedBodies.h"
#include "analysis/offline/stepview/CurrentStepView.h"

namespace pnq {

AnalysisWidget *AnalysisParser::fromFile(QStringList *fields)
{
    // Field 0 is not checked; a list shorter than two fields has no tag to dispatch on.
    if (!fields || fields->size() < 2)
        return nullptr;
    const QString &tag = fields->at(1);
    if (tag == QLatin1String("Histogram"))
        return histogramFile(fields);
    if (tag == QLatin1String("FFT"))
        return fftFile(fields);
    if (tag == QLatin1String("EventDetection"))
        return eventDetectFile(fields);
    if (tag == QLatin1String("IV"))
        return ivGraphFile(fields);
    if (tag == QLatin1String("CurrentStepDetection"))
        return currentStepFile(fields);
    // An unknown tag, or one differing only in case, gives no window.
    return nullptr;
}

HistogramView *AnalysisParser::histogramFile(QStringList *fields)
{
    std::optional<SavedHistogram> saved = fields ? readHistogramBody(*fields) : std::nullopt;
    if (!saved)
        return nullptr;
    // release() hands the histogram to the new view, so the parsed struct no longer owns it when
    // it is destroyed.
    return new HistogramView(saved->histogram.release(), saved->range, saved->unit, saved->binSize, saved->channel);
}

FFTView *AnalysisParser::fftFile(QStringList *fields)
{
    std::optional<SavedSpectrum> saved = fields ? readSpectrumBody(*fields) : std::nullopt;
    if (!saved)
        return nullptr;
    // The squared modules are moved into a new heap vector that is passed to the view.
    return new FFTView(new std::vector<double>(std::move(saved->spectrum)), saved->channel, saved->bins,
                       saved->samplingRate);
}

EventDetectView *AnalysisParser::eventDetectFile(QStringList *fields)
{
    std::optional<SavedEvents> saved = fields ? readEventsBody(*fields) : std::nullopt;
    if (!saved)
        return nullptr;
    // The body holds neither the recording's range nor the detection's
    // thresholds: the window's defaults, and a time span of 1 s for the rate.
    return new EventDetectView(saved->result.release(), saved->channel, 200, saved->unit, 0.0, 0.0, saved->bin, 0.0,
                               saved->discardAbove, false, 0.0, 1.0);
}

IVGraphView *AnalysisParser::ivGraphFile(QStringList *fields)
{
    std::optional<SavedIv> saved = fields ? readIvBody(*fields) : std::nullopt;
    if (!saved)
        return nullptr;
    // The region of interest is not saved: 0.
    return new IVGraphView(std::move(saved->points), saved->channel, saved->unit, 0);
}

CurrentStepView *AnalysisParser::currentStepFile(QStringList *fields)
{
    std::optional<SavedSteps> saved = fields ? readStepsBody(*fields) : std::nullopt;
    if (!saved)
        return nullptr;
    const CurrentStepBodyInfo &info = saved->info;
    // The result object is released to the view; the other fields come from the body's header
    // fields.
    return new CurrentStepView(saved->result.release(), info.channel, info.unitText, info.threshold, info.minDuration);
}

} // namespace pnq
