#pragma once

#include "common/analysis/DataWrapper.h"

#include <vector>

namespace pnq {

// One recorded sampling instant: the currents of every recorded channel, in
// channel order, and the applied voltage (mV).
class SimpleDataWrapper : public DataWrapper
{
public:
    SimpleDataWrapper() = default;
    SimpleDataWrapper(float voltage, std::vector<float> currents);

    float getVc() const override { return voltage; }
    // Throws std::out_of_range outside the currents.
    float getValue(int channel) const override { return currents.at(std::size_t(channel)); }
    int getChannelsCount() const override { return int(currents.size()); }
    int getCurrentChannelsCount() const override { return int(currents.size()); }
    int getVoltageChannelsCount() const override { return 1; }
    bool hasVc() const override { return true; }

    // The instant of another sample, reusing the storage.
    void assign(const float *values, int count, float vc);

private:
    std::vector<float> currents;
    float voltage = 0.0f;
};

} // namespace pnq
