#pragma once

#include "common/writers/SplittableDataWriter.h"

// Raw data files (".dat"): no header, one record per sample instant of one
// 32-bit float per active channel, in channel order, then the applied voltage
// in mV, in the machine's (little-endian) byte order. The voltage float is
// always there, 0.0 without a voltage channel: the files are read back with
// active channels + 1 columns.
class BinaryDataWriter : public SplittableDataWriter
{
    Q_OBJECT

public:
    BinaryDataWriter(int currentChannels, int voltageChannels, double samplingRate, QVector<bool> switchedOff);
    ~BinaryDataWriter() override;

    QString getExtension() const override;

    // Floats of one record (a variant may add columns).
    virtual int recordFloats() const { return packetPositions.size() + 1; }
    // The records of n packets into out, one every stride floats (0: channels
    // + 1, no gap): the channels, then the voltage. A channel beyond a
    // packet's own count reads 0.0; floats between records are left as they are.
    static void fillRecords(const DataPacket *packets, int n, const QVector<int> &channels, bool voltage, float *out,
                            int stride = 0);
    // The same from the rows of a block.
    static void fillRecords(const RowBlock &block, const QVector<int> &channels, bool voltage, float *out,
                            int stride = 0);

    // count floats, in one write.
    bool writeData(const float *data, int count);

protected:
    // For variants with their own batch size.
    BinaryDataWriter(int currentChannels, int voltageChannels, double samplingRate, QVector<bool> switchedOff,
                     unsigned int batchSize);
    void saveData(std::vector<DataPacket> *batch, int n) override;
    qint64 wholeRowBytes(const char *data, qint64 bytes) const override;
    qint64 rowBytes(const QString &path, qint64 from, quint64 rows) const override;

private:
    // Reused from batch to batch: no allocation in the steady state.
    std::vector<float> records;
};
