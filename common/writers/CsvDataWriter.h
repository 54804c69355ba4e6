#pragma once

#include "common/writers/SplittableDataWriter.h"

#include <QByteArray>

#include <vector>

// CSV data files (".csv", ASCII, "\n" line ends). The first file of a
// recording begins with the column row; every row holds the active channels'
// currents, each followed by ",", then the applied voltage in mV when there is
// a voltage channel. Numbers as C's "%g": six significant digits.
class CsvDataWriter : public SplittableDataWriter
{
    Q_OBJECT

public:
    // The longest number: "-1.23457e-38".
    static constexpr int MaxNumberChars = 12;
    // The error of a failed write, named as the other formats name theirs.
    static const char *const WriteFailedText;

    CsvDataWriter(int currentChannels, int voltageChannels, double samplingRate, QVector<bool> switchedOff);
    ~CsvDataWriter() override;

    QString getExtension() const override;

    static QByteArray columnRow(const QVector<int> &channels, bool voltage);
    // Writes the number at out (room for MaxNumberChars), returns its end.
    static char *putNumber(char *out, float value);
    // The rows of n packets at out, returns their end. Room needed: rowChars() per packet.
    static char *putRows(char *out, const DataPacket *packets, int n, const QVector<int> &channels, bool voltage);
    // The same from rows first .. first + n - 1 of a block.
    static char *putRows(char *out, const RowBlock &block, int first, int n, const QVector<int> &channels,
                         bool voltage);
    static int rowChars(int channels) { return (channels + 1) * (MaxNumberChars + 1) + 1; }

protected:
    // For variants with their own batch size.
    CsvDataWriter(int currentChannels, int voltageChannels, double samplingRate, QVector<bool> switchedOff,
                  unsigned int batchSize);
    void saveData(std::vector<DataPacket> *batch, int n) override;
    // The column row, before the first file's rows.
    qint64 leadBytes(int fileNumber) const override;

private:
    bool columnRowWritten = false;
    // Reused from batch to batch.
    std::vector<char> text;
};
