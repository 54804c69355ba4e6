/*
 * Writes the export's raw float records. Each recorded channel goes through a FIR low-pass chosen
 * from the table by index, or is copied as it is when the chosen filter passes everything. Packets
 * become row blocks, and each batch is laid out as records of stride floats: k currents, the
 * unfiltered voltage, and the time when asked for. The filter and the per-channel histories change
 * only before saving: setCutFrequency clears the histories, and startSaving rebuilds them to the
 * current channel count. A failed filter run drops the whole batch and reports an error.
 */
#include "analysis/files/export/BinaryDataWriter.h"

#include <algorithm>
#include <vector>

namespace pnq {

BinaryDataWriter::BinaryDataWriter(const MfrHeader_t &header, int index)
    : HeaderDataWriter<::BinaryDataWriter>(header), channels(packetPositions.size())
{
    name = QStringLiteral("Binary Data Writer");
    // A bad index leaves filter empty, so the constructor succeeds but startSaving refuses later.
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
    // An index outside the table gives nothing, and the old filter and cutIndex stay as they were.
    std::optional<FirFilter> chosen = table.filterFor(index, samplingRate);
    if (!chosen)
        return false;
    cutIndex = index;
    filter = std::move(chosen);
    // The histories are dropped so that the next start runs the new filter from zeros.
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
    const std::vector<RowBlock> blocks = blocksOf(batch->data(), n);
    saveRows(blocks.data(), int(blocks.size()));
}

void BinaryDataWriter::saveRows(const RowBlock *blocks, int count)
{
    const int n = RowBlock::rowsIn(blocks, count);
    addWrittenSamples(n);
    // k keeps the work within the histories that exist. stride counts the currents, the voltage
    // and the optional time: 2 currents with time give 4 floats per instant.
    const int k = qMin(packetPositions.size(), channels.channelsCount());
    const int stride = k + 1 + (hasTimeColumn() ? 1 : 0);
    const std::size_t floats = std::size_t(n) * std::size_t(stride);
    // The buffer only grows, so a smaller batch reuses it; floats, not records.size(), bounds what
    // is written.
    if (records.size() < floats)
        records.resize(floats);
    const QVector<int> positions = k == packetPositions.size() ? packetPositions : packetPositions.mid(0, k);
    if (filter->passesThrough()) {
        // The values as they are: no history is needed again, as the filter
        // cannot change while saving.
        float *out = records.data();
        for (int b = 0; b < count; ++b) {
            if (b + 1 < count)
                blocks[b + 1].prefetch();
            ::BinaryDataWriter::fillRecords(blocks[b], positions, true, out, stride);
            out += std::size_t(blocks[b].getRows()) * std::size_t(stride);
        }
    } else {
        gatherInputs(blocks, count, n, positions);
        if (!channels.runAll(*filter, k, n, records.data(), stride)) {
            // Nothing of a batch filtered in part is written.
            onErrorSaving(QStringLiteral("FIR: a filter thread could not be started."));
            return;
        }
        // The voltage sits at offset k of each record and steps by stride: with k 2 and stride 3
        // it lands at floats 2, 5, 8.
        float *voltage = records.data() + k;
        for (int b = 0; b < count; ++b) {
            for (int i = 0; i < blocks[b].getRows(); ++i, voltage += stride)
                *voltage = blocks[b].voltage(i);
        }
    }
    // The time goes in slot k+1, after the voltage. nextTime advances once per instant, so times
    // continue across batches.
    if (hasTimeColumn()) {
        for (int i = 0; i < n; ++i)
            records[std::size_t(i) * std::size_t(stride) + std::size_t(k) + 1] = float(nextTime());
    }
    if (!writeData(records.data(), int(floats)))
        onErrorSaving(QStringLiteral("DAT: Write raw data failed."));
}

void BinaryDataWriter::gatherInputs(const RowBlock *blocks, int count, int n, const QVector<int> &positions)
{
    const int k = positions.size();
    inputs.resize(std::size_t(k));
    // needed is the highest position plus one; rows at least that wide take the loop without the
    // width test.
    int needed = 0;
    for (int j = 0; j < k; ++j) {
        // inputs[j] is the array channels.inputs gives for n values of channel j; s counts
        // instants across all blocks, so it runs from 0 to n-1.
        inputs[std::size_t(j)] = channels.inputs(j, n);
        needed = qMax(needed, positions.at(j) + 1);
    }
    // One pass over the rows, each instant's values spread to the channels.
    double *const *in = inputs.data();
    const int *at = positions.constData();
    int s = 0;
    for (int b = 0; b < count; ++b) {
        if (b + 1 < count)
            blocks[b + 1].prefetch();
        const RowBlock &block = blocks[b];
        const int width = block.getWidth();
        for (int i = 0; i < block.getRows(); ++i, ++s) {
            const float *v = block.row(i);
            // A narrower row reads 0 for positions past its width: positions {0,3} with width 2
            // give channel 1 a 0.
            if (width >= needed) {
                for (int j = 0; j < k; ++j)
                    in[j][s] = double(v[at[j]]);
            } else {
                for (int j = 0; j < k; ++j)
                    in[j][s] = at[j] < width ? double(v[at[j]]) : 0.0;
            }
        }
    }
}

} // namespace pnq
