// A zoom in the analysis program's recording view at its widest: 16 current
// channels and the voltage, a window of 10,000 values per channel (min/max
// pairs). One iteration is what the view does when the loader reports the
// window: the curves regenerated, then both plots drawn offscreen. Beside it
// the same plots drawing plain curves of copied arrays, without the view.
#include "analysis/files/SectionLoader.h"
#include "analysis/views/ContentWidget.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/Plot.h"

#include "bench_app.h"

#include <QApplication>
#include <QSignalSpy>
#include <benchmark/benchmark.h>
#include <qwt_plot_curve.h>

#include <cmath>
#include <memory>

namespace {

constexpr int Currents = 16;
constexpr double Rate = 10000;
constexpr long long Window = 20000; // factor 4: 10,000 values per channel

// A recording in memory: a slow wave per channel with a little noise on it.
class MemoryReader : public IMultiFileReader
{
public:
    MemoryReader()
    {
        header.rangeUnit = QStringLiteral("pA");
        header.samplingRate = Rate / 1000;
        header.samplingRateHz = Rate;
        header.channelsNumber = Currents;
        header.activeChannelsNumber = Currents;
        for (int c = 0; c < Currents; ++c)
            header.activeChannels.append(c);
        header.switchedOff = QVector<bool>(Currents, false);
    }
    float getSampleAt(long long i, int c) override
    {
        if (c == Currents)
            return (i / 2000) % 2 ? 50.0f : -50.0f;
        return float(30 * c + 10 * std::sin(i * (c + 1) * 1e-3) + ((i * 7919 + c) % 13) * 0.3);
    }
    long long getSize() override { return Window; }
    MfrHeader_t getHeader() override { return header; }
    int getChannelsCount() override { return Currents + 1; }
    QString getHeaderFilePath() override { return QStringLiteral("memory.glv"); }
    MarkerStore *GetMarkerStore() override { return nullptr; }
    bool ExistMarkers() override { return false; }
    QString getLabbookFileName() override { return QString(); }

private:
    MfrHeader_t header;
};

struct View
{
    View() : loader(&reader)
    {
        QSignalSpy done(&loader, &SectionLoader::procFinished);
        loader.loadSection(0, Window);
        done.wait(60000);
        view = std::make_unique<ContentWidget>(&loader);
        view->resize(1920, 1080);
        view->show();
        QCoreApplication::processEvents();
    }

    // Both plots drawn as the event loop draws them after a replot.
    static void draw() { QCoreApplication::processEvents(); }

    MemoryReader reader;
    SectionLoader loader;
    std::unique_ptr<ContentWidget> view;
};

void BM_ViewZoomRedraw16(benchmark::State &state)
{
    ensureApplication();
    View v;
    if (v.loader.getModel(0)->getValuesCount() != 10000)
        state.SkipWithError("the window does not hold 10,000 values per channel");
    for (auto _ : state) {
        v.view->replot();
        View::draw();
    }
    state.SetItemsProcessed(state.iterations() * (Currents + 1) * 10000);
}
BENCHMARK(BM_ViewZoomRedraw16)->Unit(benchmark::kMillisecond);

void BM_ViewRedraw16CopiedArrays(benchmark::State &state)
{
    ensureApplication();
    View v;
    // The same points and pens in plain curves, the view's curves taken off.
    for (ControlledPlot *plot : {v.view->getCurrentPlot(), v.view->getVoltagePlot()})
        for (QwtPlotCurve *live : plot->getTracePlot()->getCurves()) {
            QVector<double> x(int(live->dataSize())), y(int(live->dataSize()));
            for (int i = 0; i < x.size(); ++i) {
                x[i] = live->sample(i).x();
                y[i] = live->sample(i).y();
            }
            auto *copy = new QwtPlotCurve(live->title());
            copy->setPen(live->pen());
            copy->setRenderHint(QwtPlotItem::RenderAntialiased, true);
            copy->setSamples(x, y);
            live->setVisible(false);
            copy->attach(plot->getPlot());
        }
    for (auto _ : state) {
        for (ControlledPlot *plot : {v.view->getCurrentPlot(), v.view->getVoltagePlot()})
            plot->getPlot()->replot();
        View::draw();
    }
    state.SetItemsProcessed(state.iterations() * (Currents + 1) * 10000);
}
BENCHMARK(BM_ViewRedraw16CopiedArrays)->Unit(benchmark::kMillisecond);

} // namespace
