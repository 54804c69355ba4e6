// What the analysis program's window draws for a recording of 16 current
// channels and the voltage at 200 kHz, 3 s (600,000 samples): the main
// window at 1920 x 1080, the recording open in its maximised sub-window, its
// first window 10,000 values per channel (minimum/maximum pairs of 120
// samples). Two kinds of recording: noise on a slow wave with rare spikes, as
// an amplifier records; and a saw over the records, as the job benchmarks
// write their source, whose every pixel column spans the whole plot.
//   BM_WindowOpen16       the recording opened as the user opens it: the
//                         program started afresh (pnq_scripted, the program
//                         driven through its window), the file chosen in the
//                         open dialog, OK, the load, the view built, placed
//                         and drawn. The time is the longest the window's
//                         event loop went without turning (a timer asks for
//                         a turn every 5 ms), from OK until a second after
//                         the view is drawn: how long the window is held;
//                         held_max_ms the longest of the runs, worked_ms the
//                         GUI thread's work in that gap, ok_to_drawn_ms the
//                         whole way
//   BM_WindowCopy16       then a filtered copy made with "FIR": the longest
//                         hold from the job's end until a second after the
//                         copy's view is drawn
// Both run on a screen of their own (an X server the benchmark starts) when
// Xvfb is there, else offscreen; the label says which. Beside them, their
// reference measured in the same run: idle_held_ms, the longest gap while the
// same window waited for nothing just before.
//   BM_WindowRedraw16     the view replotted and drawn, as at the end of
//                         every load (a zoom, a slide, a revert); also a deep
//                         zoom (2,000 samples: a value per sample). Beside
//                         it, *_gui_thread_alone: the same with the program's
//                         thread pool kept busy (as long jobs keep it), so
//                         the GUI thread draws alone
//   BM_WindowJobEnd16     a job's end in a new window: its bar and stop
//                         button hidden and its first status line shown;
//                         view_paints counts the view's canvases drawn again
// canvas_paints: the most canvas paints of one redraw (two plots: 2).
// CORVIDA_BENCH_BUSY=1 runs them all on a busy machine (bench_busy.h).
// Beside the redraws the reference: the same window drawing its points as
// plain curves of copied arrays (BM_WindowRedraw16CopiedArrays).
#include "analysis/files/SectionLoader.h"
#include "analysis/shell/MainWindow.h"
#include "analysis/shell/driver/SampleRecording.h"
#include "analysis/views/ContentWidget.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/Plot.h"
#include "common/testsupport/PoolHeld.h"

#include "bench_app.h"
#include "bench_busy.h"
#include "bench_jobrun.h"
#include "bench_screen.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int Currents = 16;
constexpr double Rate = 200000;
constexpr long long Samples = 600000; // 3 s

enum class Kind { Noise, Saw };

// A recording in memory.
class MemoryReader : public IMultiFileReader
{
public:
    explicit MemoryReader(Kind kind) : kind(kind)
    {
        header.version = 1;
        header.model = QStringLiteral("Zenob");
        header.range = 200;
        header.rangeUnit = QStringLiteral("pA");
        header.samplingRate = Rate / 1000;
        header.samplingRateHz = Rate;
        header.samplingRateUnit = QStringLiteral("kHz");
        header.acquisitionTime = QStringLiteral("14/12/2026 10:00:00.000");
        header.channelsNumber = Currents;
        header.activeChannelsNumber = Currents;
        for (int c = 0; c < Currents; ++c)
            header.activeChannels.append(c);
        header.switchedOff = QVector<bool>(Currents, false);
    }
    float getSampleAt(long long i, int c) override
    {
        if (kind == Kind::Saw) // a record is the currents, then the voltage
            return float((i * (Currents + 1) + c) % 9973) * 0.25f - 1000.0f;
        return samplerecording::amplifierValue(i, c, Currents);
    }
    long long getSize() override { return Samples; }
    MfrHeader_t getHeader() override { return header; }
    int getChannelsCount() override { return Currents + 1; }
    QString getHeaderFilePath() override { return QStringLiteral("/memory/Recording/Recording.glv"); }
    MarkerStore *GetMarkerStore() override { return nullptr; }
    bool ExistMarkers() override { return false; }
    QString getLabbookFileName() override { return QString(); }

private:
    Kind kind;
    MfrHeader_t header;
};

