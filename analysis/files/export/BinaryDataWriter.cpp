#include "analysis/files/export/BinaryDataWriter.h"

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
    for (int j = 0; j < k; ++j) {
        const int position = packetPositions.at(j);
        double *in = channels.inputs(j, n);
        for (int i = 0; i < n; ++i) {
            const DataPacket &p = packets[i];
            in[i] = position < p.getCurrentChannelsCount() ? double(p.getValue(position)) : 0.0;
        }
        channels.run(j, *filter, n, records.data() + j, stride);
    }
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
