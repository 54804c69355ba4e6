/*
 * Keeps recently offered blocks as flat float rows and replays them as rebuilt packets to a
 * consumer listed late. record copies each block, lets go of the oldest blocks by age or count,
 * and publishes the oldest packet number kept. Released arrays are reused, up to four.
 */
#include "common/pipeline/PacketHistory.h"

#include <algorithm>

void PacketHistory::record(const DataPacket *block, int n, quint64 first, qint64 ms)
{
    if (n <= 0)
        return;
    Block b;
    b.ms = ms;
    b.first = first;
    b.n = n;
    b.currents = block[0].getCurrentChannelsCount();
    b.voltages = block[0].getVoltageChannelsCount();
    // Each packet takes its currents plus one voltage slot. For example, 17 currents in a block of
    // 100 packets give 18 × 100 = 1800 floats.
    const std::size_t stride = std::size_t(b.currents) + 1;
    if (!spare.empty()) {
        b.values = std::move(spare.back());
        spare.pop_back();
    }
    b.values.resize(stride * std::size_t(n));
    float *out = b.values.data();
    for (int i = 0; i < n; ++i, out += stride) {
        const DataPacket &p = block[i];
        // A packet with fewer currents than the block's first packet gets its missing columns
        // zeroed; extra currents are cut.
        const int c = std::min(p.getCurrentChannelsCount(), b.currents);
        std::copy(p.constValues(), p.constValues() + c, out);
        std::fill(out + c, out + b.currents, 0.0f);
        out[b.currents] = p.vc;
    }
    blocks.push_back(std::move(b));
    held += quint64(n);
    // With keepMs 5000 and ms 12000, blocks stamped before 7000 go. A block larger than
    // MostPackets empties the history entirely, including itself.
    while (!blocks.empty() && (blocks.front().ms < ms - keepMs || held > MostPackets))
        letGoOldest();
    // When nothing is kept, this is the number after the block just offered.
    oldestKept.store(blocks.empty() ? first + quint64(n) : blocks.front().first);
}

void PacketHistory::letGoOldest()
{
    Block &b = blocks.front();
    anyLetGo = true;
    // The latest stamp ever let go, which replay compares against.
    letGoMs = std::max(letGoMs, b.ms);
    held -= quint64(b.n);
    if (spare.size() < 4)
        spare.push_back(std::move(b.values));
    blocks.pop_front();
}

quint64 PacketHistory::replay(qint64 sinceMs, quint64 next, ContentConsumer<DataPacket> *consumer, bool *whole)
{
    // A block let go at sinceMs or later held some of it.
    *whole = !anyLetGo || letGoMs < sinceMs;
    auto from = std::find_if(blocks.begin(), blocks.end(), [sinceMs](const Block &b) { return b.ms >= sinceMs; });
    // Nothing is kept from sinceMs on, so nothing is given.
    if (from == blocks.end())
        return next;
    const quint64 firstGiven = from->first;
    std::vector<DataPacket> packets;
    for (auto b = from; b != blocks.end(); ++b) {
        const std::size_t stride = std::size_t(b->currents) + 1;
        packets.clear();
        packets.reserve(std::size_t(b->n));
        const float *in = b->values.data();
        for (int i = 0; i < b->n; ++i, in += stride) {
            DataPacket p(b->currents, b->voltages);
            // setValue writes through the array's non-const data, so each rebuilt packet detaches
            // from the shared zero array.
            for (int c = 0; c < b->currents; ++c)
                p.setValue(c, in[c]);
            p.setVc(in[b->currents]);
            packets.push_back(std::move(p));
        }
        // Blocks are given in stored order by copy; the vector is cleared and refilled for the
        // next block.
        consumer->receive(packets.data(), b->n);
    }
    return firstGiven;
}
