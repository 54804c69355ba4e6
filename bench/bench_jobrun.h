#pragma once

// What the job benchmarks share: an application for the job's queued
// signals, a source recording, and one job run from a started writer to its
// end.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/export/ExportJob.h"
#include "analysis/shell/driver/SampleRecording.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// An application when there is none, for one benchmark.
class JobBench
{
public:
    JobBench()
    {
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
    }

    // The value of one column (the currents, then the voltage) at one sample.
    using Value = std::function<float(qint64 sample, int column)>;

    // A recording of `currents` currents and the voltage at 200 kHz, written
    // once by the acquisition program's writer into folder, its values from
    // value (by default a fixed saw over the records); its header's path
    // (empty when it cannot be written).
    static QString sourceRecording(const QString &folder, int currents, qint64 samples, const Value &value = {})
    {
        const qint64 width = currents + 1;
        const Value saw = [width](qint64 sample, int column) {
            return float((sample * width + column) % 9973) * 0.25f - 1000.0f;
        };
        return samplerecording::write(folder, currents, samples, value ? value : saw);
    }

    // The job from the start to its end; its seconds, and the samples the
    // writer wrote. The writer is taken. With longestStallMs, the longest
    // time the event loop running the job's signals (as the window's would)
    // went without turning, in ms.
    static double run(MultiFileReader &reader, pnq::DataWriter *writer, quint64 &written,
                      double *longestStallMs = nullptr)
    {
        return run(std::make_unique<FileReaderProducer>(&reader), writer, written, longestStallMs);
    }
    // The same with any producer (a merge).
    static double run(std::unique_ptr<FileReaderProducer> producer, pnq::DataWriter *writer, quint64 &written,
                      double *longestStallMs = nullptr)
    {
        using Clock = std::chrono::steady_clock;
        ExportJob job(std::move(producer), writer);
        QEventLoop loop;
        QObject::connect(&job, &ExportJob::finished, &loop, &QEventLoop::quit);
        // A tick every millisecond: the longest gap between two is the stall.
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        Clock::time_point last;
        double longest = 0;
        QObject::connect(&tick, &QTimer::timeout, [&last, &longest] {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        const auto begin = Clock::now();
        last = begin;
        if (longestStallMs)
            tick.start();
        job.start();
        loop.exec();
        if (longestStallMs)
            *longestStallMs = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - last).count());
        written = writer->writer()->getWrittenSamples();
        return std::chrono::duration<double>(Clock::now() - begin).count();
    }

private:
    int argc = 1;
    char name[11] = "benchmarks";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
};
