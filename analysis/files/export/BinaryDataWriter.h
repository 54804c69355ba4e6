#pragma once

#include "analysis/files/export/DataWriter.h"
#include "analysis/files/export/FirFilter.h"
#include "common/writers/BinaryDataWriter.h"

#include <optional>
#include <vector>

namespace pnq {

// Raw data files of an export: per sample instant the recorded currents,
// each through the chosen FIR low-pass filter, the applied voltage
// (unfiltered) and, when asked for, the time in ms; 32-bit floats in the
// machine's byte order.
class BinaryDataWriter : public HeaderDataWriter<::BinaryDataWriter>
{
public:
    // cutIndex: a position in getCutFrequencies(), 0 for no filtering. A
    // writer built with an index outside the list does not start.
    BinaryDataWriter(const MfrHeader_t &header, int cutIndex);
    ~BinaryDataWriter() override;

    QVector<double> getCutFrequencies() const { return FirTable::cutFrequencies(); }
    // Chooses the cut and restarts every channel's filter from zeros. Refused
    // (false, the filter kept) for an index outside the list and while saving.
    bool setCutFrequency(int index);
    int getCutIndex() const { return cutIndex; }
    // The filter in use, made for the header's rate.
    const FirFilter *getFilter() const { return filter ? &*filter : nullptr; }

    bool startSaving(QString header, QVector<QString> infos, QString labBookPath, bool timeColumn) override;
    // With the time column, one float more.
    int recordFloats() const override
    {
        return HeaderDataWriter<::BinaryDataWriter>::recordFloats() + (hasTimeColumn() ? 1 : 0);
    }

protected:
    const FirFilter *lowPass() const override { return filter && !filter->passesThrough() ? &*filter : nullptr; }
    // As rows.
    void saveData(std::vector<DataPacket> *batch, int n) override;
    void saveRows(const RowBlock *blocks, int count) override;

private:
    // The recorded channels' values of the n instants of the blocks as the
    // filter's inputs.
    void gatherInputs(const RowBlock *blocks, int count, int n, const QVector<int> &positions);

    const FirTable table;
    int cutIndex = -1;
    std::optional<FirFilter> filter;
    FirChannels channels;
    // Reused from batch to batch.
    std::vector<float> records;
    std::vector<double *> inputs;
};

} // namespace pnq
