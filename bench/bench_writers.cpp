// Recording writers: batches of 200,000 packets of 16 currents and the voltage.
// Raw floats: the conversion beside a memcpy of the same bytes, and conversion
// plus write beside a plain write of the same bytes into the same folder.
// CSV: the text of a batch, with and without its write, beside snprintf("%g")
// of the same values. The "streams" counter is the rate in multiples of the
// fastest device stream (200 kHz).
#include "common/writers/BinaryDataWriter.h"
#include "common/writers/CsvDataWriter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Packets = 200000;
constexpr int Currents = 16;
constexpr double FastestStream = 200000;
constexpr qint64 DatBytes = qint64(Packets) * (Currents + 1) * qint64(sizeof(float));
// Files are begun anew after this many batches, so the disk use stays small.
constexpr int BatchesPerFile = 8;

// Currents as the amplifiers give them (pA, a few significant digits of
// noise), each packet with its own value array as in the stream.
const std::vector<DataPacket> &batch()
{
    static const std::vector<DataPacket> packets = [] {
        std::mt19937 twister(7);
        std::uniform_real_distribution<float> pA(-200.0f, 200.0f);
        std::vector<DataPacket> made;
        made.reserve(Packets);
        for (int i = 0; i < Packets; ++i) {
            DataPacket p(Currents, 1);
            for (int c = 0; c < Currents; ++c)
                p.setValue(c, pA(twister));
            p.setVc(float(i % 200) - 100.0f);
            made.push_back(p);
        }
        return made;
    }();
    return packets;
}

const QVector<int> &allChannels()
{
    static const QVector<int> channels = [] {
        QVector<int> c;
        for (int i = 0; i < Currents; ++i)
            c << i;
        return c;
    }();
    return channels;
}

void rates(benchmark::State &state, qint64 bytesPerBatch)
{
    const double packets = double(state.iterations()) * Packets;
    state.SetItemsProcessed(qint64(packets));
    state.SetBytesProcessed(state.iterations() * bytesPerBatch);
    state.counters["streams"] = benchmark::Counter(packets / FastestStream, benchmark::Counter::kIsRate);
}

// The writers' log lines would interleave with the table.
void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// A writer recording into a folder of its own under the benchmark's folder,
// begun anew every few batches.
template <class Writer>
class Recording
{
public:
    explicit Recording(const QString &root) : root(root) {}
    ~Recording() { end(); }

    // Begins a new recording every few batches.
    void rotate(benchmark::State &state)
    {
        if (batches % BatchesPerFile != 0)
            return;
        end();
        writer = std::make_unique<Writer>(Currents, 1, FastestStream, QVector<bool>());
        writer->setFileDir(root + "/");
        writer->setFileName("Data");
        if (!writer->startSaving(QString(), {}))
            state.SkipWithError("cannot start a recording");
    }
    // One batch, timed; a new recording when due, untimed.
    void write(benchmark::State &state)
    {
        state.PauseTiming();
        rotate(state);
        state.ResumeTiming();
        writeBatch();
    }
    void writeBatch()
    {
        writer->receiveBuffer(&packets);
        ++batches;
    }

private:
    void end()
    {
        if (!writer)
            return;
        writer->stopSaving();
        QDir(writer->getSavePath()).removeRecursively();
        writer.reset();
    }

    const QString root;
    std::vector<DataPacket> packets = batch();
    std::unique_ptr<Writer> writer;
    qint64 batches = 0;
};

