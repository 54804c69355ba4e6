// Recording writers: batches of 16 currents and the voltage as the writers take
// them from the fastest device stream (200 kHz: a tenth of a second, 20,000 packets).
// Raw floats: the conversion beside a memcpy of the same bytes, and conversion
// plus write beside a plain write of the same bytes into the same folder.
// CSV: the text of a batch, with and without its write, beside snprintf("%g")
// of the same values. ABF: the 16-bit conversion into the 16 channel buffers
// beside the same memcpy (the packets' values), and conversion plus writes
// beside plain writes of the same bytes into 16 files of the same folder.
// The "streams" counter is the rate in multiples of the fastest device stream
// (200 kHz).
#include "common/writers/AbfDataWriter.h"
#include "common/writers/BinaryDataWriter.h"
#include "common/writers/CsvDataWriter.h"

#include "bench_quiet.h"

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

constexpr int Currents = 16;
constexpr double FastestStream = 200000;
// Packets of a batch: the writers' own at the fastest stream.
int batchPackets()
{
    static const int n = int(BinaryDataWriter(Currents, 1, FastestStream, QVector<bool>()).getBatchSize());
    return n;
}
qint64 datBytes()
{
    return qint64(batchPackets()) * (Currents + 1) * qint64(sizeof(float));
}
// Per channel file: the current and the voltage of each packet, 16 bits each.
qint64 abfFileBytes()
{
    return qint64(batchPackets()) * 2 * qint64(sizeof(qint16));
}
// Files are begun anew after this many batches (1,600,000 packets), so the
// disk use stays small.
int batchesPerFile()
{
    return qMax(1, 1600000 / batchPackets());
}

