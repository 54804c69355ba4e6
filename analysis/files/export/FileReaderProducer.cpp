/*
 * Reads one recording, or several aligned ones, into the producer's ring one block at a time, for
 * the manager to pass on to its consumers. The constructor puts the voltage reader last and fixes
 * each reader's channel count and offset. addData() runs the range once: it reports progress,
 * waits until every block put has been passed on, records whether the range was whole, then emits
 * both end signals. finish() may come from any thread.
 */
#include "analysis/files/export/FileReaderProducer.h"

namespace {

constexpr int Block = RowBlock::Capacity;
// How long one wait for the last blocks' hand-over lasts before a stop is looked for.
constexpr int DrainWaitMs = 10;

int currentChannels(IMultiFileReader *reader)
{
    // A null reader, or a negative active channel count, gives 0 channels.
    return reader ? qMax(reader->getHeader().activeChannelsNumber, 0) : 0;
}

} // namespace

FileReaderProducer::FileReaderProducer(IMultiFileReader *reader)
    : FileReaderProducer(reader, {}, {0}, reader ? reader->getSize() : 0)
{
}

FileReaderProducer::FileReaderProducer(IMultiFileReader *voltageReader, std::vector<IMultiFileReader *> currentReaders,
                                       std::vector<long long> readerOffsets, long long samples)
    : Producer<RowBlock>(ringBlocks(voltageReader, currentReaders), Flow::Lossless),
      readers(std::move(currentReaders)),
      length(qMax(samples, 0LL))
{
    // The voltage reader goes last, so readers.back() is the one whose voltage column ends each
    // instant.
    readers.push_back(voltageReader);
    for (IMultiFileReader *r : readers) {
        channelCounts.push_back(currentChannels(r));
        width += channelCounts.back();
    }
    // Missing offsets are padded with 0 and extra ones are dropped, so there is one offset per
    // reader.
    offsets = std::move(readerOffsets);
    offsets.resize(readers.size(), 0);
}

unsigned int FileReaderProducer::ringBlocks(IMultiFileReader *voltageReader,
                                            const std::vector<IMultiFileReader *> &currentReaders)
{
    long long width = currentChannels(voltageReader);
    for (IMultiFileReader *r : currentReaders)
        width += currentChannels(r);
    // Each instant takes width + 1 floats (the voltage column). For example, width 15 makes 64
    // bytes per instant. Very wide instants still get MinimumRingBlocks blocks.
    const long long blockBytes = (width + 1) * Block * qint64(sizeof(float));
    return unsigned(qMax<long long>(MinimumRingBlocks, RingBytes / blockBytes));
}

FileReaderProducer::~FileReaderProducer()
{
    // Ends the producer's thread before the readers and vectors go away.
    stop();
}

bool FileReaderProducer::openConnection(bool)
{
    return true;
}

bool FileReaderProducer::closeConnection()
{
    return true;
}

void FileReaderProducer::finish()
{
    finished.store(true);
    // Wakes any wait on the ring, so a blocked loop sees the flag at once.
    buffer.cancelWaits();
}

bool FileReaderProducer::addData(BufferManager<RowBlock> &ring)
{
    // One recording whose rows are the instants (its currents, then its
    // voltage) is read straight into the ring's blocks.
    const bool direct = readers.size() == 1 && readers[0] && readers[0]->getChannelsCount() == width + 1;
    // Otherwise each reader's rows of one block, spread into the instants.
    std::vector<std::vector<float>> rows(direct ? 0 : readers.size());
    std::vector<int> strides(readers.size(), 0);
    for (std::size_t r = 0; r < readers.size(); ++r) {
        if (readers[r]) {
            // A negative channel count reads as 0 columns.
            strides[r] = qMax(readers[r]->getChannelsCount(), 0);
            if (!direct)
                rows[r].resize(std::size_t(Block) * std::size_t(strides[r]));
        }
    }
    const std::size_t last = readers.size() - 1;
    const int voltageColumn = channelCounts[last];
    const auto spread = [&](RowBlock &block) {
        for (int i = 0; i < block.getRows(); ++i) {
            float *to = block.row(i);
            for (std::size_t r = 0; r < readers.size(); ++r) {
                const float *from = rows[r].data() + std::size_t(i) * std::size_t(strides[r]);
                const int count = channelCounts[r];
                // When a reader's rows hold fewer columns than its channel count, the remaining
                // channels are zero-filled.
                const int inRow = qMin(count, strides[r]);
                std::copy_n(from, inRow, to);
                std::fill(to + inRow, to + count, 0.0f);
                to += count;
            }
            // The voltage is the last reader's column just past its active channels, or 0 when its
            // rows are too narrow.
            const float *from = rows[last].data() + std::size_t(i) * std::size_t(strides[last]);
            *to = voltageColumn < strides[last] ? from[voltageColumn] : 0.0f;
        }
    };
    // For a 25,000-sample range, step is 250. With step 0 (under 100 samples), only the final 100
    // is reported.
    const long long step = length / 100;
    long long sent = 0;
    int percent = 0;
    quint64 putBlocks = 0;
    long long index = 0;
    // Reset on every run, so producedAll() never reports an earlier run.
    whole.store(false);

    while (index < length && !finished.load() && isRunning()) {
        // The last block may be short.
        const int n = int(qMin<long long>(Block, length - index));
        if (!direct) {
            for (std::size_t r = 0; r < readers.size(); ++r) {
                if (readers[r] && strides[r] > 0)
                    readers[r]->getSamples(offsets[r] + index, n, rows[r].data());
            }
        }
        // A block read when a finish came is dropped.
        const bool stored = !finished.load() && ring.putInPlace(1, [&](RowBlock &block, int) {
            block.resize(width, n);
            if (direct)
                readers[0]->getSamples(offsets[0] + index, n, block.data());
            else
                spread(block);
        });
        // A finish, or a ring that cannot take the block, ends the loop.
        if (!stored)
            break;
        index += n;
        ++putBlocks;
        sent += n;
        if (step > 0 && sent >= step) {
            // A block larger than step advances several percent, and the remainder carries over.
            // For example, with step 50 and a 128-row block: +2 percent, with 28 carried.
            percent += int(sent / step);
            sent %= step;
            emit onProgress(percent);
        }
    }
    // Whatever went into the ring goes to the reader, also after a finish.
    ring.flushPuts();
    if (step == 0 && !finished.load() && isRunning())
        emit onProgress(100);

    // The writer is stopped on the next signal: everything must be with it.
    // The manager gives the slots back as it passes blocks on.
    while (isRunning() && !isPassedOn(putBlocks))
        ring.waitUntilDrained(DrainWaitMs);
    // True only when the full length was read and every block put reached the consumers.
    whole.store(index == length && isPassedOn(putBlocks));
    emit finishedProducing();
    emit finishedConsuming();
    return false;
}

bool FileReaderProducer::isPassedOn(quint64 blocks) const
{
    // Both must hold: the ring is empty, and the manager's count covers every block put.
    return buffer.filledCount() == 0 && packetsPassedOn() >= blocks;
}
