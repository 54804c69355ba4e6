#pragma once

#include "acquisition/analyses/AnalyzerAdapter.h"
#include "common/pipeline/DataPacket.h"

#include <cstddef>
#include <vector>

using PacketBatches = std::vector<std::vector<DataPacket>>;

// `instants` packets of `channels` currents and a voltage, in batches of
// `batchPackets`; fill(i, packet) sets instant i's values.
template <class Fill>
PacketBatches packetBatches(std::size_t instants, int channels, std::size_t batchPackets, Fill fill)
{
    PacketBatches out;
    for (std::size_t i = 0; i < instants; ++i) {
        if (out.empty() || out.back().size() == batchPackets)
            out.emplace_back();
        DataPacket p(channels, 1);
        fill(i, p);
        out.back().push_back(p);
    }
    return out;
}

// The adapter consumer's batch step as the acquisition program runs it (one
// wrapper per packet, then the analysis), over every batch once.
inline void feedThroughAdapter(unsigned int batchPackets, IRealTimeAnalyzer *analysis, PacketBatches &batches)
{
    AnalyzerAdapter adapter(batchPackets, analysis);
    for (std::vector<DataPacket> &batch : batches)
        adapter.receiveBuffer(&batch);
}
