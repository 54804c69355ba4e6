#pragma once

#include "common/writers/BinaryDataWriter.h"
#include "common/writers/CsvDataWriter.h"

#include "common/testsupport/Consumers.h"
#include "common/testsupport/FakeProducer.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// A writer whose file access and worker the test can watch and steer.
template <class Writer>
class ProbedWriter : public Writer
{
public:
    ProbedWriter(int currents, int voltages, double rate, QVector<bool> off = {})
        : Writer(currents, voltages, rate, std::move(off))
    {
    }
    ~ProbedWriter() override
    {
        this->stop();
        this->waitForWorker();
    }

    // A batch as the worker hands it over, on the calling thread.
    void deliver(std::vector<DataPacket> batch) { this->receiveBuffer(&batch); }
    unsigned int pending() const { return this->count; }

    void receive(DataPacket *packets, int n) override
    {
        offered += n;
        Writer::receive(packets, n);
    }
    using Writer::receive;

    QIODevice::OpenMode getOpenMode() const override
    {
        return refuseOpen.load() ? QIODevice::ReadOnly : Writer::getOpenMode();
    }
    std::vector<qint64> writeSizes() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return writes;
    }

    // Packets the manager offered.
    std::atomic<qint64> offered{0};
    // Opens fail while set (the files do not exist to be read).
    std::atomic<bool> refuseOpen{false};
    // Holds the worker inside a batch.
    WorkerGate *gate = nullptr;

protected:
    void saveData(std::vector<DataPacket> *batch, int n) override
    {
        if (gate)
            gate->pass();
        Writer::saveData(batch, n);
    }
    bool writeToFile(const char *data, qint64 size) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            writes.push_back(size);
        }
        return Writer::writeToFile(data, size);
    }

private:
    mutable std::mutex mutex;
    std::vector<qint64> writes;
};

// A fake device that never drops: it waits for room in the ring.
class PatientProducer : public FakeProducer
{
public:
    ~PatientProducer() override { stop(); }
    bool addData(BufferManager<DataPacket> &ring) override
    {
        while (ring.freeCount() < BufferManager<DataPacket>::BlockSize && isRunning())
            QThread::usleep(200);
        return FakeProducer::addData(ring);
    }
};

// Signals of a writer, received on the test thread (queued, so that signals
// from the worker or the manager reach the test in order and without races).
class WriterSignals : public QObject
{
public:
    explicit WriterSignals(DataWriter *writer)
    {
        connect(writer, &DataWriter::errorSaving, this, [this](const QString &m) { errors << m; },
                Qt::QueuedConnection);
        connect(writer, &DataWriter::onAutoStop, this, [this] { ++autoStops; }, Qt::QueuedConnection);
    }
    QStringList errors;
    int autoStops = 0;
};

// A clock the test sets.
struct ManualClock
{
    std::atomic<qint64> ms{1700000000000};
    DataWriter::Clock clock()
    {
        return [this] { return ms.load(); };
    }
};

// Points the writer at folder/Data, split every minute, on the given clock.
inline void splitEveryMinute(DataWriter &writer, const QString &folder, ManualClock &time)
{
    writer.setClock(time.clock());
    writer.setFileDir(folder + "/");
    writer.setFileName("Data");
    writer.setSplitRequest(true);
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline std::vector<float> floatsOf(const QByteArray &bytes)
{
    std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

// Data files of a recording, in order: the numbered files that exist.
inline QStringList dataFiles(const QString &basePath, const QString &extension)
{
    QStringList files;
    for (int n = 0; QFile::exists(basePath + QString::asprintf("_%03d", n) + extension); ++n)
        files << basePath + QString::asprintf("_%03d", n) + extension;
    return files;
}

// n packets of 4 currents and a voltage, numbered from first (see FakeProducer).
inline std::vector<DataPacket> numberedBatch(qint64 first, int n)
{
    std::vector<DataPacket> batch;
    batch.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        batch.push_back(FakeProducer::numbered(first + i));
    return batch;
}

// The packet numbers in the bytes of a ".dat" file of FakeProducer packets
// written with all 4 currents and the voltage.
inline std::vector<qint64> numbersOf(const QByteArray &dat)
{
    std::vector<qint64> numbers;
    const std::vector<float> v = floatsOf(dat);
    for (std::size_t r = 0; r + 5 <= v.size(); r += 5)
        numbers.push_back(qint64(v[r]) + 65536 * qint64(v[r + 1]));
    return numbers;
}

// The packet numbers in a ".dat" recording's files, in order.
inline std::vector<qint64> numbersIn(const QStringList &files)
{
    std::vector<qint64> numbers;
    for (const QString &path : files) {
        const std::vector<qint64> more = numbersOf(readAll(path));
        numbers.insert(numbers.end(), more.begin(), more.end());
    }
    return numbers;
}
