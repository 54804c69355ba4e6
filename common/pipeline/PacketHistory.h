#pragma once

#include "common/pipeline/DataPacket.h"
#include "common/pipeline/OfferedHistory.h"

#include <atomic>
#include <deque>
#include <vector>

// The packets a device's manager offered in the last `keepMs`, as their
// values (a copy, so that the ring's slots keep their own arrays).
class PacketHistory : public OfferedHistory<DataPacket>
{
public:
    explicit PacketHistory(qint64 keepMs) : keepMs(keepMs) {}

    void record(const DataPacket *block, int n, quint64 first, qint64 ms) override;
    quint64 replay(qint64 sinceMs, quint64 next, ContentConsumer<DataPacket> *consumer, bool *whole) override;
    quint64 oldest() const override { return oldestKept.load(); }

    // Packets kept now.
    quint64 packets() const { return held; }

private:
    // However the clock goes: a bound on the memory.
    static constexpr quint64 MostPackets = quint64(1) << 21;

    struct Block {
        qint64 ms = 0;
        quint64 first = 0;
        int n = 0;
        int currents = 0;
        int voltages = 0;
        // Per packet its currents, then the voltage.
        std::vector<float> values;
    };
    void letGoOldest();

    const qint64 keepMs;
    std::deque<Block> blocks;
    std::vector<std::vector<float>> spare;
    quint64 held = 0;
    bool anyLetGo = false;
    qint64 letGoMs = 0;
    std::atomic<quint64> oldestKept{0};
};
