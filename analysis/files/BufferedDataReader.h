#pragma once

#include "analysis/files/DataReader.h"

// A raw data file (".dat"): rows of 32-bit little-endian floats, no header; a
// partial row at the end is ignored. Windows of 8,192 rows.
class BufferedDataReader : public DataReader
{
public:
    static constexpr int WindowRows = 8192;

    // The file open for reading.
    BufferedDataReader(QFile *file, int columns);

protected:
    int loadBuffer(long long firstRow, int rows, float *out) override;
};
