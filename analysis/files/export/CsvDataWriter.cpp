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
    QByteArray head;
    if (!columnsWritten && n > 0) {
        // Every value of the first packet gets a column; those past the
        // header's channels are named after their position.
        QVector<int> positions = packetPositions;
        QVector<int> numbers = channelNumbers;
        for (int k = positions.size(); k < batch->front().getCurrentChannelsCount(); ++k) {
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
    const std::size_t row = std::size_t(rowChars(packetPositions.size())) + (hasTimeColumn() ? MaxTimeChars + 1 : 0);
    const std::size_t room = std::size_t(head.size()) + std::size_t(n) * row;
    if (text.size() < room)
        text.resize(room);
    char *out = text.data();
    std::memcpy(out, head.constData(), std::size_t(head.size()));
    out += head.size();
    if (!hasTimeColumn()) {
        out = putRows(out, batch->data(), n, packetPositions, true);
    } else {
        for (int i = 0; i < n; ++i) {
            out = putRows(out, batch->data() + i, 1, packetPositions, true);
            out[-1] = ','; // the row's end moves after the time
            out = std::to_chars(out, out + MaxTimeChars, nextTime(), std::chars_format::general, 15).ptr;
            *out++ = '\n';
        }
    }
    if (!writeToFile(text.data(), out - text.data()))
        onErrorSaving(QString::fromLatin1(WriteFailedText));
    addWrittenSamples(n);
}

} // namespace pnq
