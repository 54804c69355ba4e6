#include "bench_busy.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BusyCores busy;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // An application a benchmark made goes while Qt can still take it down.
    delete QCoreApplication::instance();
    return 0;
}
