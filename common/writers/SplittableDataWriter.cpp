#include "common/writers/SplittableDataWriter.h"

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
    if (fileOpen && time - lastSplit < splitPeriodMs())
        return true;
    if (fileOpen && !isSplitRequested())
        return true;
    auto next = std::make_unique<QFile>(getBasePath() + QString::asprintf("_%03d", fileCounter) + getExtension());
    // Unbuffered: what a failed write left is on disk, where it can be cut
    // back, and nothing is held back to be written after the cut.
    if (!next->open(getOpenMode() | QIODevice::Unbuffered))
        return false;
    ++fileCounter;
    lastSplit = time;
    file = std::move(next); // closes the previous file
    fileOpen = true;
    return true;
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
    checkForAutomaticStop();
}

void SplittableDataWriter::writeRows(const RowBlock *blocks, int n)
{
    split();
    saveRows(blocks, n);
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
    const int errorNumber = errno;
    logWriteFailure(*file, errorNumber);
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
    held = file && file->isOpen() ? qBound(qint64(0), file->size() - start, size) : 0;
    return false;
}

qint64 SplittableDataWriter::wholeRowBytes(const char *data, qint64 bytes) const
{
    while (bytes > 0 && data[bytes - 1] != '\n')
        --bytes;
    return bytes;
}
