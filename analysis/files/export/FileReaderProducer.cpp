#include "analysis/files/export/FileReaderProducer.h"

#include "common/pipeline/SeamClock.h"

namespace {

constexpr int Block = BufferManager<DataPacket>::BlockSize;
constexpr int PollMs = 1;
constexpr int SleepSliceMs = 10;

int currentChannels(IMultiFileReader *reader)
{
    return reader ? qMax(reader->getHeader().activeChannelsNumber, 0) : 0;
}

} // namespace

FileReaderProducer::FileReaderProducer(IMultiFileReader *reader)
    : FileReaderProducer(reader, {}, {0}, reader ? reader->getSize() : 0)
{
}

FileReaderProducer::FileReaderProducer(IMultiFileReader *voltageReader, std::vector<IMultiFileReader *> currentReaders,
                                       std::vector<long long> readerOffsets, long long samples)
    : Producer<DataPacket>(RingSize, Flow::Lossless), readers(std::move(currentReaders)), length(qMax(samples, 0LL))
{
    readers.push_back(voltageReader);
    for (IMultiFileReader *r : readers) {
        channelCounts.push_back(currentChannels(r));
        width += channelCounts.back();
    }
    offsets = std::move(readerOffsets);
    offsets.resize(readers.size(), 0);
}

FileReaderProducer::~FileReaderProducer()
{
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
    buffer.cancelWaits();
}

bool FileReaderProducer::addData(BufferManager<DataPacket> &ring)
{
    // Each reader's rows of one block (its currents, then its voltage).
    std::vector<std::vector<float>> rows(readers.size());
    std::vector<int> strides(readers.size(), 0);
    for (std::size_t r = 0; r < readers.size(); ++r) {
        if (readers[r]) {
            strides[r] = qMax(readers[r]->getChannelsCount(), 0);
            rows[r].resize(std::size_t(Block) * std::size_t(strides[r]));
        }
    }
    const std::size_t last = readers.size() - 1;
    const int voltageColumn = channelCounts[last];
    // The packets are made where they lie in the ring: each slot takes the
    // block's row into the array it keeps from one pass to the next.
    const auto makePacket = [&](DataPacket &p, int i) {
        if (p.getCurrentChannelsCount() != width || p.getVoltageChannelsCount() != 1)
            p = DataPacket(width);
        float *values = p.mutableValues();
        for (std::size_t r = 0; r < readers.size(); ++r) {
            const float *row = rows[r].data() + std::size_t(i) * std::size_t(strides[r]);
            const int count = channelCounts[r];
            const int inRow = qMin(count, strides[r]);
            DataPacket::copyFloats(values, row, inRow);
            for (int c = inRow; c < count; ++c)
                values[c] = 0.0f;
            values += count;
        }
        const float *row = rows[last].data() + std::size_t(i) * std::size_t(strides[last]);
        p.setVc(voltageColumn < strides[last] ? row[voltageColumn] : 0.0f);
    };
    const long long step = length / 100;
    long long sent = 0;
    int percent = 0;
    quint64 put = 0;

    for (long long index = 0; index < length && !finished.load() && isRunning();) {
        const int n = int(qMin<long long>(Block, length - index));
        for (std::size_t r = 0; r < readers.size(); ++r) {
            if (readers[r] && strides[r] > 0)
                readers[r]->getSamples(offsets[r] + index, n, rows[r].data());
        }
        // Packets read when a finish came are dropped.
        if (finished.load() || !ring.putInPlace(n, makePacket))
            break;
        index += n;
        put += quint64(n);
        sent += n;
        if (step > 0 && sent >= step) {
            percent += int(sent / step);
            sent %= step;
            emit onProgress(percent);
        }
    }
    // Whatever went into the ring goes to the reader, also after a finish.
    ring.flushPuts();
    if (step == 0 && !finished.load() && isRunning())
        emit onProgress(100);

    sleepWhileRunning(ProducingEndMs);
    // The writer is stopped on the next signal: everything must be with it.
    while (isRunning() && !isPassedOn(put))
        SeamClock::instance().waitMs(PollMs);
    emit finishedProducing();
    sleepWhileRunning(ConsumingEndMs);
    emit finishedConsuming();
    return false;
}

bool FileReaderProducer::isPassedOn(quint64 put) const
{
    return buffer.filledCount() == 0 && packetsPassedOn() >= put;
}

void FileReaderProducer::sleepWhileRunning(int ms)
{
    for (int slept = 0; slept < ms && isRunning(); slept += SleepSliceMs)
        SeamClock::instance().sleepMs(SleepSliceMs);
}
