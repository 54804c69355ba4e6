/*
 * Holds the parts of an export's writers that do not depend on the format: the recorded-channel
 * list taken from a header, the conversion of packets into row blocks, and the lab book the new
 * recording gets. writeLabBook takes either the supplied text or the source file. When there is an
 * entry, withStartEntry places it after the start's head lines and entries before the book is
 * written. filterEntry builds that entry from the cut, the band and the recording's start clock.
 */
#include "analysis/files/export/DataWriter.h"

#include "analysis/files/GlvHeader.h"
#include "analysis/files/export/FirFilter.h"
#include "common/writers/LabBookFormat.h"

#include <QDebug>
#include <QTime>

namespace pnq {

DataWriter::~DataWriter() = default;

QString DataWriter::rangeStarted(const QString &text, qint64 ms)
{
    QStringList kept;
    const QString moved = glvtext::startedLater(text, ms, &kept);
    for (const QString &start : qAsConst(kept))
        qInfo().noquote() << "The exported range's header keeps the recording's start, which does not read as a "
                             "date and time:" << start;
    return moved;
}

QVector<int> DataWriter::recordedChannels(const MfrHeader_t &header)
{
    QVector<int> channels;
    // Only channels below channelsNumber that switchedOff marks as on are taken; those past the
    // end of switchedOff are left out.
    for (int c = 0; c < header.channelsNumber; ++c) {
        if (c < header.switchedOff.size() && !header.switchedOff.at(c))
            channels.append(c);
    }
    // Example: activeChannelsNumber 3, flags giving {0,2}, activeChannels {0,1,2}: the counts
    // differ and the header's own list has 3, so that list is returned. Had it not held 3 either,
    // {0,2} would be kept.
    if (channels.size() != header.activeChannelsNumber && header.activeChannels.size() == header.activeChannelsNumber)
        return header.activeChannels;
    return channels;
}

std::vector<RowBlock> DataWriter::blocksOf(const DataPacket *packets, int n)
{
    // The widest packet sets one width for every block. Each row holds width currents, then the
    // voltage at index width.
    int width = 0;
    for (int i = 0; i < n; ++i)
        width = qMax(width, packets[i].getCurrentChannelsCount());
    std::vector<RowBlock> blocks;
    // n packets make ceil(n / Capacity) blocks, all full but the last.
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

QString DataWriter::filterEntry(double cutHz, double bandHz, const QString &acquisitionTime, const QDateTime &now)
{
    QTime start = glv::startClock(acquisitionTime);
    if (!start.isValid())
        start = now.time();
    // A note of its own (no channel, no values): it reads back as a written
    // note at 0 s. The lag is said because markers lead the copy's data by it.
    const QString note = QStringLiteral("FIR low-pass %1 (-3 dB at %2; %3 taps; the data lag %4 samples)")
                             .arg(FirTable::cutText(cutHz), FirTable::frequencyText(bandHz))
                             .arg(FirFilter::Taps)
                             .arg((FirFilter::Taps - 1) / 2);
    // Fields: the clock time, the offset 0 into the recording, the written-note kind, and the
    // quoted text.
    return LabBookFormat::joinFields({LabBookFormat::timeText(start), LabBookFormat::timeText(QTime(0, 0)),
                                      QString(LabBookFormat::WrittenNote), QLatin1Char('\'') + note + QLatin1Char('\'')});
}

QByteArray DataWriter::withStartEntry(const QByteArray &labBook, const QString &entry)
{
    const QString zero = LabBookFormat::timeText(QTime(0, 0));
    int at = 0;
    // The scan goes past blank lines, head lines and entries whose second field is the zero time.
    // It stops at the first other line, or at the end of the book.
    while (at < labBook.size()) {
        const int end = labBook.indexOf('\n', at);
        const QString l = QString::fromUtf8(labBook.mid(at, end < 0 ? -1 : end - at)).simplified();
        // Head lines, and entries at the start (an earlier filter's), stay before it.
        if (!l.isEmpty() && !LabBookFormat::isHeadLine(l) && LabBookFormat::fields(l).value(1) != zero)
            break;
        at = end < 0 ? labBook.size() : end + 1;
    }
    QByteArray out = labBook.left(at);
    // A last line without a newline gets one, so that the entry starts on a line of its own.
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
    return out + entry.toUtf8() + '\n' + labBook.mid(at);
}

void DataWriter::writeLabBook(const QString &sourcePath, const QString &path, const QString &entry) const
{
    QByteArray text;
    // An empty source lab book is copied as it is.
    bool any = labBookText.has_value() || !entry.isEmpty();
    if (labBookText) {
        text = labBookText->toUtf8();
    } else {
        QFile source(sourcePath);
        if (!sourcePath.isEmpty() && source.open(QIODevice::ReadOnly)) {
            text = source.readAll();
            any = true;
        }
    }
    if (!entry.isEmpty())
        text = withStartEntry(text, entry);
    // With nothing to write, no file is created.
    if (!any)
        return;
    QFile file(path);
    // A file that cannot be opened is skipped without an error.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

} // namespace pnq