// Counts the paints of the widgets it watches.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The event loop turned until nothing more is posted: layouts, then paints.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// A loaded recording, and main windows to open it in (their filter folders in
// a home of their own).
struct Recording
{
    explicit Recording(Kind kind, long long last = Samples) : reader(kind), loader(&reader)
    {
        ensureApplication();
        oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        QSignalSpy done(&loader, &SectionLoader::procFinished);
        loader.loadSection(0, last);
        done.wait(60000);
    }
    ~Recording()
    {
        window.reset();
        qputenv("HOME", oldHome);
    }
    bool loaded() { return loader.getModel(0)->getValuesCount() > 0; }

    // A window of the program's size, shown, without the recording.
    void newWindow()
    {
        window.reset();
        window = std::make_unique<pnq::MainWindow>();
        window->resize(1920, 1080);
        window->show();
        settle();
    }
    // The recording opened in the window, as the open dialog does, and shown:
    // the window makes a new view in turns of its event loop.
    ContentWidget *open()
    {
        QSignalSpy made(window.get(), &pnq::MainWindow::NewContent);
        window->onLoad(&loader);
        made.wait(60000);
        ContentWidget *view = window->getSelectedContentView();
        QEventLoop loop;
        QTimer shown;
        shown.setInterval(1);
        QObject::connect(&shown, &QTimer::timeout, [&] {
            if (view->parentWidget() && view->parentWidget()->updatesEnabled())
                loop.quit();
        });
        shown.start();
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        settle();
        for (ControlledPlot *plot : {view->getCurrentPlot(), view->getVoltagePlot()})
            plot->getPlot()->canvas()->installEventFilter(&canvasPaints);
        return view;
    }

    QTemporaryDir home;
    QByteArray oldHome;
    MemoryReader reader;
    SectionLoader loader;
    std::unique_ptr<pnq::MainWindow> window;
    PaintCounter canvasPaints;
};

// The recording written into a folder of its own, as the acquisition program writes it.
struct RecordingFile
{
    explicit RecordingFile(Kind kind) : values(kind)
    {
        header = JobBench::sourceRecording(dir.path(), Currents, Samples,
                                           [this](qint64 sample, int column) { return values.getSampleAt(sample, column); });
    }
    QTemporaryDir dir;
    MemoryReader values;
    QString header;
};

// The program run afresh for each iteration, on a screen of the benchmark's
// own when one can be started. The time is the run's held_ms.
void runWindow(benchmark::State &state, Kind kind, const QString &what)
{
    ensureApplication();
    RecordingFile file(kind);
    if (file.header.isEmpty()) {
        state.SkipWithError("the recording could not be written");
        return;
    }
    const VirtualScreen screen;
    QTemporaryDir home;
    QStringList arguments{QStringLiteral("--recording"), file.header, QStringLiteral("--size"),
                          QStringLiteral("1920x1080"), QStringLiteral("--settle"), QStringLiteral("0.5")};
    if (what == QLatin1String("copy"))
        arguments << QStringLiteral("--cut") << QStringLiteral("2 kHz");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), screen.display().isEmpty() ? QStringLiteral("offscreen")
                                                                                     : QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), screen.display());
    double longest = 0, worked = 0, idle = 0, whole = 0;
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(PNQ_SCRIPTED_PATH), arguments);
        QHash<QString, double> figures;
        if (program.waitForFinished(300000) && program.exitCode() == 0) {
            const QByteArray start = "@@ " + what.toLatin1() + ' ';
            for (const QByteArray &line : program.readAllStandardOutput().split('\n'))
                if (line.startsWith(start))
                    for (const QString &field : QString::fromLatin1(line.mid(start.size())).split(' '))
                        figures.insert(field.section('=', 0, 0), field.section('=', 1).toDouble());
        }
        if (!figures.contains(QStringLiteral("held_ms"))) {
            state.SkipWithError("the program did not report its window's hold");
            return;
        }
        const double held = figures.value(QStringLiteral("held_ms"));
        state.SetIterationTime(held / 1000);
        longest = std::max(longest, held);
        worked += figures.value(QStringLiteral("worked_ms"));
        idle += figures.value(QStringLiteral("idle_held_ms"));
        whole += figures.value(what == QLatin1String("copy") ? QStringLiteral("drawn_at_ms")
                                                             : QStringLiteral("ok_to_drawn_ms"));
    }
    state.SetLabel(screen.display().isEmpty() ? "offscreen" : "xcb");
    state.counters["held_max_ms"] = longest;
    state.counters["worked_ms"] = benchmark::Counter(worked, benchmark::Counter::kAvgIterations);
    state.counters["idle_held_ms"] = benchmark::Counter(idle, benchmark::Counter::kAvgIterations);
    state.counters[what == QLatin1String("copy") ? "fir_to_drawn_ms" : "ok_to_drawn_ms"] =
        benchmark::Counter(whole, benchmark::Counter::kAvgIterations);
}

