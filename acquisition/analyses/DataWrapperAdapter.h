#pragma once

#include "common/analysis/DataWrapper.h"
#include "common/pipeline/DataPacket.h"

// A live packet seen as an analysis instant. It keeps its own copy of the
// packet (which shares the value array until someone writes), so an analysis
// may read any instant of its batch in any order.
class DataWrapperAdapter : public DataWrapper
{
public:
    explicit DataWrapperAdapter(const DataPacket &packet) : packet(packet) {}

    float getVc() const override { return packet.vc; }
    float getValue(int channel) const override { return packet.getValue(channel); }
    int getChannelsCount() const override { return packet.getChannelsCount(); }
    int getCurrentChannelsCount() const override { return packet.getCurrentChannelsCount(); }
    int getVoltageChannelsCount() const override { return packet.getVoltageChannelsCount(); }
    // The amplifiers always send the applied voltage; without a voltage
    // channel the packet's field holds what the device put there.
    bool hasVc() const override { return true; }

private:
    DataPacket packet;
};
