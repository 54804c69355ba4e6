// The packet path end to end: one producer thread filling packets as the frame
// decoder does, the ring, the manager and three consumers that copy every
// batch out (as the recording writers do). The producer runs at a set rate
// (the argument, packets/s) or, with 0, as fast as it can; a ring that
// overflows drops whole blocks and the counters say so. Reported beside it:
// memcpy of the same number of bytes, the floor for any copying path.
#include "common/pipeline/BufferedConsumer.h"
#include "common/pipeline/DataPacket.h"
#include "common/pipeline/PacketHistory.h"
#include "common/pipeline/ProducerConsumerManager.h"
#include "common/pipeline/Producer.h"

#include "bench_quiet.h"

#include <benchmark/benchmark.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 PacketsPerRun = 1 << 22;
constexpr int Consumers = 3;
constexpr int Currents = DataPacket::DefaultCurrentChannels;
// What one packet carries: the currents and the applied voltage.
constexpr qint64 BytesPerPacket = (Currents + 1) * qint64(sizeof(float));
constexpr unsigned int BatchSize = 16384;

// Fills its block of 128 packets in place, as a decoder does, and puts it into
// the ring without ever waiting, at the given rate (0: flat out).
class BenchProducer : public Producer<DataPacket>
{
public:
    explicit BenchProducer(double packetsPerSecond)
        : Producer<DataPacket>(Producer<DataPacket>::DefaultCapacity), rate(packetsPerSecond), block(128)
    {
    }
    ~BenchProducer() override { stop(); }

    bool openConnection(bool) override
    {
        begin = Clock::now();
        return true;
    }
    bool closeConnection() override { return true; }
    void connectionLost() override {}
    void connectionRestablished() override {}

    bool addData(BufferManager<DataPacket> &ring) override
    {
        const qint64 first = made.load(std::memory_order_relaxed);
        if (first >= PacketsPerRun) {
            QThread::msleep(1);
            return true;
        }
        if (rate > 0) {
            const auto due = begin + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(double(first) / rate));
            while (Clock::now() < due)
                std::this_thread::yield();
        }
        qint64 n = first;
        for (DataPacket &p : block) {
            for (int c = 0; c < Currents; ++c)
                p.setValue(c, float(n + c));
            p.setVc(float(n));
            ++n;
        }
        ring.putBlock(block.data());
        made.store(n, std::memory_order_release);
        return true;
    }

    std::atomic<qint64> made{0};

private:
    const double rate;
    Clock::time_point begin;
    std::vector<DataPacket> block;
};

// Copies every value of every packet of each batch into a float buffer.
class CopyingConsumer : public BufferedConsumer<DataPacket>
{
public:
    CopyingConsumer() : BufferedConsumer<DataPacket>(BatchSize), out(std::size_t(BatchSize) * (Currents + 1)) {}
    ~CopyingConsumer() override
    {
        stop();
        waitForWorker();
    }

    void receiveBuffer(std::vector<DataPacket> *batch) override
    {
        float *dst = out.data();
        for (const DataPacket &p : *batch) {
            const int n = p.getCurrentChannelsCount();
            for (int c = 0; c < n; ++c)
                *dst++ = p.getValue(c);
            *dst++ = p.vc;
        }
        benchmark::DoNotOptimize(out.data());
        delivered.fetch_add(qint64(batch->size()), std::memory_order_release);
    }

    std::atomic<qint64> delivered{0};

private:
    std::vector<float> out;
};

void BM_PipelineEndToEnd(benchmark::State &state)
{
    const QuietLog quiet;
    double dropped = 0;
    double delivered = 0;
    double undelivered = 0;
    for (auto _ : state) {
        BenchProducer producer(double(state.range(0)));
        auto manager = std::make_unique<ProducerConsumerManager<DataPacket>>(&producer);
        // As the acquisition program's manager keeps what it offered lately.
        if (state.range(1))
            manager->keepHistory(std::make_unique<PacketHistory>(6000));
        std::vector<CopyingConsumer *> consumers;
        for (int i = 0; i < Consumers; ++i) {
            auto *consumer = new CopyingConsumer;
            consumer->start();
            manager->addConsumer(consumer); // the manager deletes it
            consumers.push_back(consumer);
        }

        const auto begin = Clock::now();
        manager->start();
        // Done when the producer has made every packet and each consumer has
        // every full batch of what the ring accepted.
        const auto done = [&] {
            if (producer.made.load(std::memory_order_acquire) < PacketsPerRun)
                return false;
            const qint64 accepted = PacketsPerRun - qint64(producer.getBuffer().droppedCount());
            for (CopyingConsumer *c : consumers) {
                if (c->delivered.load(std::memory_order_acquire) < accepted / BatchSize * BatchSize)
                    return false;
            }
            return true;
        };
        while (!done())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());

        dropped += double(producer.getBuffer().droppedCount());
        for (CopyingConsumer *c : consumers) {
            delivered += double(c->delivered.load());
            undelivered += double(PacketsPerRun - c->delivered.load());
        }
        manager->stop();
    }
    // Packets that reached every consumer, per second.
    state.SetItemsProcessed(qint64(delivered / Consumers));
    state.SetBytesProcessed(qint64(delivered / Consumers) * BytesPerPacket);
    // Both summed over the iterations, 0 at a rate the pipeline keeps up with:
    // dropped, packets the ring refused (whole blocks of 128) because the
    // consumers fell behind; undelivered, packets made that a consumer never
    // received, summed over the consumers (the dropped ones three times, and
    // the last batch when it did not fill).
    state.counters["dropped"] = dropped;
    state.counters["undelivered"] = undelivered;
}
// rate: packets/s the producer makes; 0 runs it flat out, as fast as it can.
// 4,000,000 packets/s is twenty times the fastest device stream (200 kHz).
// history: the manager keeps what it offered in the last 6 s, as the
// acquisition program's does.
BENCHMARK(BM_PipelineEndToEnd)
    ->ArgNames({"rate", "history"})
    ->Args({4000000, 0})
    ->Args({4000000, 1})
    ->Args({8000000, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_MemcpySameBytes(benchmark::State &state)
{
    const std::size_t bytes = std::size_t(PacketsPerRun * BytesPerPacket);
    std::vector<char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PacketsPerRun);
    state.SetBytesProcessed(state.iterations() * qint64(bytes));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace
