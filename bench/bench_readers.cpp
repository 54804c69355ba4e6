// Opening a recording and loading it whole, as the open dialog does: the
// reader, then the section loader's min/max pairs of every channel. Beside it,
// a plain read of the same data files. The recording comes from
// CORVIDA_BENCH_LOAD_DAT / CORVIDA_BENCH_LOAD_CSV (a header path; the script
// bench/load_vs_numpy.py makes them), else one of 64 MiB (raw) or 16 MiB (CSV)
// is made here. CORVIDA_BENCH_LOAD_OUT receives the raw recording's loaded
// values, channel after channel, as 32-bit floats, for the script to check.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"

#include "bench_plainread.h"
#include "bench_quiet.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Currents = 4;
constexpr int Columns = Currents + 1;

const char *const Header = "GLV Version: 2.0\n\nCorvida Tessa four-channel nanopore amplifier\nChannels: 4\n"
                           "Range: 200 pA\nSampling frequency (SR): 100 kHz\nFinal bandwidth: 10 kHz\n"
                           "Active channels: 1 2 3 4\n";

// A recording made here when none is given: rows of random currents and a voltage.
QString madeRecording(bool csv, qint64 rows)
{
    static QTemporaryDir folder;
    const QString base = folder.path() + (csv ? "/csv" : "/dat");
    if (QFile::exists(base + ".glv"))
        return base + ".glv";
    QFile header(base + ".glv");
    if (!header.open(QIODevice::WriteOnly) || header.write(Header) < 0)
        return QString();
    QFile data(base + (csv ? "_000.csv" : "_000.dat"));
    if (!data.open(QIODevice::WriteOnly))
        return QString();
    std::mt19937 twister(11);
    std::uniform_real_distribution<float> pA(-200.0f, 200.0f);
    if (csv)
        data.write("current channel 1,current channel 2,current channel 3,current channel 4,voltage channel [mV]\n");
    std::vector<float> row(Columns);
    QByteArray text;
    for (qint64 r = 0; r < rows; ++r) {
        for (int c = 0; c < Currents; ++c)
            row[std::size_t(c)] = pA(twister);
        row[Currents] = float(r % 200) - 100.0f;
        if (csv) {
            text += QString::asprintf("%g,%g,%g,%g,%g\n", double(row[0]), double(row[1]), double(row[2]),
                                      double(row[3]), double(row[4]))
                        .toLatin1();
        } else {
            text.append(reinterpret_cast<const char *>(row.data()), Columns * int(sizeof(float)));
        }
        if (text.size() > (1 << 20)) {
            data.write(text);
            text.clear();
        }
    }
    data.write(text);
    return base + ".glv";
}

QString recording(bool csv)
{
    const QByteArray given = qgetenv(csv ? "CORVIDA_BENCH_LOAD_CSV" : "CORVIDA_BENCH_LOAD_DAT");
    if (!given.isEmpty())
        return QString::fromLocal8Bit(given);
    return madeRecording(csv, csv ? 330000 : (64 << 20) / (Columns * 4));
}

qint64 dataBytes(const QString &header, bool csv)
{
    return QFileInfo(header.left(header.size() - 4) + (csv ? "_000.csv" : "_000.dat")).size();
}

void writeValues(const SectionLoader &loader)
{
    const QByteArray out = qgetenv("CORVIDA_BENCH_LOAD_OUT");
    if (out.isEmpty())
        return;
    QFile file(QString::fromLocal8Bit(out));
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const PlotModel *m : loader.getAllModels())
        file.write(reinterpret_cast<const char *>(m->getValues()->data()), qint64(m->getValues()->size() * sizeof(float)));
}

void openAndLoad(benchmark::State &state, bool csv)
{
    QuietLog quiet;
    const QString header = recording(csv);
    std::unique_ptr<SectionLoader> last;
    std::unique_ptr<MultiFileReader> lastReader;
    for (auto _ : state) {
        auto reader = std::make_unique<MultiFileReader>(header);
        auto loader = std::make_unique<SectionLoader>(reader.get());
        if (reader->getStatus() != 0 || !loader->loadSection(0, reader->getSize())) {
            state.SkipWithError("the recording did not open");
            return;
        }
        loader->wait();
        last = std::move(loader);
        lastReader = std::move(reader);
    }
    state.SetBytesProcessed(state.iterations() * dataBytes(header, csv));
    state.counters["samples"] = double(lastReader->getSize());
    if (!csv)
        writeValues(*last);
}

// The same bytes read from the page cache in 1 MiB pieces, nothing else.
void readSameBytes(benchmark::State &state, bool csv)
{
    const QString header = recording(csv);
    const QString path = header.left(header.size() - 4) + (csv ? "_000.csv" : "_000.dat");
    for (auto _ : state) {
        if (!readPlainly(path)) {
            state.SkipWithError("cannot read the data file");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * dataBytes(header, csv));
}

void BM_OpenAndLoadDat(benchmark::State &state)
{
    openAndLoad(state, false);
}

void BM_ReadDatSameBytes(benchmark::State &state)
{
    readSameBytes(state, false);
}

void BM_OpenAndLoadCsv(benchmark::State &state)
{
    openAndLoad(state, true);
}

void BM_ReadCsvSameBytes(benchmark::State &state)
{
    readSameBytes(state, true);
}

} // namespace

BENCHMARK(BM_ReadDatSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenAndLoadDat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCsvSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenAndLoadCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