void BM_WindowOpen16(benchmark::State &state, Kind kind)
{
    runWindow(state, kind, QStringLiteral("open"));
}
BENCHMARK_CAPTURE(BM_WindowOpen16, noise, Kind::Noise)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK_CAPTURE(BM_WindowOpen16, saw, Kind::Saw)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_WindowCopy16(benchmark::State &state, Kind kind)
{
    runWindow(state, kind, QStringLiteral("copy"));
}
BENCHMARK_CAPTURE(BM_WindowCopy16, noise, Kind::Noise)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK_CAPTURE(BM_WindowCopy16, saw, Kind::Saw)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

enum class Threads { Pool, GuiAlone };

void BM_WindowRedraw16(benchmark::State &state, Kind kind, long long last, Threads threads)
{
    Recording r(kind, last);
    r.newWindow();
    ContentWidget *view = r.open();
    settle();
    std::unique_ptr<PoolHeld> held;
    if (threads == Threads::GuiAlone)
        held = std::make_unique<PoolHeld>();
    state.counters["values_per_curve"] = r.loader.getModel(0)->getValuesCount();
    int paints = 0;
    for (auto _ : state) {
        r.canvasPaints.paints = 0;
        view->replot();
        settle();
        if (r.canvasPaints.paints < 2)
            state.SkipWithError("the view was not drawn");
        paints = std::max(paints, r.canvasPaints.paints);
    }
    state.counters["canvas_paints"] = paints;
}
BENCHMARK_CAPTURE(BM_WindowRedraw16, noise, Kind::Noise, Samples, Threads::Pool)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowRedraw16, noise_gui_thread_alone, Kind::Noise, Samples, Threads::GuiAlone)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowRedraw16, saw, Kind::Saw, Samples, Threads::Pool)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowRedraw16, saw_gui_thread_alone, Kind::Saw, Samples, Threads::GuiAlone)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowRedraw16, noise_deep_zoom, Kind::Noise, 2000, Threads::Pool)->Unit(benchmark::kMillisecond);

void BM_WindowJobEnd16(benchmark::State &state, Kind kind)
{
    Recording r(kind);
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        r.newWindow();
        r.open();
        auto *bar = r.window->findChild<QProgressBar *>("progressBar");
        auto *stop = r.window->findChild<QPushButton *>("stopProcessBtn");
        bar->show();
        stop->show();
        settle();
        r.canvasPaints.paints = 0;
        state.ResumeTiming();
        bar->hide();
        stop->hide();
        r.window->statusBar()->showMessage(QStringLiteral("Export finished: /memory/Export"));
        settle();
        state.PauseTiming();
        paints = std::max(paints, r.canvasPaints.paints);
        r.window.reset();
        state.ResumeTiming();
    }
    state.counters["view_paints"] = paints;
}
BENCHMARK_CAPTURE(BM_WindowJobEnd16, noise, Kind::Noise)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_WindowJobEnd16, saw, Kind::Saw)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WindowRedraw16CopiedArrays(benchmark::State &state, Kind kind)
{
    Recording r(kind);
    r.newWindow();
    ContentWidget *view = r.open();
    settle();
    // The same points and pens in plain curves, the view's curves taken off.
    for (ControlledPlot *plot : {view->getCurrentPlot(), view->getVoltagePlot()})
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
        r.canvasPaints.paints = 0;
        for (ControlledPlot *plot : {view->getCurrentPlot(), view->getVoltagePlot()})
            plot->getPlot()->replot();
        settle();
        if (r.canvasPaints.paints < 2)
            state.SkipWithError("the view was not drawn");
    }
}
BENCHMARK_CAPTURE(BM_WindowRedraw16CopiedArrays, noise, Kind::Noise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowRedraw16CopiedArrays, saw, Kind::Saw)->Unit(benchmark::kMillisecond);

} // namespace
