#pragma once

#include "acquisition/analyses/DataWrapperAdapter.h"
#include "common/analysis/IRealTimeAnalyzer.h"
#include "common/pipeline/BufferedConsumer.h"
#include "common/pipeline/DataPacket.h"

#include <vector>

// Feeds one analysis from the packet stream: full batches (at least 1000
// packets) go to the analysis on the consumer's own worker, one batch at a
// time. It never holds the stream back: at its queue's bound a new batch
// replaces the newest waiting one (counted in the log), so a worker that
// falls behind loses batches here, never the recording or the display.
// The analysis is borrowed: deleting the adapter leaves it as it is.
class AnalyzerAdapter : public BufferedConsumer<DataPacket>
{
public:
    AnalyzerAdapter(unsigned int batchSize, IRealTimeAnalyzer *analysis);
    // receiveBuffer() uses this object's members: the worker must be over first.
    ~AnalyzerAdapter() override;

    void receiveBuffer(std::vector<DataPacket> *batch) override;

    IRealTimeAnalyzer *getAnalysis() const { return analysis; }

private:
    IRealTimeAnalyzer *const analysis;
    // The batch's instants, one array reused from batch to batch (worker only).
    std::vector<DataWrapperAdapter> wrappers;
    std::vector<DataWrapper *> instants;
};
