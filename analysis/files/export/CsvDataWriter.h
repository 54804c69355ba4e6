#pragma once

#include "analysis/files/export/DataWriter.h"
#include "common/writers/CsvDataWriter.h"

#include <vector>

namespace pnq {

// CSV data files of an export: every value of each packet, the applied
// voltage and, when asked for, the time in ms. Values past the header's
// channels (a merge) get columns named after their position.
class CsvDataWriter : public HeaderDataWriter<::CsvDataWriter>
{
public:
    // The longest time: "-1.23456789012346e-308".
    static constexpr int MaxTimeChars = 24;

    explicit CsvDataWriter(const MfrHeader_t &header);
    ~CsvDataWriter() override;

protected:
    // As rows.
    void saveData(std::vector<DataPacket> *batch, int n) override;
    void saveRows(const RowBlock *blocks, int count) override;

private:
    bool columnsWritten = false;
    // Reused from batch to batch.
    std::vector<char> text;
};

} // namespace pnq
