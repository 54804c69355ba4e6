#pragma once

// What the job benchmarks share: an application for the job's queued
// signals and one job run from a started writer to its end.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/export/ExportJob.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <memory>

// An application when there is none, for one benchmark.
class JobBench
{
public:
    JobBench()
    {
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
    }

    // The job from the start to its end; its seconds, and the samples the
    // writer wrote. The writer is taken.
    static double run(MultiFileReader &reader, pnq::DataWriter *writer, quint64 &written)
    {
        return run(std::make_unique<FileReaderProducer>(&reader), writer, written);
    }
    // The same with any producer (a merge).
    static double run(std::unique_ptr<FileReaderProducer> producer, pnq::DataWriter *writer, quint64 &written)
    {
        ExportJob job(std::move(producer), writer);
        QEventLoop loop;
        QObject::connect(&job, &ExportJob::finished, &loop, &QEventLoop::quit);
        const auto begin = std::chrono::steady_clock::now();
        job.start();
        loop.exec();
        written = writer->writer()->getWrittenSamples();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }

private:
    int argc = 1;
    char name[11] = "benchmarks";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
};
