#pragma once

#include "analysis/files/IMultiFileReader.h"
#include "common/pipeline/Producer.h"
#include "common/pipeline/RowBlock.h"

#include <QObject>

#include <atomic>
#include <vector>

// The source of the export, merge and filtering jobs: samples of one
// recording, or of several aligned ones, read in order, a block of 128
// instants at a time, straight into the blocks of the ring that the job's
// manager takes to its writer. An instant holds the current channels of every
// reader in order and the last reader's applied voltage; sample s comes from
// sample offset + s of each reader. Nothing is lost: a full ring makes the
// producer wait for the writer.
class FileReaderProducer : public QObject, public Producer<RowBlock>
{
    Q_OBJECT

public:
    // The ring holds about this many bytes of instants (its blocks are made
    // as it fills): the producer and the manager hand each other a quarter of
    // it at a time, so that neither is woken often.
    static constexpr long long RingBytes = 8 << 20;
    static constexpr unsigned int MinimumRingBlocks = 32;

    // The whole recording.
    explicit FileReaderProducer(IMultiFileReader *reader);
    // A merge: the current readers' channels, then the voltage reader's, with
    // one offset per reader in that order (a missing one is 0).
    FileReaderProducer(IMultiFileReader *voltageReader, std::vector<IMultiFileReader *> currentReaders,
                       std::vector<long long> offsets, long long length);
    ~FileReaderProducer() override;

    int getPacketWidth() const { return width; }
    long long getLength() const { return length; }
    // The whole range reached the manager's consumers (known from
    // finishedProducing() on): no finish() or stop cut it short.
    bool producedAll() const { return whole.load(); }

    bool openConnection(bool writeConfiguration) override;
    bool closeConnection() override;
    // Produces the whole range, then announces the end (see the signals).
    bool addData(BufferManager<RowBlock> &ring) override;
    void connectionLost() override {}
    void connectionRestablished() override {}

public slots:
    // Stops before the next sample, from any thread; the packets read since
    // the last block are dropped and the end is announced as usual.
    void finish();

signals:
    // Whole percent of the range put into the ring (100 once at the end of a
    // range shorter than 100 samples).
    void onProgress(int percentage);
    // Every packet produced has reached the manager's consumers: their
    // writer may stop.
    void finishedProducing();
    // Right after it: a receiver on another thread (a job) takes both in
    // order, so its writer has stopped when this one arrives there.
    void finishedConsuming();

private:
    // The ring's blocks for instants of these readers.
    static unsigned int ringBlocks(IMultiFileReader *voltageReader, const std::vector<IMultiFileReader *> &currentReaders);
    // The first `blocks` blocks put into the ring are with the consumers.
    bool isPassedOn(quint64 blocks) const;

    std::vector<IMultiFileReader *> readers;
    std::vector<int> channelCounts;
    std::vector<long long> offsets;
    int width = 0;
    long long length = 0;
    std::atomic<bool> finished{false};
    std::atomic<bool> whole{false};
};
