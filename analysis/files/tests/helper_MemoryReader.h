#pragma once

#include "analysis/files/IMultiFileReader.h"
#include "analysis/files/export/ExportJob.h"
#include "analysis/files/export/FileReaderProducer.h"
#include "common/pipeline/ContentConsumer.h"
#include "common/pipeline/ProducerConsumerManager.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <memory>
#include <mutex>
#include <vector>

// A recording held in memory: current c of sample s is id x 1e6 + 10 s + c,
// the voltage -s / 4 mV; 0 outside the recording.
class MemoryReader : public IMultiFileReader
{
public:
    MemoryReader(int currents, long long samples, int id = 0, double rateHz = 10000)
        : currents(currents), samples(samples), id(id)
    {
        header.version = 1;
        header.range = 200;
        header.rangeUnit = QStringLiteral("pA");
        header.samplingRateHz = rateHz;
        header.channelsNumber = currents;
        header.activeChannelsNumber = currents;
        for (int c = 0; c < currents; ++c)
            header.activeChannels.append(c);
        header.switchedOff = QVector<bool>(currents, false);
    }

    static float current(int id, long long s, int c) { return float(id * 1000000 + 10 * s + c); }
    static float voltage(long long s) { return -float(s) / 4; }

    float getSampleAt(long long s, int c) override
    {
        if (s < 0 || s >= samples || c < 0 || c > currents)
            return 0;
        return c == currents ? voltage(s) : current(id, s, c);
    }
    long long getSize() override { return samples; }
    MfrHeader_t getHeader() override { return header; }
    int getChannelsCount() override { return currents + 1; }
    QString getHeaderFilePath() override { return QString(); }
    MarkerStore *GetMarkerStore() override { return nullptr; }
    bool ExistMarkers() override { return false; }
    QString getLabbookFileName() override { return QString(); }

    MfrHeader_t header;

private:
    const int currents;
    const long long samples;
    const int id;
};

// Keeps every instant of the blocks the manager offers, on the manager's
// thread, as a packet of the block's width.
class Collector : public ContentConsumer<RowBlock>
{
public:
    void receive(RowBlock *blocks, int n) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int b = 0; b < n; ++b) {
            for (int i = 0; i < blocks[b].getRows(); ++i) {
                DataPacket p(blocks[b].getWidth());
                for (int c = 0; c < blocks[b].getWidth(); ++c)
                    p.setValue(c, blocks[b].row(i)[c]);
                p.setVc(blocks[b].voltage(i));
                packets_.push_back(p);
            }
        }
    }
    void receive(RowBlock *block) override { receive(block, 1); }
    void stop() override {}
    void start() override {}
    void receiveBuffer(std::vector<RowBlock> *) override {}
    void run() override {}
    std::vector<DataPacket> packets() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return packets_;
    }
    std::size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return packets_.size();
    }

private:
    mutable std::mutex mutex;
    std::vector<DataPacket> packets_;
};

// One job as the main window assembles it: producer, manager, a consumer.
// The pool must hold the producer, the manager and a consumer's worker.
struct Job
{
    explicit Job(std::unique_ptr<FileReaderProducer> p) : producer(std::move(p)), manager(producer.get())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(qMax(8, QThreadPool::globalInstance()->maxThreadCount()));
    }
    // Starts the job and returns once it is over (finishedConsuming(), the
    // manager stopped). The signal comes queued: a spy would take it on the
    // producer's thread.
    bool run(int timeoutMs = 30000)
    {
        QObject context;
        bool done = false;
        QObject::connect(producer.get(), &FileReaderProducer::finishedConsuming, &context, [&done] { done = true; },
                         Qt::QueuedConnection);
        if (!manager.start())
            return false;
        return QTest::qWaitFor([&] { return done && !manager.isRunning(); }, timeoutMs);
    }
    std::unique_ptr<FileReaderProducer> producer;
    ProducerConsumerManager<RowBlock> manager;
};


// Runs an export job to its end; the errors it reported (-1: it never ended).
// The job's signals come on this thread.
inline int runToTheEnd(ExportJob &job)
{
    QSignalSpy errors(&job, &ExportJob::errorSaving);
    QSignalSpy finished(&job, &ExportJob::finished);
    QThreadPool::globalInstance()->setMaxThreadCount(qMax(8, QThreadPool::globalInstance()->maxThreadCount()));
    if (!job.start() || !finished.wait(120000))
        return -1;
    return errors.count();
}
