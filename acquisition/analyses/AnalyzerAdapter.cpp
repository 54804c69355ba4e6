#include "acquisition/analyses/AnalyzerAdapter.h"

AnalyzerAdapter::AnalyzerAdapter(unsigned int batchSize, IRealTimeAnalyzer *analysis)
    : BufferedConsumer<DataPacket>(batchSize), analysis(analysis)
{
    name = analysis->getName();
    // A slow analysis loses batches here rather than the recording and the
    // display losing blocks at the ring.
    setReplaceNewestWhenFull(true);
}

AnalyzerAdapter::~AnalyzerAdapter()
{
    stop();
    waitForWorker();
}

void AnalyzerAdapter::receiveBuffer(std::vector<DataPacket> *batch)
{
    wrappers.reserve(batch->size());
    for (const DataPacket &packet : *batch)
        wrappers.emplace_back(packet);
    // Pointers only once the array is complete: it does not move any more.
    instants.reserve(wrappers.size());
    for (DataWrapperAdapter &wrapper : wrappers)
        instants.push_back(&wrapper);
    analysis->analyzeBuffer(&instants);
    instants.clear();
    // Lets the packets' value arrays go back to their single owners.
    wrappers.clear();
}
