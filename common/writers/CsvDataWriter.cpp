/*
 * Formats sample rows as CSV text and writes them. The rows go into a reused character buffer,
 * with the column row in front of the first batch of a recording. After a failed write, only the
 * complete lines the file holds are counted as samples. leadBytes reports the column row's size,
 * which only the first file carries.
 */
#include "common/writers/CsvDataWriter.h"

#include "common/writers/Instants.h"

#include <algorithm>
#include <charconv>
#include <cstring>

const char *const CsvDataWriter::WriteFailedText = "CSV: Write raw data failed.";

CsvDataWriter::CsvDataWriter(int current, int voltage, double rate, QVector<bool> switchedOff)
    : CsvDataWriter(current, voltage, rate, std::move(switchedOff), batchFor(rate))
{
}

CsvDataWriter::CsvDataWriter(int current, int voltage, double rate, QVector<bool> switchedOff,
                             unsigned int batchSize)
    : SplittableDataWriter(current, voltage, rate, std::move(switchedOff), batchSize)
{
}

CsvDataWriter::~CsvDataWriter()
{
    stop();
    waitForWorker();
}

QString CsvDataWriter::getExtension() const
{
    return QStringLiteral(".csv");
}

// Example: channels {0, 3} with voltage give "current channel 1,current channel 4,voltage channel
// [mV]\n". Without voltage the row ends in a comma.
QByteArray CsvDataWriter::columnRow(const QVector<int> &channels, bool voltage)
{
    QByteArray row;
    for (int c : channels)
        row += "current channel " + QByteArray::number(c + 1) + ',';
    if (voltage)
        row += "voltage channel [mV]";
    row += '\n';
    return row;
}

char *CsvDataWriter::putNumber(char *out, float value)
{
    // Locale-free and the same bytes as "%g" (precision 6), without its cost.
    return std::to_chars(out, out + MaxNumberChars, value, std::chars_format::general, 6).ptr;
}

namespace {

template <class Instants>
char *putFrom(char *out, Instants from, int n, const QVector<int> &channels, bool voltage)
{
    // Every channel value is followed by a comma, the last one too. The voltage comes last, and
    // only when asked for.
    for (int i = 0; i < n; ++i) {
        const float *v = from.values(i);
        const int count = from.count(i);
        for (int c : channels) {
            out = CsvDataWriter::putNumber(out, c < count ? v[c] : 0.0f);
            *out++ = ',';
        }
        if (voltage)
            out = CsvDataWriter::putNumber(out, from.voltage(i));
        *out++ = '\n';
    }
    return out;
}

} // namespace

char *CsvDataWriter::putRows(char *out, const DataPacket *packets, int n, const QVector<int> &channels, bool voltage)
{
    return putFrom(out, instants::Packets{packets}, n, channels, voltage);
}

char *CsvDataWriter::putRows(char *out, const RowBlock &block, int first, int n, const QVector<int> &channels,
                             bool voltage)
{
    return putFrom(out, instants::Rows(block, first), n, channels, voltage);
}

qint64 CsvDataWriter::leadBytes(int fileNumber) const
{
    // Only file 0 begins with the column row; the other files begin directly with data rows.
    return fileNumber == 0 ? columnRow(channelNumbers, voltageChannels > 0).size() : 0;
}

void CsvDataWriter::saveData(std::vector<DataPacket> *batch, int n)
{
    const bool voltage = voltageChannels > 0;
    QByteArray head;
    if (!columnRowWritten) {
        // Only the first file of a recording has it.
        head = columnRow(channelNumbers, voltage);
        // Set once per writer, so no later batch or file repeats the column row.
        columnRowWritten = true;
    }
    // Room for the worst case. Example: 2 channels give rowChars(2) = 3 × 13 + 1 = 40 bytes per
    // instant.
    const std::size_t room = std::size_t(head.size()) + std::size_t(n) * std::size_t(rowChars(packetPositions.size()));
    if (text.size() < room)
        text.resize(room);
    char *out = text.data();
    std::memcpy(out, head.constData(), std::size_t(head.size()));
    out = putRows(out + head.size(), batch->data(), n, packetPositions, voltage);
    // Counted as far as the file holds them, before a failure is reported.
    qint64 held = 0;
    if (writeHeld(text.data(), out - text.data(), held)) {
        addWrittenSamples(n);
        return;
    }
    // The whole lines the file holds after the column row.
    const char *const rows = text.data() + qMin(held, qint64(head.size()));
    const char *const end = text.data() + held;
    addWrittenSamples(int(std::count(rows, end, '\n')));
    onErrorSaving(QString::fromLatin1(WriteFailedText));
}