void BM_DatConvert(benchmark::State &state)
{
    const std::vector<DataPacket> &packets = batch();
    std::vector<float> out(std::size_t(DatBytes / qint64(sizeof(float))));
    for (auto _ : state) {
        BinaryDataWriter::fillRecords(packets.data(), Packets, allChannels(), true, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    rates(state, DatBytes);
}
BENCHMARK(BM_DatConvert)->Unit(benchmark::kMillisecond);

void BM_DatMemcpySameBytes(benchmark::State &state)
{
    std::vector<char> from(std::size_t(DatBytes), 1), to(std::size_t(DatBytes), 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    rates(state, DatBytes);
}
BENCHMARK(BM_DatMemcpySameBytes)->Unit(benchmark::kMillisecond);

// One batch into the writer's file (timed: conversion and write).
template <class Writer>
void convertAndWrite(benchmark::State &state, qint64 bytesPerBatch)
{
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    QTemporaryDir dir;
    {
        Recording<Writer> recording(dir.path());
        for (auto _ : state)
            recording.write(state);
    }
    qInstallMessageHandler(previous);
    rates(state, bytesPerBatch);
}
void BM_DatConvertAndWrite(benchmark::State &state)
{
    convertAndWrite<BinaryDataWriter>(state, DatBytes);
}
BENCHMARK(BM_DatConvertAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes, written and flushed as they are.
void BM_DatPlainWriteSameBytes(benchmark::State &state)
{
    QTemporaryDir dir;
    const std::vector<char> bytes(std::size_t(DatBytes), 1);
    QFile file(dir.filePath("plain.dat"));
    qint64 batches = 0;
    for (auto _ : state) {
        if (batches++ % BatchesPerFile == 0) {
            state.PauseTiming();
            file.close();
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                state.SkipWithError("cannot open the file");
            state.ResumeTiming();
        }
        if (file.write(bytes.data(), DatBytes) != DatBytes || !file.flush())
            state.SkipWithError("write failed");
    }
    rates(state, DatBytes);
}
BENCHMARK(BM_DatPlainWriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both writes, one after the other in each iteration, so that the page
// cache's ups and downs fall on both alike. Timed: the writer's batch;
// "vs_plain": its speed as a share of the plain write's.
void BM_DatConvertAndWriteBesidePlainWrite(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    QTemporaryDir dir;
    const std::vector<char> bytes(std::size_t(DatBytes), 1);
    QFile file(dir.filePath("plain.dat"));
    double plainSeconds = 0;
    double writerSeconds = 0;
    {
        Recording<BinaryDataWriter> recording(dir.path());
        qint64 batches = 0;
        for (auto _ : state) {
            if (batches++ % BatchesPerFile == 0) {
                file.close();
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    state.SkipWithError("cannot open the file");
            }
            recording.rotate(state);
            const auto begin = Clock::now();
            if (file.write(bytes.data(), DatBytes) != DatBytes || !file.flush())
                state.SkipWithError("write failed");
            const auto middle = Clock::now();
            recording.writeBatch();
            const auto end = Clock::now();
            plainSeconds += std::chrono::duration<double>(middle - begin).count();
            writerSeconds += std::chrono::duration<double>(end - middle).count();
            state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
        }
    }
    qInstallMessageHandler(previous);
    rates(state, DatBytes);
    state.counters["vs_plain"] = writerSeconds > 0 ? plainSeconds / writerSeconds : 0;
}
BENCHMARK(BM_DatConvertAndWriteBesidePlainWrite)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CsvConvert(benchmark::State &state)
{
    const std::vector<DataPacket> &packets = batch();
    std::vector<char> text(std::size_t(Packets) * std::size_t(CsvDataWriter::rowChars(Currents)));
    qint64 bytes = 0;
    for (auto _ : state) {
        const char *end = CsvDataWriter::putRows(text.data(), packets.data(), Packets, allChannels(), true);
        bytes = end - text.data();
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    rates(state, bytes);
}
BENCHMARK(BM_CsvConvert)->Unit(benchmark::kMillisecond);

void BM_CsvConvertAndWrite(benchmark::State &state)
{
    convertAndWrite<CsvDataWriter>(state, 0);
}
BENCHMARK(BM_CsvConvertAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same values through snprintf("%g"), with the same separators.
void BM_CsvSnprintfSameValues(benchmark::State &state)
{
    const std::vector<DataPacket> &packets = batch();
    std::vector<char> text(std::size_t(Packets) * std::size_t(CsvDataWriter::rowChars(Currents)));
    qint64 bytes = 0;
    for (auto _ : state) {
        char *out = text.data();
        for (const DataPacket &p : packets) {
            for (int c = 0; c < Currents; ++c)
                out += std::snprintf(out, 16, "%g,", double(p.getValue(c)));
            out += std::snprintf(out, 16, "%g\n", double(p.vc));
        }
        bytes = out - text.data();
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    rates(state, bytes);
}
BENCHMARK(BM_CsvSnprintfSameValues)->Unit(benchmark::kMillisecond);

} // namespace
