#include "analysis/files/export/BinaryDataWriter.h"

#include <algorithm>
#include <vector>

namespace pnq {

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
    const QVector<int> positions = k == packetPositions.size() ? packetPositions : packetPositions.mid(0, k);
    if (filter->passesThrough()) {
        // The values as they are: no history is needed again, as the filter
        // cannot change while saving.
        ::BinaryDataWriter::fillRecords(packets, n, positions, true, records.data(), stride);
    } else {
        gatherInputs(packets, n, positions);
        channels.runAll(*filter, k, n, records.data(), stride);
        for (int i = 0; i < n; ++i)
            records[std::size_t(i) * std::size_t(stride) + std::size_t(k)] = packets[i].vc;
    }
    if (hasTimeColumn()) {
        for (int i = 0; i < n; ++i)
            records[std::size_t(i) * std::size_t(stride) + std::size_t(k) + 1] = float(nextTime());
    }
    if (!writeData(records.data(), int(floats)))
        onErrorSaving(QStringLiteral("DAT: Write raw data failed."));
}

void BinaryDataWriter::gatherInputs(const DataPacket *packets, int n, const QVector<int> &positions)
{
    const int k = positions.size();
    inputs.resize(std::size_t(k));
    int needed = 0;
    for (int j = 0; j < k; ++j) {
        inputs[std::size_t(j)] = channels.inputs(j, n);
        needed = qMax(needed, positions.at(j) + 1);
    }
    // One pass over the batch, each packet's values spread to the channels.
    double *const *in = inputs.data();
    const int *at = positions.constData();
    for (int i = 0; i < n; ++i) {
        const DataPacket &p = packets[i];
        const float *v = p.constValues();
        const int count = p.getCurrentChannelsCount();
        if (count >= needed) {
            for (int j = 0; j < k; ++j)
                in[j][i] = double(v[at[j]]);
        } else {
            for (int j = 0; j < k; ++j)
                in[j][i] = at[j] < count ? double(v[at[j]]) : 0.0;
        }
    }
}

} // namespace pnq
