/*
 * Writes the export's CSV rows. The columns are fixed by the first non-empty batch: every value
 * its first block's rows hold gets a column, extra positions named by their index, and the column
 * row goes ahead of that batch's data, once. Each batch is formatted into a reused char buffer
 * sized for the worst case and written in one call. With the time column, rows are formatted one
 * at a time, so that the time can follow the voltage.
 */
#include "analysis/files/export/CsvDataWriter.h"

#include <charconv>
#include <cstring>

namespace pnq {

CsvDataWriter::CsvDataWriter(const MfrHeader_t &header) : HeaderDataWriter<::CsvDataWriter>(header)
{
}

CsvDataWriter::~CsvDataWriter()
{
    stop();
    waitForWorker();
}

void CsvDataWriter::saveData(std::vector<DataPacket> *batch, int n)
{
    const std::vector<RowBlock> blocks = blocksOf(batch->data(), n);
    saveRows(blocks.data(), int(blocks.size()));
}

void CsvDataWriter::saveRows(const RowBlock *blocks, int count)
{
    const int n = RowBlock::rowsIn(blocks, count);
    QByteArray head;
    if (!columnsWritten && n > 0) {
        // Every value of the first instant gets a column; those past the
        // header's channels are named after their position.
        QVector<int> positions = packetPositions;
        QVector<int> numbers = channelNumbers;
        // Example: two header channels and first rows of width 4 add positions 2 and 3, named 2
        // and 3. Wider packets in later batches get no further columns.
        for (int k = positions.size(); k < blocks[0].getWidth(); ++k) {
            positions.append(k);
            numbers.append(k);
        }
        packetPositions = positions;
        channelNumbers = numbers;
        head = columnRow(channelNumbers, true);
        if (hasTimeColumn())
            head.insert(head.size() - 1, ", time [ms]");
        columnsWritten = true;
    }
    // Worst-case room per row. With time, MaxTimeChars is added, plus one, because the row's
    // newline becomes a comma and another newline follows the time.
    const std::size_t row = std::size_t(rowChars(packetPositions.size())) + (hasTimeColumn() ? MaxTimeChars + 1 : 0);
    const std::size_t room = std::size_t(head.size()) + std::size_t(n) * row;
    if (text.size() < room)
        text.resize(room);
    char *out = text.data();
    std::memcpy(out, head.constData(), std::size_t(head.size()));
    out += head.size();
    for (int b = 0; b < count; ++b) {
        const RowBlock &block = blocks[b];
        if (!hasTimeColumn()) {
            out = putRows(out, block, 0, block.getRows(), packetPositions, true);
            continue;
        }
        for (int i = 0; i < block.getRows(); ++i) {
            out = putRows(out, block, i, 1, packetPositions, true);
            out[-1] = ','; // the row's end moves after the time
            // Fifteen significant digits, at most MaxTimeChars characters.
            out = std::to_chars(out, out + MaxTimeChars, nextTime(), std::chars_format::general, 15).ptr;
            *out++ = '\n';
        }
    }
    if (!writeToFile(text.data(), out - text.data()))
        onErrorSaving(QString::fromLatin1(WriteFailedText));
    // Samples are counted even after a failed write has been reported.
    addWrittenSamples(n);
}

} // namespace pnq
