#pragma once

#include "common/analysis/DataWrapper.h"

#include <memory>
#include <vector>

// An instant made of plain values, as the tests need them.
class ValuesWrapper : public DataWrapper
{
public:
    explicit ValuesWrapper(std::vector<float> currents, float vc = 0.0f) : values(std::move(currents)), voltage(vc) {}

    float getVc() const override { return voltage; }
    float getValue(int channel) const override { return values.at(std::size_t(channel)); }
    int getChannelsCount() const override { return int(values.size()) + 1; }
    int getCurrentChannelsCount() const override { return int(values.size()); }
    int getVoltageChannelsCount() const override { return 1; }
    bool hasVc() const override { return true; }

    std::vector<float> values;
    float voltage;
};

// A batch of wrappers that owns them, and the pointer vector the analyses take.
struct Batch
{
    std::vector<std::unique_ptr<ValuesWrapper>> owned;
    std::vector<DataWrapper *> pointers;

    void add(std::vector<float> currents, float vc = 0.0f)
    {
        owned.push_back(std::make_unique<ValuesWrapper>(std::move(currents), vc));
        pointers.push_back(owned.back().get());
    }
};

// `count` instants of `channels` currents: channel c of instant i is f(i, c),
// its voltage f(i, -1).
template <class F>
Batch batchOf(int count, int channels, F f)
{
    Batch batch;
    for (int i = 0; i < count; ++i) {
        std::vector<float> currents;
        for (int c = 0; c < channels; ++c)
            currents.push_back(f(i, c));
        batch.add(std::move(currents), f(i, -1));
    }
    return batch;
}
