#pragma once

// One sample instant as the analyses see it, whatever carries it: a live
// packet in the acquisition program, recorded values in the analysis program.
// The analyses thus know neither program's pipeline types.
class DataWrapper
{
public:
    virtual ~DataWrapper() = default;

    // Applied voltage, mV.
    virtual float getVc() const = 0;
    // Current of a channel, 0-based. Not range-checked: callers stay below
    // getCurrentChannelsCount().
    virtual float getValue(int channel) const = 0;
    virtual int getChannelsCount() const = 0;
    virtual int getCurrentChannelsCount() const = 0;
    virtual int getVoltageChannelsCount() const = 0;
    // Whether getVc() carries a measured voltage.
    virtual bool hasVc() const = 0;
};
