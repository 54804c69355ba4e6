// The graphic export of a trace plot ("Export..." to a PDF page or an SVG
// drawing) holding 16 current channels of noise on a slow wave, the
// program's trace plot with its axes and grid, the current plot alone:
//   sparse   5,000 values per channel: fewer than two per device column of
//            either page, so each trace is stroked
//   dense    60,000 values per channel: more than two per device column of
//            both pages, so each trace's columns are filled
// The time is one export, from opening the file to its last byte written;
// file_MB is its size. Beside each, in the same run, the reference: the same
// points and pens drawn as plain stroked curves (the plot library's own)
// exported to the same kind of file: plain_ms and plain_MB, and the ratios
// vs_plain_time and vs_plain_size (the export over the reference). The CPU
// column covers both exports.
#include "analysis/files/PlotModel.h"
#include "analysis/shell/GraphicExport.h"
#include "analysis/views/Plot.h"

#include "bench_app.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qwt_plot_curve.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Channels = 16;
constexpr double Pi = 3.14159265358979323846;

// A channel's values: a slow wave of its own and noise.
std::vector<float> channelValues(int channel, int count)
{
    std::mt19937 random(20261215u + unsigned(channel));
    std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
    std::vector<float> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        values[size_t(i)] = float(20 * std::sin(2 * Pi * (channel + 1) * i / count)) + noise(random);
    return values;
}

// Seconds and bytes of one export of the plot's current plot.
std::pair<double, qint64> exportOnce(Plot &plot, const QString &path, const QString &extension)
{
    using Clock = std::chrono::steady_clock;
    const pnq::graphic::PlotChoice shown, hidden{false, false, false};
    const auto begin = Clock::now();
    const bool written = pnq::graphic::write(path, extension, {&plot, nullptr}, shown, hidden);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return {seconds, written ? QFileInfo(path).size() : -1};
}

void BM_GraphicExport16(benchmark::State &state, const char *extension, int values)
{
    ensureApplication();
    // The plot's colours and pen are read from a settings store of the run's own.
    QTemporaryDir dir;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/.config").toLocal8Bit());

    std::vector<std::unique_ptr<PlotModel>> models;
    auto plot = std::make_unique<Plot>();
    for (int c = 0; c < Channels; ++c) {
        models.push_back(std::make_unique<PlotModel>(false));
        PlotModel *m = models.back().get();
        m->setFrequency(200000);
        m->setUnit(QStringLiteral("pA"));
        m->setXAxis(0, values);
        m->setSamplesNumber(1);
        for (float v : channelValues(c, values))
            *m << v;
        plot->addModel(m, c);
    }
    plot->resetYScale(true);
    plot->resize(1800, 500);
    plot->replot();
    // The reference: the same points and pens as plain curves, shown only
    // while it is exported.
    std::vector<QwtPlotCurve *> plain;
    for (QwtPlotCurve *trace : plot->getCurves()) {
        QVector<QPointF> points(int(trace->dataSize()));
        for (int i = 0; i < points.size(); ++i)
            points[i] = trace->sample(i);
        auto *copy = new QwtPlotCurve(trace->title());
        copy->setPen(trace->pen());
        copy->setRenderHint(QwtPlotItem::RenderAntialiased, true);
        copy->setSamples(points);
        copy->setVisible(false);
        copy->attach(plot.get());
        plain.push_back(copy);
    }
    auto showPlain = [&](bool on) {
        for (QwtPlotCurve *trace : plot->getCurves())
            trace->setVisible(!on);
        for (QwtPlotCurve *copy : plain)
            copy->setVisible(on);
    };

    const QString ext = QString::fromLatin1(extension);
    double tracesSeconds = 0, plainSeconds = 0;
    qint64 size = 0, plainSize = 0;
    for (auto _ : state) {
        showPlain(false);
        const auto [seconds, bytes] = exportOnce(*plot, dir.path() + "/traces" + ext, ext);
        showPlain(true);
        const auto [referenceSeconds, referenceBytes] = exportOnce(*plot, dir.path() + "/plain" + ext, ext);
        if (bytes < 0 || referenceBytes < 0)
            state.SkipWithError("the file could not be written");
        state.SetIterationTime(seconds);
        tracesSeconds += seconds;
        plainSeconds += referenceSeconds;
        size = bytes;
        plainSize = referenceBytes;
    }
    const double iterations = double(state.iterations());
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["plain_MB"] = double(plainSize) / 1e6;
    state.counters["plain_ms"] = iterations > 0 ? plainSeconds * 1000 / iterations : 0;
    state.counters["vs_plain_time"] = plainSeconds > 0 ? tracesSeconds / plainSeconds : 0;
    state.counters["vs_plain_size"] = plainSize > 0 ? double(size) / double(plainSize) : 0;
    plot.reset();
    qputenv("HOME", oldHome);
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}
BENCHMARK_CAPTURE(BM_GraphicExport16, pdf_sparse, ".pdf", 5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_GraphicExport16, svg_sparse, ".svg", 5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_GraphicExport16, pdf_dense, ".pdf", 60000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_GraphicExport16, svg_dense, ".svg", 60000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
