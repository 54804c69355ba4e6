#include "common/writers/SplittableDataWriter.h"

SplittableDataWriter::~SplittableDataWriter()
{
    stop();
    waitForWorker();
}

bool SplittableDataWriter::split()
{
    const qint64 time = now();
    if (fileOpen && time - lastSplit < splitPeriodMs())
        return true;
    if (fileOpen && !isSplitRequested())
        return true;
    auto next = std::make_unique<QFile>(getBasePath() + QString::asprintf("_%03d", fileCounter) + getExtension());
    if (!next->open(getOpenMode()))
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
    return file->write(data, size) == size && file->flush();
}