// Currents as the amplifiers give them (pA, a few significant digits of
// noise), each packet with its own value array as in the stream.
const std::vector<DataPacket> &batch()
{
    static const std::vector<DataPacket> packets = [] {
        std::mt19937 twister(7);
        std::uniform_real_distribution<float> pA(-200.0f, 200.0f);
        std::vector<DataPacket> made;
        made.reserve(batchPackets());
        for (int i = 0; i < batchPackets(); ++i) {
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
    const double packets = double(state.iterations()) * batchPackets();
    state.SetItemsProcessed(qint64(packets));
    state.SetBytesProcessed(state.iterations() * bytesPerBatch);
    state.counters["streams"] = benchmark::Counter(packets / FastestStream, benchmark::Counter::kIsRate);
}

template <class Writer>
std::unique_ptr<Writer> makeWriter()
{
    return std::make_unique<Writer>(Currents, 1, FastestStream, QVector<bool>());
}

// 200 pA, voltage codes 0..65535 at 0.25 mV.
template <>
std::unique_ptr<AbfDataWriter> makeWriter<AbfDataWriter>()
{
    AbfScale_t scale;
    scale.vcHighest = 65535;
    scale.vcMvPerCode = 0.25f;
    return std::make_unique<AbfDataWriter>(Currents, 1, FastestStream, QVector<bool>(), scale);
}

// Plain files in a folder, each written its bytes per batch (from a buffer of
// its own, as a writer's files are) and flushed, begun anew every few batches
// as the recordings are.
class PlainFiles
{
public:
    PlainFiles(const QString &folder, int count, qint64 bytesPerFile)
        : buffers(std::size_t(count), std::vector<char>(std::size_t(bytesPerFile), 1))
    {
        for (int i = 0; i < count; ++i)
            files.push_back(std::make_unique<QFile>(folder + QString("/plain_%1.dat").arg(i)));
    }
    // Begins the files anew every few batches; false when one did not open.
    bool rotate()
    {
        if (batches++ % batchesPerFile() != 0)
            return true;
        for (const std::unique_ptr<QFile> &file : files) {
            file->close();
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
        }
        return true;
    }
    // False when a file did not take its bytes.
    bool write()
    {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const qint64 size = qint64(buffers[i].size());
            if (files[i]->write(buffers[i].data(), size) != size || !files[i]->flush())
                return false;
        }
        return true;
    }

private:
    const std::vector<std::vector<char>> buffers;
    std::vector<std::unique_ptr<QFile>> files;
    qint64 batches = 0;
};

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
        if (batches % batchesPerFile() != 0)
            return;
        end();
        writer = makeWriter<Writer>();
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
    std::vector<float> out(std::size_t(datBytes() / qint64(sizeof(float))));
    for (auto _ : state) {
        BinaryDataWriter::fillRecords(packets.data(), batchPackets(), allChannels(), true, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    rates(state, datBytes());
}
BENCHMARK(BM_DatConvert)->Unit(benchmark::kMillisecond);

void BM_DatMemcpySameBytes(benchmark::State &state)
{
    std::vector<char> from(std::size_t(datBytes()), 1), to(std::size_t(datBytes()), 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    rates(state, datBytes());
}
BENCHMARK(BM_DatMemcpySameBytes)->Unit(benchmark::kMillisecond);

// One batch into the writer's file (timed: conversion and write).
template <class Writer>
void convertAndWrite(benchmark::State &state, qint64 bytesPerBatch)
{
    const QuietLog quiet;
    QTemporaryDir dir;
    {
        Recording<Writer> recording(dir.path());
        for (auto _ : state)
            recording.write(state);
    }
    rates(state, bytesPerBatch);
}
void BM_DatConvertAndWrite(benchmark::State &state)
{
    convertAndWrite<BinaryDataWriter>(state, datBytes());
}
BENCHMARK(BM_DatConvertAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes, written and flushed as they are.
void BM_DatPlainWriteSameBytes(benchmark::State &state)
{
    QTemporaryDir dir;
    PlainFiles plain(dir.path(), 1, datBytes());
    for (auto _ : state) {
        state.PauseTiming();
        if (!plain.rotate())
            state.SkipWithError("cannot open the file");
        state.ResumeTiming();
        if (!plain.write())
            state.SkipWithError("write failed");
    }
    rates(state, datBytes());
}
BENCHMARK(BM_DatPlainWriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both writes, one after the other in each iteration, so that the page
// cache's ups and downs fall on both alike. Timed: the writer's batch;
// "vs_plain": its speed as a share of the plain writes'.
template <class Writer>
void besidePlainWrite(benchmark::State &state, int files, qint64 bytesPerFile)
{
    using Clock = std::chrono::steady_clock;
    const QuietLog quiet;
    QTemporaryDir dir;
    PlainFiles plain(dir.path(), files, bytesPerFile);
    double plainSeconds = 0;
    double writerSeconds = 0;
    {
        Recording<Writer> recording(dir.path());
        bool writerFirst = false;
        for (auto _ : state) {
            recording.rotate(state);
            if (!plain.rotate())
                state.SkipWithError("cannot open the files");
            double plainTime = 0;
            double writerTime = 0;
            // Taking turns at going first, so that neither meets the other's writeback more often.
            for (int turn = 0; turn < 2; ++turn) {
                const auto begin = Clock::now();
                if ((turn == 0) == writerFirst) {
                    recording.writeBatch();
                    writerTime = std::chrono::duration<double>(Clock::now() - begin).count();
                } else {
                    if (!plain.write())
                        state.SkipWithError("write failed");
                    plainTime = std::chrono::duration<double>(Clock::now() - begin).count();
                }
            }
            writerFirst = !writerFirst;
            plainSeconds += plainTime;
            writerSeconds += writerTime;
            state.SetIterationTime(writerTime);
        }
    }
    rates(state, files * bytesPerFile);
    state.counters["vs_plain"] = writerSeconds > 0 ? plainSeconds / writerSeconds : 0;
}

void BM_DatConvertAndWriteBesidePlainWrite(benchmark::State &state)
{
    besidePlainWrite<BinaryDataWriter>(state, 1, datBytes());
}
BENCHMARK(BM_DatConvertAndWriteBesidePlainWrite)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CsvConvert(benchmark::State &state)
{
    const std::vector<DataPacket> &packets = batch();
    std::vector<char> text(std::size_t(batchPackets()) * std::size_t(CsvDataWriter::rowChars(Currents)));
    qint64 bytes = 0;
    for (auto _ : state) {
        const char *end = CsvDataWriter::putRows(text.data(), packets.data(), batchPackets(), allChannels(), true);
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
    std::vector<char> text(std::size_t(batchPackets()) * std::size_t(CsvDataWriter::rowChars(Currents)));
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

// Reference: BM_DatMemcpySameBytes, a memcpy of the same packets' values.
void BM_AbfConvert(benchmark::State &state)
{
    const std::vector<DataPacket> &packets = batch();
    std::vector<std::vector<qint16>> buffers(Currents, std::vector<qint16>(2 * std::size_t(batchPackets())));
    std::vector<qint16 *> out;
    for (std::vector<qint16> &b : buffers)
        out.push_back(b.data());
    for (auto _ : state) {
        AbfDataWriter::encode(packets.data(), batchPackets(), allChannels(), 200.0f, 8191.875f, true, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    rates(state, Currents * abfFileBytes());
}
BENCHMARK(BM_AbfConvert)->Unit(benchmark::kMillisecond);

void BM_AbfConvertAndWriteBesidePlainWrite(benchmark::State &state)
{
    besidePlainWrite<AbfDataWriter>(state, Currents, abfFileBytes());
}
BENCHMARK(BM_AbfConvertAndWriteBesidePlainWrite)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
