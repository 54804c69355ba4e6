#pragma once

#include "common/analysis/DataWrapper.h"

#include <QString>

#include <vector>

// Every analysis, live or offline. A feed calls analyzeBuffer() one batch at a
// time from one thread; the analysis must neither change the batch nor keep
// any wrapper after the call returns.
class IRealTimeAnalyzer
{
public:
    virtual void analyzeBuffer(std::vector<DataWrapper *> *batch) = 0;
    // Once, after the feed of a run has stopped.
    virtual void finishConsuming() {}
    // Display name; it also names the analysis's consumer.
    virtual QString getName() { return QString(); }
    virtual ~IRealTimeAnalyzer() = default;
};
