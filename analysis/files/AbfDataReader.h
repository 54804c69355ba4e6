#pragma once

#include "analysis/files/DataReader.h"

#include <QVector>

#include <memory>
#include <vector>

class ABF;

// An ABF 2.0 file of interleaved 16-bit channels (current, then voltage),
// read through the ABF file class and scaled to physical values. A file whose
// protocol, ADC records or data lie beyond its end, or whose range, gains or
// scale factors are zero or not finite, is not ok and holds no rows.
class AbfDataReader : public DataReader
{
public:
    static constexpr int WindowBytes = 32768;

    // The file is opened by its name; the QFile itself stays closed.
    AbfDataReader(QFile *file, int columns);
    ~AbfDataReader() override;

    long long getSize() const { return getRows(); }

protected:
    int loadBuffer(long long firstRow, int rows, float *out) override;

private:
    bool readScales();

    std::unique_ptr<ABF> abf;
    float adcRange = 0;
    QVector<float> offsets;
    QVector<float> gains;
    std::vector<qint16> raw; // one window of values, under the file lock
};
