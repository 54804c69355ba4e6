#pragma once

#include "common/pipeline/DataPacket.h"
#include "common/pipeline/RowBlock.h"

// The sample instants a writer converts, read the same way whether they come
// as packets (one per instant, from an amplifier) or as a block of rows (a
// recording read back): each conversion is written once, over these.
namespace instants {

// n packets.
struct Packets
{
    const DataPacket *packets;

    const float *values(int i) const { return packets[i].constValues(); }
    int count(int i) const { return packets[i].getCurrentChannelsCount(); }
    float voltage(int i) const { return packets[i].vc; }
    // Each packet's values lie in an array of their own: worth fetching ahead.
    void prefetch(int i) const { __builtin_prefetch(packets[i].constValues()); }
};

// The rows of a block from row `first` on.
struct Rows
{
    const RowBlock &block;
    int first = 0;

    const float *values(int i) const { return block.row(first + i); }
    int count(int) const { return block.getWidth(); }
    float voltage(int i) const { return block.voltage(first + i); }
    void prefetch(int) const {}
};

} // namespace instants
