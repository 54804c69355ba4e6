// One full redraw of the plot tab's default layout for 16 channels, every
// curve at its 4095 points, offscreen: what one display batch costs the GUI
// thread (the display sends ten a second). Beside it the same plots drawing
// plain copies of the same arrays, without the model's lock.
#include "acquisition/config/GuiConfig.h"
#include "acquisition/display/PlotTab.h"
#include "acquisition/display/RealTimePlotModel.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <cmath>
#include <memory>

namespace {

constexpr int Channels = 16;
constexpr int Points = 4095;

// Made on first use; main deletes it before the program's statics and Qt's
// own thread data go (deleted after them, it would crash the exit).
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "benchmarks";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

struct Display
{
    Display() : model(Channels, {}), tab(&model, &gui, model.getCutFrequencies())
    {
        model.selectTimeWindow(Points / 1000.0); // 4095 single samples at 1 kHz
        feed();
        tab.resize(1920, 1080);
        tab.show();
        QCoreApplication::processEvents();
        feed();
        QCoreApplication::processEvents();
        for (RealTimePlot *plot : tab.getPlots())
            qobject_cast<QwtPlotCanvas *>(plot->getPlot()->canvas())
                ->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);
    }

    void feed()
    {
        std::vector<DataPacket> batch;
        for (int i = 0; i <= Points; ++i) {
            DataPacket p(Channels, 1);
            for (int c = 0; c < Channels; ++c)
                p.setValue(c, float(150 * std::sin(2 * M_PI * (c + 1) * i / 1000.0)));
            p.setVc(float(i % 200 - 100));
            batch.push_back(p);
        }
        model.receiveBuffer(&batch);
    }

    // Every plot as one model batch leaves it: redrawn at once.
    void redraw()
    {
        for (RealTimePlot *plot : tab.getPlots())
            plot->onDataUpdated(1.0);
    }

    GuiConfig gui;
    RealTimePlotModel model;
    PlotTab tab;
};

void BM_PlotTabRedraw16(benchmark::State &state)
{
    ensureApplication();
    Display display;
    if (display.model.getPointCount() != Points)
        state.SkipWithError("the sweep is not 4095 points long");
    for (auto _ : state)
        display.redraw();
    state.SetItemsProcessed(state.iterations() * (Channels + 1) * Points);
}
BENCHMARK(BM_PlotTabRedraw16)->Unit(benchmark::kMillisecond);

void BM_PlotTabRedraw16CopiedArrays(benchmark::State &state)
{
    ensureApplication();
    Display display;
    // The same points and pens in plain curves, the model's curves taken off.
    for (unsigned int c = 0; c <= Channels; ++c) {
        QwtPlotCurve *live = c < Channels ? display.model.getChannelCurve(c) : display.model.getVcCurve();
        QVector<double> x(Points), y(Points);
        for (int i = 0; i < Points; ++i) {
            x[i] = display.model.getTime(unsigned(i));
            y[i] = display.model.getSample(c, unsigned(i));
        }
        auto *copy = new QwtPlotCurve(live->title());
        copy->setPen(live->pen());
        copy->setSamples(x, y);
        QwtPlot *plot = live->plot();
        live->detach();
        copy->attach(plot);
    }
    for (auto _ : state)
        display.redraw();
    state.SetItemsProcessed(state.iterations() * (Channels + 1) * Points);
}
BENCHMARK(BM_PlotTabRedraw16CopiedArrays)->Unit(benchmark::kMillisecond);

} // namespace
