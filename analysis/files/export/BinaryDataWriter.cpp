#include "analysis/files/export/BinaryDataWriter.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace pnq {

namespace {

// The channels' filters are independent; one thread filters a whole batch
// of 16 channels at a third of what a fast device streams, so large batches
// are shared out among a few threads, each a block of adjacent channels.
constexpr int FilterThreads = 4;
// Below this many inputs per batch, starting threads costs more than it saves.
constexpr long long ParallelInputs = 1 << 15;

} // namespace

void BinaryDataWriter::filterChannels(int k, int n, int stride)
{
    const auto block = [this, n, stride](int from, int to) {
        for (int j = from; j < to; ++j)
            channels.run(j, *filter, n, records.data() + j, stride);
    };
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = std::min({k, FilterThreads, cores});
    if (threads <= 1 || filter->passesThrough() || (long long)k * n < ParallelInputs) {
        block(0, k);
        return;
    }
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(block, k * t / threads, k * (t + 1) / threads);
    block(0, k / threads);
    for (std::thread &helper : helpers)
        helper.join();
}

BinaryDataWriter::BinaryDataWriter(const MfrHeader_t &header, int index)
    : HeaderDataWriter<::BinaryDataWriter>(header), channels(packetPositions.size())
{
    name = QStringLiteral("Binary Data Writer");
    setCutFrequency(index);
}

BinaryDataWriter::~BinaryDataWriter()
{
    stop();
    waitForWorker();
}

bool BinaryDataWriter::setCutFrequency(int index)
{
    if (checkStarted())
        return false;
    const FirFilter *chosen = table.findClosest(index, samplingRate);
    if (!chosen)
        return false;
    cutIndex = index;
    filter = chosen;
    channels.clear();
    return true;
}

bool BinaryDataWriter::startSaving(QString header, QVector<QString> infos, QString labBookPath, bool timeColumn)
{
    if (!filter || checkStarted())
        return false;
    // One history per recorded channel: the list may have been replaced
    // since the construction.
    channels = FirChannels(packetPositions.size());
    return HeaderDataWriter<::BinaryDataWriter>::startSaving(std::move(header), std::move(infos),
                                                             std::move(labBookPath), timeColumn);
}

void BinaryDataWriter::saveData(std::vector<DataPacket> *batch, int n)
{
    addWrittenSamples(n);
    const int k = qMin(packetPositions.size(), channels.channelsCount());
    const int stride = k + 1 + (hasTimeColumn() ? 1 : 0);
    const std::size_t floats = std::size_t(n) * std::size_t(stride);
    if (records.size() < floats)
        records.resize(floats);
    const DataPacket *packets = batch->data();
    for (int j = 0; j < k; ++j) {
        const int position = packetPositions.at(j);
        double *in = channels.inputs(j, n);
        for (int i = 0; i < n; ++i) {
            const DataPacket &p = packets[i];
            in[i] = position < p.getCurrentChannelsCount() ? double(p.getValue(position)) : 0.0;
        }
    }
    filterChannels(k, n, stride);
    for (int i = 0; i < n; ++i) {
        float *record = records.data() + std::size_t(i) * std::size_t(stride);
        record[k] = packets[i].vc;
        if (hasTimeColumn())
            record[k + 1] = float(nextTime());
    }
    if (!writeData(records.data(), int(floats)))
        onErrorSaving(QStringLiteral("DAT: Write raw data failed."));
}

} // namespace pnq
