#pragma once

// Analyses for the runner's tests: one that records what it is given, one
// that holds its first batch until the test lets it go.
#include "common/analysis/IRealTimeAnalyzer.h"

#include <condition_variable>
#include <mutex>
#include <vector>

// Every batch's size and wrappers, and every instant's values (currents, then
// the voltage), in the order given.
class CountingAnalysis : public IRealTimeAnalyzer
{
public:
    void analyzeBuffer(std::vector<DataWrapper *> *batch) override
    {
        sizes.push_back(batch->size());
        wrappers.push_back(*batch);
        for (const DataWrapper *instant : *batch) {
            std::vector<float> row;
            for (int c = 0; c < instant->getCurrentChannelsCount(); ++c)
                row.push_back(instant->getValue(c));
            row.push_back(instant->getVc());
            instants.push_back(row);
        }
    }

    std::vector<std::size_t> sizes;
    std::vector<std::vector<DataWrapper *>> wrappers;
    std::vector<std::vector<float>> instants;
};

// Holds every batch that reaches it until released; counts them. Owned by
// the test, so that it outlives the analyses that pass through it.
class Gate
{
public:
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++calls;
        entered.notify_all();
        opened.wait(lock, [this] { return open; });
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered.wait(lock, [this] { return calls > 0; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
    int callCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::condition_variable entered;
    std::condition_variable opened;
    bool open = false;
    int calls = 0;
};

class GateAnalysis : public IRealTimeAnalyzer
{
public:
    explicit GateAnalysis(Gate &gate) : gate(gate) {}
    void analyzeBuffer(std::vector<DataWrapper *> *) override { gate.pass(); }

private:
    Gate &gate;
};
