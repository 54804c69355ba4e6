/*
 * Writes a recording into a numbered series of data files and can cut back what was written to a
 * given sample count. Each batch passes through split, the subclass's save step, then markWritten,
 * which records the sample count and file size after it. kept holds the last two files with those
 * marks. takeBack uses them to drop files begun past its point and to truncate the current file.
 * writeToFile trims a short write back to its last whole row.
 */
#include "common/writers/SplittableDataWriter.h"

#include <QDebug>

#include <cerrno>

SplittableDataWriter::~SplittableDataWriter()
{
    stop();
    waitForWorker();
}

QStringList SplittableDataWriter::dataFileSuffixes() const
{
    return {QStringLiteral("_000") + getExtension()};
}

bool SplittableDataWriter::split()
{
    const qint64 time = now();
    // An open file is kept until the period has passed and a split is requested; with no file
    // open, a new one is always tried.
    if (fileOpen && time - lastSplit < splitPeriodMs())
        return true;
    if (fileOpen && !isSplitRequested())
        return true;
    auto next = std::make_unique<QFile>(getBasePath() + QString::asprintf("_%03d", fileCounter) + getExtension());
    // Unbuffered: what a failed write left is on disk, where it can be cut
    // back, and nothing is held back to be written after the cut.
    if (!next->open(getOpenMode() | QIODevice::Unbuffered))
        return false;
    // The file's first sample is the count written so far, which lets takeBack tell which files
    // hold only samples past its point.
    kept.push_back({next->fileName(), fileCounter, getWrittenSamples(), {}});
    // A stop's act comes a few seconds late at most: the file before is enough.
    if (kept.size() > 2)
        kept.pop_front();
    ++fileCounter;
    lastSplit = time;
    file = std::move(next); // closes the previous file
    fileOpen = true;
    return true;
}

void SplittableDataWriter::markWritten()
{
    if (kept.empty() || !file || !file->isOpen())
        return;
    std::deque<Mark> &marks = kept.back().marks;
    marks.push_back({getWrittenSamples(), file->pos()});
    // Batches of 0.1 s: minutes of them.
    if (marks.size() > 4096)
        marks.pop_front();
}

bool SplittableDataWriter::dropLastFile()
{
    // Needs at least two kept files, as takeBack's loop ensures. The previous file is reopened
    // before the current one is closed, so a failed open leaves the current file in use.
    const Kept last = kept.back();
    kept.pop_back();
    auto previous = std::make_unique<QFile>(kept.back().path);
    if (!previous->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
    file->close();
    if (!QFile::remove(last.path))
        qWarning().noquote() << "Cannot remove" << last.path;
    file = std::move(previous);
    // The number goes back so that the next split reuses it and the series has no gap.
    fileCounter = last.number;
    return true;
}

bool SplittableDataWriter::takeBack(quint64 keep)
{
    if (kept.empty() || !file || !file->isOpen())
        return false;
    // Files begun after it hold none of it.
    while (kept.size() > 1 && kept.back().first >= keep) {
        if (!dropLastFile())
            return false;
    }
    const Kept &current = kept.back();
    // A point before the earliest kept file's first sample cannot be reached, because rows before
    // it are not tracked.
    if (keep < current.first)
        return false;
    // Starts at the file's lead bytes and takes the latest mark at or before keep. With marks at
    // samples 100 and 200 and keep 250, it starts at mark 200 and counts 50 more rows.
    Mark at{current.first, leadBytes(current.number)};
    for (const Mark &m : current.marks) {
        if (m.sample <= keep && m.sample >= at.sample)
            at = m;
    }
    const qint64 rows = rowBytes(current.path, at.byte, keep - at.sample);
    return rows >= 0 && cutBack(*file, at.byte + rows);
}

qint64 SplittableDataWriter::rowBytes(const QString &path, qint64 from, quint64 rows) const
{
    QFile text(path);
    // An unreadable file still answers 0 when no rows are asked for, so a cut exactly at a mark
    // needs no read.
    if (!text.open(QIODevice::ReadOnly) || !text.seek(from))
        return rows == 0 ? 0 : -1;
    qint64 bytes = 0;
    while (rows > 0) {
        const QByteArray chunk = text.read(1 << 16);
        if (chunk.isEmpty())
            return -1;
        for (int i = 0; i < chunk.size() && rows > 0; ++i) {
            // Bytes are counted up to and including the newline that ends the last wanted row.
            ++bytes;
            if (chunk.at(i) == '\n')
                --rows;
        }
    }
    return bytes;
}

void SplittableDataWriter::finishSaving()
{
    if (file && file->isOpen())
        file->close();
}

void SplittableDataWriter::writeBatch(std::vector<DataPacket> *batch, int n)
{
    split();
    saveData(batch, n);
    markWritten();
    checkForAutomaticStop();
}

void SplittableDataWriter::writeRows(const RowBlock *blocks, int n)
{
    split();
    saveRows(blocks, n);
    markWritten();
    checkForAutomaticStop();
}

void SplittableDataWriter::saveRows(const RowBlock *blocks, int n)
{
    std::vector<DataPacket> batch = packetsOf(blocks, n);
    saveData(&batch, int(batch.size()));
}

bool SplittableDataWriter::writeToFile(const char *data, qint64 size)
{
    if (!file || !file->isOpen())
        return false;
    const qint64 start = file->pos();
    if (file->write(data, size) == size)
        return true;
    // errno is saved at once, before logging can change it.
    const int errorNumber = errno;
    logWriteFailure(*file, errorNumber);
    // The bytes the write left are the file's growth past start, bounded to [0, size]. With size
    // 100, 60 bytes reached and the last newline at byte 45, the file is cut to start + 45.
    const qint64 reached = qBound(qint64(0), file->size() - start, size);
    cutBack(*file, start + wholeRowBytes(data, reached));
    return false;
}

bool SplittableDataWriter::writeHeld(const char *data, qint64 size, qint64 &held)
{
    // Files only grow at their end: where the write begins is the size before it.
    const qint64 start = file && file->isOpen() ? file->pos() : 0;
    if (writeToFile(data, size)) {
        held = size;
        return true;
    }
    // With no open file, nothing can be held.
    held = file && file->isOpen() ? qBound(qint64(0), file->size() - start, size) : 0;
    return false;
}

qint64 SplittableDataWriter::wholeRowBytes(const char *data, qint64 bytes) const
{
    // Scans back to just after the last newline; if the first bytes hold no newline, the result is
    // 0.
    while (bytes > 0 && data[bytes - 1] != '\n')
        --bytes;
    return bytes;
}
