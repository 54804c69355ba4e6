/*
 * Turns sample instants into fixed-size float records and writes them. fillRecords builds the
 * records either from packets or from the rows of a block, and both paths share fillFrom; a block
 * whose layout already matches a record is copied whole. saveData fills the reused records buffer,
 * writes it in one call, and counts only the whole records the file holds. wholeRowBytes and
 * rowBytes give record sizes in bytes, so trims and cut-backs land on record boundaries.
 */
#include "common/writers/BinaryDataWriter.h"

#include "common/writers/Instants.h"

#include <cstring>

namespace {

// How many instants ahead of the one being filled the source is asked to prefetch.
constexpr int Ahead = 8;

// The Instants type supplies values, count, voltage and prefetch for instant i. This lets the same
// loop serve both packets and block rows.
template <class Instants>
void fillFrom(Instants from, int n, const QVector<int> &channels, bool voltage, float *out, int stride)
{
    const int k = channels.size();
    if (stride <= 0)
        stride = k + 1;
    const int *index = channels.constData();
    // Any order: an instant must hold the highest position to be read directly.
    int needed = 0;
    // Positions 0, 1, 2, ... (the usual case): a plain copy of each instant's values.
    bool leading = true;
    for (int j = 0; j < k; ++j) {
        needed = qMax(needed, index[j] + 1);
        leading = leading && index[j] == j;
    }
    for (int i = 0; i < n; ++i) {
        if (i + Ahead < n)
            from.prefetch(i + Ahead);
        const float *v = from.values(i);
        const int count = from.count(i);
        // Example: channels {0, 2} give needed = 3. A packet holding only 2 values takes this
        // path, and channel 2 is written as 0.0.
        if (count < needed) {
            for (int j = 0; j < k; ++j)
                out[j] = index[j] < count ? v[index[j]] : 0.0f;
        } else if (leading) {
            std::memcpy(out, v, std::size_t(k) * sizeof(float));
        } else {
            for (int j = 0; j < k; ++j)
                out[j] = v[index[j]];
        }
        // The voltage slot is always written, so every record is the same size.
        out[k] = voltage ? from.voltage(i) : 0.0f;
        out += stride;
    }
}

} // namespace

BinaryDataWriter::BinaryDataWriter(int current, int voltage, double rate, QVector<bool> switchedOff)
    : BinaryDataWriter(current, voltage, rate, std::move(switchedOff), batchFor(rate))
{
}

BinaryDataWriter::BinaryDataWriter(int current, int voltage, double rate, QVector<bool> switchedOff,
                                   unsigned int batchSize)
    : SplittableDataWriter(current, voltage, rate, std::move(switchedOff), batchSize)
{
    name = QStringLiteral("Binary Data Writer");
}

BinaryDataWriter::~BinaryDataWriter()
{
    stop();
    waitForWorker();
}

QString BinaryDataWriter::getExtension() const
{
    return QStringLiteral(".dat");
}

void BinaryDataWriter::fillRecords(const DataPacket *packets, int n, const QVector<int> &channels, bool voltage,
                                   float *out, int stride)
{
    fillFrom(instants::Packets{packets}, n, channels, voltage, out, stride);
}

void BinaryDataWriter::fillRecords(const RowBlock &block, const QVector<int> &channels, bool voltage, float *out,
                                   int stride)
{
    const int k = channels.size();
    // Every current of the block in its order, then the voltage: the block's
    // rows are the records.
    bool whole = voltage && k == block.getWidth() && (stride <= 0 || stride == k + 1);
    // Any channel out of its own position, such as {1, 0}, sends the block to the per-instant
    // path.
    for (int j = 0; whole && j < k; ++j)
        whole = channels.at(j) == j;
    if (whole) {
        std::memcpy(out, block.data(), std::size_t(block.getRows()) * std::size_t(k + 1) * sizeof(float));
        return;
    }
    fillFrom(instants::Rows(block), block.getRows(), channels, voltage, out, stride);
}

bool BinaryDataWriter::writeData(const float *data, int count)
{
    return writeToFile(reinterpret_cast<const char *>(data), qint64(count) * qint64(sizeof(float)));
}

void BinaryDataWriter::saveData(std::vector<DataPacket> *batch, int n)
{
    const std::size_t floats = std::size_t(n) * std::size_t(recordFloats());
    // The buffer only ever grows, so later batches of the same size reuse it.
    if (records.size() < floats)
        records.resize(floats);
    fillRecords(batch->data(), n, packetPositions, voltageChannels > 0, records.data());
    // Counted after the write, as far as the file holds them: the report of
    // a failure tells from the count what is missing.
    qint64 held = 0;
    const bool written = writeHeld(reinterpret_cast<const char *>(records.data()),
                                   qint64(floats) * qint64(sizeof(float)), held);
    // Example: 3 channels make a 16-byte record, so 1000 bytes held count as 62 samples; the
    // trailing partial record is not counted.
    addWrittenSamples(int(held / (qint64(recordFloats()) * qint64(sizeof(float)))));
    if (!written)
        onErrorSaving(QStringLiteral("DAT: Write raw data failed."));
}

qint64 BinaryDataWriter::wholeRowBytes(const char *, qint64 bytes) const
{
    const qint64 row = qint64(recordFloats()) * qint64(sizeof(float));
    // Trims to whole records. Example: a 16-byte record turns 1000 bytes into 992.
    return bytes - bytes % row;
}

qint64 BinaryDataWriter::rowBytes(const QString &, qint64, quint64 rows) const
{
    // Every record has the same size, so the path and start position do not change the result.
    return qint64(rows) * qint64(recordFloats()) * qint64(sizeof(float));
}
