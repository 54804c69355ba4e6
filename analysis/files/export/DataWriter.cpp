#include "analysis/files/export/DataWriter.h"

#include "common/writers/RecordingHeader.h"

#include <climits>
#include <cmath>

namespace pnq {

const char *const DataWriter::NotLoadableLine = "NOT LOADABLE IN PNQ: time stamp in raw data";

DataWriter::~DataWriter() = default;

QString DataWriter::convertHeader(int version, const QString &text, const QVector<QString> &infos, bool timeColumn,
                                  const QVector<int> &channels, const QDateTime &when)
{
    if (version == 1)
        return fromV20(text, infos, timeColumn, when);
    if (version == 0)
        return fromV10(text, infos, channels, when);
    return text;
}

QString DataWriter::fromV20(const QString &text, const QVector<QString> &infos, bool timeColumn, const QDateTime &when)
{
    QString out = text;
    for (int i = 0; i < infos.size(); ++i)
        out = recordingheader::fillInfo(out, i, infos.at(i), Qt::CaseInsensitive);
    out.replace(QLatin1String(recordingheader::DatePlaceholder), when.toString(QLatin1String(recordingheader::DateFormat)));
    out.replace(QLatin1String(recordingheader::TimePlaceholder), when.toString(QLatin1String(recordingheader::TimeFormat)));
    if (timeColumn)
        out += QStringLiteral("\n\n") + QLatin1String(NotLoadableLine) + QLatin1Char('\n');
    return out;
}

QString DataWriter::fromV10(const QString &text, const QVector<QString> &infos, const QVector<int> &channels,
                            const QDateTime &when)
{
    // "Active channels:" on a line of its own, also after a last line without its end.
    QString body = text;
    if (!body.isEmpty() && !body.endsWith(QLatin1Char('\n')))
        body += QLatin1Char('\n');
    return recordingheader::text(body, infos, when, channels);
}

QVector<int> DataWriter::recordedChannels(const MfrHeader_t &header)
{
    QVector<int> channels;
    for (int c = 0; c < header.channelsNumber; ++c) {
        if (c < header.switchedOff.size() && !header.switchedOff.at(c))
            channels.append(c);
    }
    if (channels.size() != header.activeChannelsNumber && header.activeChannels.size() == header.activeChannelsNumber)
        return header.activeChannels;
    return channels;
}

unsigned int DataWriter::exportBatch(double rate)
{
    const double tenth = rate / 10;
    if (!(tenth > 1000))
        return 1000;
    return tenth >= double(UINT_MAX) ? UINT_MAX : static_cast<unsigned int>(tenth);
}

std::vector<RowBlock> DataWriter::blocksOf(const DataPacket *packets, int n)
{
    int width = 0;
    for (int i = 0; i < n; ++i)
        width = qMax(width, packets[i].getCurrentChannelsCount());
    std::vector<RowBlock> blocks;
    for (int first = 0; first < n; first += RowBlock::Capacity) {
        blocks.emplace_back(width, qMin(RowBlock::Capacity, n - first));
        RowBlock &block = blocks.back();
        for (int i = 0; i < block.getRows(); ++i) {
            const DataPacket &p = packets[first + i];
            float *row = block.row(i);
            for (int c = 0; c < width; ++c)
                row[c] = c < p.getCurrentChannelsCount() ? p.getValue(c) : 0.0f;
            row[width] = p.vc;
        }
    }
    return blocks;
}

} // namespace pnq
