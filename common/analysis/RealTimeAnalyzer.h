#pragma once

#include "common/analysis/IRealTimeAnalyzer.h"

// An analysis with a result of type T, which it owns: views only borrow the
// pointer for as long as they hold the analysis.
//
// Threads: the feed's worker runs analyzeBuffer()/analyze(); the GUI thread
// reads the result and changes settings. Each analysis guards its result and
// the settings its worker reads with a lock of its own, which the worker
// releases before any request that waits for the GUI thread.
template <class T>
class RealTimeAnalyzer : public IRealTimeAnalyzer
{
public:
    RealTimeAnalyzer(int channels, int channel) : channelsCount(channels), channelIndex(channel) {}
    RealTimeAnalyzer(const RealTimeAnalyzer &) = delete;
    RealTimeAnalyzer &operator=(const RealTimeAnalyzer &) = delete;

    // Each instant of the batch in order; analyses needing the whole batch override.
    void analyzeBuffer(std::vector<DataWrapper *> *batch) override
    {
        for (DataWrapper *instant : *batch)
            analyze(instant);
    }

    ~RealTimeAnalyzer() override
    {
        delete result;
        result = nullptr;
    }

    virtual T *getResult() { return result; }
    // Hands the result over: the caller owns it from now on and the analysis
    // holds none. Only once the feed has ended, with no batch to come.
    T *takeResult()
    {
        T *taken = result;
        result = nullptr;
        return taken;
    }
    virtual void analyze(DataWrapper *instant) = 0;

    int getChannelsCount() const { return channelsCount; }
    int getChannelIndex() const { return channelIndex; }

protected:
    // Created by the concrete analysis's constructor.
    T *result = nullptr;
    // Current channels handled.
    int channelsCount;
    // The channel a single-channel analysis works on.
    int channelIndex;
};
