#pragma once

#include "common/pipeline/DataPacket.h"
#include "common/pipeline/RowBlock.h"

// The sample instants a writer converts, read the same way whether they come
// as packets (one per instant, from an amplifier) or as a block of rows (a
// recording read back): each conversion is written once, over these.
namespace instants {

// n packets. Conversions take these by value, so that what they hold stays
// in registers while the output is written.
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
    explicit Rows(const RowBlock &block, int first = 0)
        : base(block.data() + std::size_t(first) * std::size_t(block.getStride())),
          stride(std::size_t(block.getStride())),
          width(block.getWidth())
    {
    }

    const float *values(int i) const { return base + std::size_t(i) * stride; }
    int count(int) const { return width; }
    float voltage(int i) const { return values(i)[width]; }
    void prefetch(int) const {}

    const float *base;
    std::size_t stride;
    int width;
};

} // namespace instants
