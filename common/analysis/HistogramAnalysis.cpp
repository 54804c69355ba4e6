/*
 * Counts each channel's samples into its own Histogram, one per channel given at construction, and
 * replaces the whole set on reset() or a new bin size. The worker's analyze() and analyzeBuffer()
 * and the GUI's takeHistogram() all hold the mutex. replaceHistograms() builds the new set without
 * it, swaps it in under the lock, then deletes the old set after releasing it, so counting waits
 * only for the swap.
 */
#include "common/analysis/HistogramAnalysis.h"

#include <algorithm>

// A negative channel count is passed on as 0.
HistogramAnalysis::HistogramAnalysis(int rangeMaximum, float binSize, int channels, int channel)
    : RealTimeAnalyzer(std::max(channels, 0), channel), binSize(binSize), rangeMaximum(float(rangeMaximum))
{
    result = new std::vector<Histogram *>();
    result->reserve(std::size_t(channelsCount));
    for (int i = 0; i < channelsCount; ++i)
        result->push_back(new Histogram(this->rangeMaximum, binSize));
}

HistogramAnalysis::~HistogramAnalysis()
{
    // The list itself may have been taken (takeResult()).
    if (result) {
        for (Histogram *histogram : *result)
            delete histogram;
    }
}

Histogram *HistogramAnalysis::takeHistogram(int channel)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!result || channel < 0 || channel >= int(result->size()))
        return nullptr;
    // Nulling the slot hands ownership to the caller: the destructor's delete of null does
    // nothing, and taking the same channel again returns null.
    Histogram *taken = (*result)[std::size_t(channel)];
    (*result)[std::size_t(channel)] = nullptr;
    return taken;
}

QString HistogramAnalysis::getName()
{
    return QStringLiteral("Histogram");
}

void HistogramAnalysis::analyze(DataWrapper *instant)
{
    std::lock_guard<std::mutex> guard(lock);
    // A packet never carries fewer channels than the device announced, but a
    // wrapper's value array must not be read past its end if it does.
    const int channels = std::min(channelsCount, instant->getCurrentChannelsCount());
    for (int i = 0; i < channels; ++i)
        (*result)[std::size_t(i)]->increment(instant->getValue(i));
}

void HistogramAnalysis::analyzeBuffer(std::vector<DataWrapper *> *batch)
{
    std::lock_guard<std::mutex> guard(lock);
    // Reserving the batch size once means gathering one channel's values does not reallocate, and
    // scratch keeps that capacity across batches.
    scratch.reserve(batch->size());
    for (int i = 0; i < channelsCount; ++i) {
        scratch.clear();
        for (const DataWrapper *instant : *batch) {
            // An instant with fewer channels than the analysis adds nothing to the higher
            // channels, so a channel can count fewer values than the batch holds.
            if (i < instant->getCurrentChannelsCount())
                scratch.push_back(instant->getValue(i));
        }
        (*result)[std::size_t(i)]->increment(scratch.data(), scratch.size());
    }
}

void HistogramAnalysis::setBinSize(float size)
{
    binSize = size;
    // The new width reaches counting only through fresh histograms, so every count made so far is
    // discarded.
    replaceHistograms();
}

void HistogramAnalysis::reset()
{
    replaceHistograms();
}

void HistogramAnalysis::replaceHistograms()
{
    std::vector<Histogram *> fresh;
    fresh.reserve(std::size_t(channelsCount));
    for (int i = 0; i < channelsCount; ++i)
        fresh.push_back(new Histogram(rangeMaximum, binSize));
    {
        std::lock_guard<std::mutex> guard(lock);
        // After the swap, fresh holds the old pointers, which are deleted below once the lock is
        // released.
        result->swap(fresh);
    }
    for (Histogram *old : fresh)
        delete old;
}
