/*
 * Qt Test suite that drives a ContentWidget fed by a SectionLoader over a recording written to a
 * temporary folder. Fixture writes a three-channel recording and wraps its reader in GatedReader,
 * so a test can hold the loader's thread inside a read. It then loads the whole recording and
 * builds the view. Tests start requests through buttons, emitted signals or mouse clicks, then
 * call settle. settle waits for the loader's finished report, counted on the test thread, and
 * turns the event loop so the redraw and the queued axis synchronisation land. After that the
 * tests check windows, axis intervals, saved y ranges, cursors, markers and layout.
 */
#include "analysis/files/MarkerStore.h"
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "analysis/files/tests/helper_loadersignals.h"
#include "analysis/views/ContentWidget.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/Plot.h"
#include "analysis/views/PlotMarker.h"
#include "analysis/views/PlotMarkerManager.h"
#include "analysis/views/SampleIndex.h"
#include "analysis/views/tests/helper_CanvasDraws.h"
#include "analysis/views/tests/helper_CursorDrag.h"
#include "analysis/views/tests/helper_DrawnTexts.h"
#include "common/widgets/DoubleSlider.h"

#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_widget.h>
#include <qwt_wheel.h>

// Lets Marker_t travel inside a QVariant, which the MarkerFiltered spy needs before it can read
// the value back with value<Marker_t>().
Q_DECLARE_METATYPE(Marker_t)

namespace {

// Holds the loader's thread inside its reads until opened, so that a request
// can be made while a load runs.
class GatedReader : public IMultiFileReader
{
public:
    // Does not own inner; Fixture declares the reader before the gate, so the reader outlives it.
    explicit GatedReader(IMultiFileReader *inner) : inner(inner) {}

    // Only reads that call pass() after this point block. A read already past the gate finishes
    // normally.
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
    }
    // open is set under the same mutex a waiter checks it with, so a read cannot test the flag and
    // then miss this notify. notify_all wakes every blocked read at once.
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }

    // Both sample reads go through the gate before touching the inner reader, so a closed gate
    // stalls the loader before it gets any data.
    float getSampleAt(long long sample, int channel) override
    {
        pass();
        return inner->getSampleAt(sample, channel);
    }
    void getSamples(long long first, int count, float *out) override
    {
        pass();
        inner->getSamples(first, count, out);
    }
    // Size, header and marker queries skip the gate, so the test thread can still ask for them
    // while the gate is closed.
    long long getSize() override { return inner->getSize(); }
    MfrHeader_t getHeader() override { return inner->getHeader(); }
    int getChannelsCount() override { return inner->getChannelsCount(); }
    QString getHeaderFilePath() override { return inner->getHeaderFilePath(); }
    MarkerStore *GetMarkerStore() override { return inner->GetMarkerStore(); }
    bool ExistMarkers() override { return inner->ExistMarkers(); }
    QString getLabbookFileName() override { return inner->getLabbookFileName(); }

private:
    // Standard locks, which the thread sanitizer sees.
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked again after each wakeup, and the call returns at once while the
        // gate is open.
        opened.wait(lock, [this] { return open; });
    }

    IMultiFileReader *inner;
    std::mutex mutex;
    std::condition_variable opened;
    // Starts open so that the whole-recording load in Fixture's constructor runs through.
    bool open = true;
};

// Three channels at 1 kHz for 10 s: slow waves 20 pA apart, a voltage step
// every second, and notes at 2, 5 and 8 s on channels 1, 2 and 3.
// The loader's reports counted on the test's thread, as the view gets them
// (a signal spy would be called on the loader's thread).
struct Done : LoaderSignals
{
    using LoaderSignals::LoaderSignals;
    // True while no finished report has been counted since construction or the last clear().
    bool isEmpty() const { return finished == 0; }
    int count() const { return finished; }
    void clear() { finished = 0; }
    // Waits up to ms milliseconds for one finished report.
    bool wait(int ms) { return waitFinished(1, ms); }
};

// Owns everything one test needs: the temporary folder, the written recording, the reader, the
// gate, the loader and the view. The members are declared in the order each one uses the one
// before it, so they are destroyed in reverse of that order.
struct Fixture
{
    // `adjust` changes the recording before it is written.
    explicit Fixture(const std::function<void(fixture::Spec &)> &adjust = {})
    {
        fixture::Spec spec;
        spec.folder = dir.path() + "/";
        spec.channels = 3;
        spec.rateHz = 1000;
        spec.samples = 10000;
        // Channel c swings 5 pA around 20*c pA, with a period of 4000/(c+1) samples. Channel 0
        // repeats every 4 s and channel 2 about every 1.33 s.
        spec.current = [](qint64 i, int c) {
            return float(20 * c + 5 * std::sin(2 * M_PI * double(i) * (c + 1) / 4000.0));
        };
        // i / 1000 is the whole second of sample i, so samples 0..999 sit at -50, samples
        // 1000..1999 at 50, and so on.
        spec.voltage = [](qint64 i) { return (i / 1000) % 2 ? 50.0f : -50.0f; };
        // The note positions are sample indices, 2, 5 and 8 s at 1 kHz. The channel numbers count
        // from 1: the note on channel 3 belongs to the third curve, as the legend test relies on.
        spec.notes = {fixture::note(2000, "two", 1), fixture::note(5000, "five", 2), fixture::note(8000, "eight", 3)};
        // Runs after the defaults are set, so a test overrides only the fields it touches.
        if (adjust)
            adjust(spec);
        recording = fixture::write(spec);
        // Chain of readers: the loader reads through the gate, which reads from the file reader.
        reader = std::make_unique<MultiFileReader>(recording.header);
        gate = std::make_unique<GatedReader>(reader.get());
        loader = std::make_unique<SectionLoader>(gate.get());
        // The open dialog loads the whole recording before the view exists.
        load(0, spec.samples);
        // Built after the load, so the view starts from filled models.
        view = std::make_unique<ContentWidget>(loader.get());
        // As the main window does once the view is placed.
        view->setEnabled(true);
    }

    ~Fixture()
    {
        // Opening the gate first means no loader read stays blocked in pass() while the view and
        // then the loader are torn down. The view goes before the loader it was given.
        gate->release();
        view.reset();
        loader.reset();
    }

    // A window loaded and drawn, as after the loader's report.
    bool load(long long first, long long last)
    {
        // Done is created before the request, so a report that arrives quickly is still counted.
        Done done(loader.get());
        // A refused loadSection returns false at once, without waiting for any report.
        return loader->loadSection(first, last) && settle(done);
    }
    static bool settle(Done &done)
    {
        // The wait is skipped when a report has already been counted. The 10 s limit turns a
        // report that never comes into a failed test instead of a hang.
        if (done.isEmpty() && !done.wait(10000))
            return false;
        // The redraw, then the axes' synchronisation it queues.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return true;
    }
    QPair<long long, long long> window() const
    {
        // Reads model 0 only, as first and finish sample. After the fixture's load this is (0,
        // 10000), and after one zoomIn it is (2500, 7500).
        return qMakePair(loader->getModel(0)->getStartX(), loader->getModel(0)->getFinishX());
    }

    ControlledPlot *current() const { return view->getCurrentPlot(); }
    ControlledPlot *voltage() const { return view->getVoltagePlot(); }
    // The left axis interval is the plot's current y range.
    static QwtInterval y(ControlledPlot *plot) { return plot->getPlot()->axisInterval(QwtPlot::yLeft); }
    // Looks the button up by its objectName.
    QPushButton *button(const QString &name) const { return view->findChild<QPushButton *>(name); }

    QTemporaryDir dir;
    fixture::Recording recording;
    std::unique_ptr<MultiFileReader> reader;
    std::unique_ptr<GatedReader> gate;
    std::unique_ptr<SectionLoader> loader;
    std::unique_ptr<ContentWidget> view;
};

// Lowest and highest drawn value of every curve of a plot.
QPair<double, double> drawnRange(ControlledPlot *plot)
{
    // Starts beyond any real value so the first sample replaces both bounds. A plot with no
    // samples returns the pair unchanged.
    double lo = 1e300, hi = -1e300;
    for (QwtPlotCurve *c : plot->getTracePlot()->getCurves())
        for (size_t i = 0; i < c->dataSize(); ++i) {
            lo = std::min(lo, c->sample(int(i)).y());
            hi = std::max(hi, c->sample(int(i)).y());
        }
    return qMakePair(lo, hi);
}

bool near(double a, double b)
{
    // Tolerance is 1e-6 relative to |b|, but never below 1e-6 absolute. For b = 40, values within
    // 4e-5 pass; for b = 0.2, within 1e-6.
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b));
}

} // namespace

// Each slot builds its own Fixture, so no state passes from one test to the next.
class TestContentWidget : public QObject
{
    Q_OBJECT

private slots:
    // Registration by name lets the signal spy and queued signals carry Marker_t arguments.
    void initTestCase() { qRegisterMetaType<Marker_t>("Marker_t"); }

    // The rows built as products, such as 3 * 0.001 or 0.01 * 0.25, check that a time computed in
    // floating point still lands on its whole sample. A real fraction is cut down: 2.9996 s at 1
    // kHz is 2999.6 and becomes 2999. Ten hours at 100 kHz gives 3600001000, past the range of a
    // 32-bit int.
    void aTimeBecomesItsSample_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("rate");
        QTest::addColumn<long long>("sample");
        QTest::newRow("exact") << 3.0 << 1000.0 << 3000LL;
        QTest::newRow("three sample times") << 3 * 0.001 << 1000.0 << 3LL;
        QTest::newRow("a fraction is cut") << 2.9996 << 1000.0 << 2999LL;
        QTest::newRow("a quarter of 10 ms at 100 kHz") << 0.01 * 0.25 << 100000.0 << 250LL;
        QTest::newRow("ten hours in") << 36000.01 << 100000.0 << 3600001000LL;
        QTest::newRow("zero") << 0.0 << 1000.0 << 0LL;
    }

    void aTimeBecomesItsSample()
    {
        QFETCH(double, seconds);
        QFETCH(double, rate);
        QFETCH(long long, sample);
        // An exact comparison: a sample one off fails the row.
        QCOMPARE(sampleIndexAt(seconds, rate), sample);
    }

    // After the first load, each plot shows channel 0 selected, and its y axis spans what is drawn
    // plus 10% of that span on each side.
    void theFirstReplotShowsEveryChannelInFull()
    {
        Fixture f;
        QCOMPARE(f.view->windowTitle(), f.recording.header);
        for (ControlledPlot *plot : {f.current(), f.voltage()}) {
            QCOMPARE(plot->getSelectedChannel(), 0);
            const auto drawn = drawnRange(plot);
            // For a drawn span of -5..45 the margin is 5, so the axis must read -10..50.
            const double margin = (drawn.second - drawn.first) * 0.1;
            QVERIFY2(near(Fixture::y(plot).minValue(), drawn.first - margin) &&
                         near(Fixture::y(plot).maxValue(), drawn.second + margin),
                     qPrintable(QString("%1 .. %2 for %3 .. %4")
                                    .arg(Fixture::y(plot).minValue()).arg(Fixture::y(plot).maxValue())
                                    .arg(drawn.first).arg(drawn.second)));
        }
        // All three current channels are drawn on the upper plot, and the single voltage trace on
        // the lower one.
        QCOMPARE(f.current()->getTracePlot()->getCurves().size(), 3);
        QCOMPARE(f.voltage()->getTracePlot()->getCurves().size(), 1);
        // 10000 samples at 1 kHz make a 0..10 s time axis.
        QCOMPARE(f.current()->getPlot()->axisInterval(QwtPlot::xBottom), QwtInterval(0, 10));
        QCOMPARE(f.voltage()->getPlot()->axisInterval(QwtPlot::xBottom), QwtInterval(0, 10));
    }

    // Worked windows in samples. zoomIn keeps the middle half: 0..4000 becomes 1000..3000. zoomOut
    // doubles the width around the centre: 1000..5000 would give -1000..7000, which is cut to
    // 0..7000. "right" moves the window a quarter of its width earlier (2000..6000 to 1000..5000,
    // no change at 0), and "left" moves it later. A marker or centre request keeps the 4 s width
    // around its time, unless that would start before 0.
    void timeAxisRequestsLoadTheirWindow_data()
    {
        QTest::addColumn<long long>("first");
        QTest::addColumn<long long>("last");
        QTest::addColumn<QString>("action");
        QTest::addColumn<long long>("startX");
        QTest::addColumn<long long>("finishX");
        QTest::newRow("zoom in on 0..4 s") << 0LL << 4000LL << "zoomIn" << 1000LL << 3000LL;
        QTest::newRow("zoom out from 1..5 s") << 1000LL << 5000LL << "zoomOut" << 0LL << 7000LL;
        QTest::newRow("centre 0.5 s on 0..4 s") << 0LL << 4000LL << "centre 0.5" << 0LL << 4000LL;
        QTest::newRow("centre 6 s on 0..4 s") << 0LL << 4000LL << "centre 6" << 4000LL << 8000LL;
        QTest::newRow("right-arrow slide at 0") << 0LL << 4000LL << "right" << 0LL << 4000LL;
        QTest::newRow("right-arrow slide from 2 s") << 2000LL << 6000LL << "right" << 1000LL << 5000LL;
        QTest::newRow("left-arrow slide") << 0LL << 4000LL << "left" << 1000LL << 5000LL;
        QTest::newRow("zoom to the cursors") << 0LL << 4000LL << "cursors 1 2.5" << 1000LL << 2500LL;
        // In "rect a b" the second number is the rectangle's width, not its end: 0.5 and 1.5 cover
        // 0.5..2.0 s, that is 500..2000.
        QTest::newRow("rectangle") << 0LL << 4000LL << "rect 0.5 1.5" << 500LL << 2000LL;
        QTest::newRow("rectangle from before 0") << 0LL << 4000LL << "rect -0.5 1" << 0LL << 500LL;
        // Marker 1 is the note at 5 s, so a 4 s window around it is 3000..7000.
        QTest::newRow("a marker chosen in the panes") << 0LL << 4000LL << "marker 1" << 3000LL << 7000LL;
    }

    void timeAxisRequestsLoadTheirWindow()
    {
        QFETCH(long long, first);
        QFETCH(long long, last);
        QFETCH(QString, action);
        QFETCH(long long, startX);
        QFETCH(long long, finishX);
        Fixture f;
        // Loads made directly through Fixture::load save no y range for the view; only the action
        // below should add one.
        QVERIFY(f.load(first, last));
        QCOMPARE(f.current()->getPlot()->axisInterval(QwtPlot::xBottom), QwtInterval(first / 1000.0, last / 1000.0));
        const int history = f.loader->historySize();
        // Created before the action, so the action's report cannot arrive uncounted.
        Done done(f.loader.get());
        const QStringList w = action.split(' ');
        if (w[0] == "centre") {
            f.view->onCenterXAxis(w[1].toDouble());
        } else if (w[0] == "cursors") {
            f.current()->setFirstCursorValue(w[1].toDouble());
            f.current()->setSecondCursorValue(w[2].toDouble());
            f.button("zoomCursori")->click();
        } else if (w[0] == "rect") {
            // QRectF takes x, y, width and height here, so its y runs from -3 to 6, as checked
            // further down.
            emit f.current()->onRectZoom(QRectF(w[1].toDouble(), -3, w[2].toDouble(), 9), f.current());
        } else if (w[0] == "marker") {
            // The index picks a marker in store order, which here is the order of the notes.
            f.view->OnMarkerSelected(f.reader->GetMarkerStore()->GetAllMarker()[w[1].toInt()]);
        } else {
            // Every other action word is the object name of a button.
            f.button(w[0])->click();
        }
        QVERIFY(Fixture::settle(done));
        QCOMPARE(f.window(), qMakePair(startX, finishX));
        // Each request carried out saves one y range per plot, as the loader saves one window.
        QCOMPARE(f.loader->historySize(), history + 1);
        // Exactly one saved y range per plot, the one this action saved.
        QCOMPARE(f.current()->yStackSize(), 1);
        QCOMPARE(f.voltage()->yStackSize(), 1);
        QCOMPARE(f.current()->getPlot()->axisInterval(QwtPlot::xBottom),
                 QwtInterval(startX / 1000.0, finishX / 1000.0));
        // The voltage plot's time axis follows the current plot's.
        QCOMPARE(f.voltage()->getPlot()->axisInterval(QwtPlot::xBottom),
                 f.current()->getPlot()->axisInterval(QwtPlot::xBottom));
        if (w[0] == "rect") {
            QVERIFY2(near(Fixture::y(f.current()).minValue(), -3) && near(Fixture::y(f.current()).maxValue(), 6),
                     qPrintable(QString("%1 .. %2").arg(Fixture::y(f.current()).minValue()).arg(Fixture::y(f.current()).maxValue())));
        }
        if (w[0] == "cursors") {
            // The cursors end up on the window's edges: 1000 and 2500 samples become 1.0 and 2.5
            // s.
            QCOMPARE(f.current()->getFirstCursorValue(), startX / 1000.0);
            QCOMPARE(f.current()->getSecondCursorValue(), finishX / 1000.0);
        }
    }

    void refusedRequestsChangeNothing()
    {
        Fixture f;
        QVERIFY(f.load(0, 4000));
        const int history = f.loader->historySize();
        const QwtInterval currentY = Fixture::y(f.current()), voltageY = Fixture::y(f.voltage());

        // Too narrow a rectangle is no zoom.
        emit f.current()->onRectZoom(QRectF(1.0, -3, 0.0009, 9), f.current());
        QVERIFY(!f.loader->isBusy());
        QCOMPARE(f.current()->yStackSize(), 0);
        QCOMPARE(Fixture::y(f.current()), currentY);

        // While a load runs every further request is refused, and nothing is saved for it.
        f.gate->close();
        Done done(f.loader.get());
        // This first request is accepted: the loader becomes busy and each plot saves one y range.
        f.button("zoomIn")->click();
        QVERIFY(f.loader->isBusy());
        QCOMPARE(f.current()->yStackSize(), 1);
        QCOMPARE(f.voltage()->yStackSize(), 1);
        // The offsets of models 0 to 3, kept to show that none of the refused requests below moves
        // a trace.
        const QVector<float> offsets = {f.loader->getModel(0)->getOffset(), f.loader->getModel(1)->getOffset(),
                                        f.loader->getModel(2)->getOffset(), f.loader->getModel(3)->getOffset()};
        // Every request from here to "Reset" arrives while the load is held and must be refused.
        f.button("zoomIn")->click();
        f.button("zoomOut")->click();
        f.button("left")->click();
        f.button("right")->click();
        f.button("zoomCursori")->click();
        f.view->onCenterXAxis(3);
        emit f.voltage()->onRectZoom(QRectF(1, -3, 1, 9), f.voltage());
        emit f.current()->onXRevert();
        f.button("resetAll")->click();
        QCOMPARE(f.current()->yStackSize(), 1);
        QCOMPARE(f.voltage()->yStackSize(), 1);
        QCOMPARE(Fixture::y(f.voltage()), voltageY);
        for (int c = 0; c < 4; ++c)
            QCOMPARE(f.loader->getModel(c)->getOffset(), offsets[c]);
        // The history grew only by the one accepted zoomIn.
        QCOMPARE(f.loader->historySize(), history + 1);

        // Released, the held load ends with a single report. The window is the zoomIn of 0..4000,
        // which is 1000..3000.
        f.gate->release();
        QVERIFY(Fixture::settle(done));
        QCOMPARE(done.count(), 1);
        QCOMPARE(f.window(), qMakePair(1000LL, 3000LL));
    }

    void aRightClickAndResetRestoreWindowsAndYRanges()
    {
        Fixture f;
        f.view->resize(1000, 700);
        // Shown and exposed, so that mouse clicks reach a canvas that has been laid out.
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        const QwtInterval firstCurrentY = Fixture::y(f.current()), firstVoltageY = Fixture::y(f.voltage());

        Done done(f.loader.get());
        f.button("zoomIn")->click();
        QVERIFY(Fixture::settle(done));
        // zoomIn of 0..10000 keeps the middle half.
        QCOMPARE(f.window(), qMakePair(2500LL, 7500LL));
        // The y ranges the user sets between the zooms.
        for (QPushButton *b : f.current()->findChildren<QPushButton *>())
            if (b->toolTip() == "Zoom Y axis IN")
                b->click();
        for (QPushButton *b : f.voltage()->findChildren<QPushButton *>())
            if (b->toolTip() == "Zoom Y axis OUT")
                b->click();
        const QwtInterval betweenCurrentY = Fixture::y(f.current()), betweenVoltageY = Fixture::y(f.voltage());
        QVERIFY(betweenCurrentY.width() < firstCurrentY.width());

        done.clear();
        f.button("zoomIn")->click();
        QVERIFY(Fixture::settle(done));
        // A second zoomIn halves 2500..7500 around 5000.
        QCOMPARE(f.window(), qMakePair(3750LL, 6250LL));
        // Emitted on the trace plot: x covers 4..5 s and y -1..1. The clear below makes settle
        // wait for the load this zoom starts.
        emit f.current()->getTracePlot()->onRectZoom(QRectF(4, -1, 1, 2));
        done.clear();
        QVERIFY(Fixture::settle(done));
        QCOMPARE(Fixture::y(f.current()), QwtInterval(-1, 1));

        // A right click on the canvas goes back one step, both y ranges with it.
        QWidget *canvas = f.voltage()->getPlot()->canvas();
        // Each right click is checked straight after it with no settle, so going back one step
        // must not wait for a loader report.
        QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, canvas->rect().center());
        QCOMPARE(f.window(), qMakePair(3750LL, 6250LL));
        QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, canvas->rect().center());
        QCOMPARE(f.window(), qMakePair(2500LL, 7500LL));
        // The window two steps back brings back the y ranges the user set at that window, on both
        // plots.
        QVERIFY(near(Fixture::y(f.current()).minValue(), betweenCurrentY.minValue()));
        QVERIFY(near(Fixture::y(f.current()).maxValue(), betweenCurrentY.maxValue()));
        QVERIFY(near(Fixture::y(f.voltage()).minValue(), betweenVoltageY.minValue()));
        QVERIFY(near(Fixture::y(f.voltage()).maxValue(), betweenVoltageY.maxValue()));

        // Shift one trace against the others, then "Reset".
        for (QPushButton *b : f.current()->findChildren<QPushButton *>())
            if (b->toolTip() == "Solid offset shift")
                b->click();
        // The shift button unchains the traces, so the wheel below moves one trace against the
        // others.
        QVERIFY(!f.current()->isChained());
        emit f.current()->getWheel()->wheelMoved(Fixture::y(f.current()).minValue());
        f.button("resetAll")->click();
        // "Reset" returns to the whole recording and empties the window history and both saved y
        // stacks.
        QCOMPARE(f.window(), qMakePair(0LL, 10000LL));
        QCOMPARE(f.loader->historySize(), 0);
        QCOMPARE(f.current()->yStackSize(), 0);
        QCOMPARE(f.voltage()->yStackSize(), 0);
        QVERIFY(near(Fixture::y(f.current()).minValue(), firstCurrentY.minValue()));
        QVERIFY(near(Fixture::y(f.current()).maxValue(), firstCurrentY.maxValue()));
        QVERIFY(near(Fixture::y(f.voltage()).minValue(), firstVoltageY.minValue()));
        QVERIFY(near(Fixture::y(f.voltage()).maxValue(), firstVoltageY.maxValue()));
        // No curve is shifted against the others: each is drawn off its values by the same amount.
        const QList<QwtPlotCurve *> curves = f.current()->getTracePlot()->getCurves();
        // Sample 10 of each curve minus that model's value gives how far the curve is drawn off
        // its values. All three curves must show the same amount.
        const double shift = curves[0]->sample(10).y() - f.loader->getModel(0)->getValueAt(10);
        for (int c = 1; c < 3; ++c)
            QVERIFY(near(curves[c]->sample(10).y() - f.loader->getModel(c)->getValueAt(10), shift));
    }

    // Zooms, slides, undos and "Reset" leave both cursors where the user put
    // them, to the last bit, in view or not: one outside the view is drawn at the
    // edge it lies beyond, its handle at that end of the track. The lines on both
    // plots, the lock and the saved position go with them.
    void cursorsStayThroughZoomUndoAndReset_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<bool>("chained");
        QTest::addColumn<int>("outsideTheZoom");
        // Where the handles are dragged to, as parts of the 10 s track; the zoom shows 2.5 to 7.5 s.
        QTest::newRow("both in view") << 0.31 << 0.67 << false << 0;
        QTest::newRow("first left of the zoom") << 0.13 << 0.71 << false << 1;
        QTest::newRow("both outside the zoom") << 0.13 << 0.91 << false << 2;
        QTest::newRow("locked distance") << 0.31 << 0.67 << true << 0;
        QTest::newRow("locked, both outside the zoom") << 0.13 << 0.91 << true << 2;
    }
    void cursorsStayThroughZoomUndoAndReset()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(bool, chained);
        QFETCH(int, outsideTheZoom);
        Fixture f;
        f.view->resize(1001, 700); // an odd track: a zoom by two puts no handle on a whole pixel
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        QCoreApplication::processEvents();
        ControlledPlot *plot = f.current();
        // The slider is used here only through QWidget calls: its width and its child buttons.
        auto *slider = reinterpret_cast<QWidget *>(plot->getCursorSlider());
        const QList<QPushButton *> handles = slider->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
        // A handle's x runs from 0 to the track; the first handle rests at 0, the second at the
        // track end.
        const int track = slider->width() - 10;
        // track % 2 checks for the odd track that the resize aims at.
        QVERIFY2(track > 500 && track % 2, qPrintable(QString::number(track)));
        // The first handle starts at the left end and moves right by its share of the track, for
        // example 0.31 * 991 = 307 px.
        dragCursor(plot, 1, int(first * track));
        // The second handle starts at the right end, so it moves left by the rest of the track
        // beyond its share.
        dragCursor(plot, 2, -int((1 - second) * track));
        QPushButton *lock = nullptr, *save = nullptr;
        for (QPushButton *b : plot->findChildren<QPushButton *>()) {
            if (b->toolTip() == "Lock/unlock distance between cursors")
                lock = b;
            if (b->toolTip() == "Saves the cursors position")
                save = b;
        }
        QVERIFY(lock && save);
        if (chained)
            lock->click();

        // Compares the bit patterns, so even a last-bit change after a round trip through pixels
        // fails.
        auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
        const QPair<double, double> placed(plot->getFirstCursorValue(), plot->getSecondCursorValue());
        QVERIFY(placed.first > 0.5 && placed.second < 9.5 && placed.first < placed.second);
        int outside = 0;
        // Passes when the cursor values are unchanged, and both plots draw both markers at those
        // values on the side of the view they lie on. A cursor beyond the view must also have its
        // handle parked at that end of the track.
        auto check = [&](const char *step, int round) {
            const double a = plot->getFirstCursorValue(), b = plot->getSecondCursorValue();
            const QwtInterval view = plot->getPlot()->axisInterval(QwtPlot::xBottom);
            auto side = [&](double t) { return t < view.minValue() ? -1 : t > view.maxValue() ? 1 : 0; };
            bool ok = same(a, placed.first) && same(b, placed.second);
            for (ControlledPlot *p : {f.current(), f.voltage()})
                ok = ok && same(p->getTracePlot()->getCursorMarker(FirstCursor)->xValue(), a) &&
                     same(p->getTracePlot()->getCursorMarker(SecondCursor)->xValue(), b) &&
                     p->getTracePlot()->cursorSide(FirstCursor) == side(a) &&
                     p->getTracePlot()->cursorSide(SecondCursor) == side(b);
            // A handle whose cursor lies beyond the view stands at that end of the track.
            ok = ok && (side(a) >= 0 || handles[0]->x() == 0) && (side(b) <= 0 || handles[1]->x() == track);
            // Counts cursors outside the view at each step. The total is compared only after the
            // first zoom, before the rounds add more.
            outside += (side(a) != 0) + (side(b) != 0);
            if (!ok)
                qWarning().noquote() << step << round << QString::number(a, 'g', 17) << QString::number(b, 'g', 17)
                                     << "placed at" << QString::number(placed.first, 'g', 17)
                                     << QString::number(placed.second, 'g', 17) << "view" << view.minValue()
                                     << view.maxValue() << "handles" << handles[0]->x() << handles[1]->x();
            return ok;
        };
        // Done is created before the click so the report of this press is counted.
        auto press = [&](const QString &name) {
            Done done(f.loader.get());
            f.button(name)->click();
            return Fixture::settle(done);
        };
        QWidget *canvas = f.voltage()->getPlot()->canvas();
        // A right click on the canvas steps back one window, as the earlier test shows.
        auto undo = [&] { QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, canvas->rect().center()); };

        QVERIFY(press("zoomIn"));
        QVERIFY(check("zoom in", 0));
        // The first zoom shows 2.5..7.5 s. A handle at 0.13 of a 10 s track is at about 1.3 s,
        // left of the view, which makes one cursor outside.
        QCOMPARE(outside, outsideTheZoom);
        // Ten rounds of the same sequence, so that rounding which builds up over repeated trips
        // would show.
        for (int round = 0; round < 10; ++round) {
            undo();
            QVERIFY(check("undo", round));
            QVERIFY(press("zoomIn"));
            QVERIFY(check("zoom in", round));
            QVERIFY(press("left"));
            QVERIFY(check("slide", round));
            undo();
            QVERIFY(check("undo the slide", round));
            f.button("resetAll")->click(); // at once, as the undo
            QVERIFY(check("reset", round));
            QVERIFY(press("zoomIn"));
            QVERIFY(check("zoom in", round));
        }
        QSignalSpy saved(f.view.get(), &ContentWidget::saveSlidersPosition);
        save->click();
        QCOMPARE(saved.count(), 1);
        // The saved position carries the placed values bit for bit.
        QVERIFY(same(saved.first()[0].toDouble(), placed.first) && same(saved.first()[1].toDouble(), placed.second));

        // A drag still moves the cursors: locked, both by the same time.
        f.button("resetAll")->click();
        // Moving right by 20 px must raise the first cursor. With the lock on, the second must
        // keep the same gap to within 1e-9.
        dragCursor(plot, 1, 20);
        QVERIFY(plot->getFirstCursorValue() > placed.first);
        if (chained)
            QVERIFY(std::fabs(plot->getSecondCursorValue() - plot->getFirstCursorValue() -
                              (placed.second - placed.first)) < 1e-9);
        else
            QVERIFY(same(plot->getSecondCursorValue(), placed.second));
    }

    // A recording without a current channel opens on its own length: its time
    // axis, its cursors and the time buttons go by the voltage it holds.
    void aVoltageOnlyRecordingOpensOnItsLength()
    {
        // A rate with a fraction: 3712 samples at 1220.703125 Hz last 3.0408704 s, so the axis end
        // is not a whole number of seconds.
        const double rate = 1220.703125;
        Fixture f([rate](fixture::Spec &spec) {
            spec.channels = 4;
            // With every channel switched off, the recording holds no current channel, as the
            // active list checked below confirms.
            spec.switchedOff = {true, true, true, true};
            spec.rateHz = rate;
            spec.samples = 3712;
            spec.notes.clear();
        });
        QVERIFY(f.recording.active.isEmpty());
        QCOMPARE(f.reader->getSize(), 3712LL);
        // The axes' synchronisation the first redraw queued.
        QCoreApplication::processEvents();
        const double end = 3712 / rate;
        for (ControlledPlot *plot : {f.current(), f.voltage()}) {
            const QwtInterval x = plot->getPlot()->axisInterval(QwtPlot::xBottom);
            QVERIFY2(x.minValue() == 0 && near(x.maxValue(), end), qPrintable(QString("0 .. %1").arg(x.maxValue())));
        }
        // The cursors start on the recording's two ends.
        QCOMPARE(f.current()->getFirstCursorValue(), 0.0);
        QVERIFY(near(f.current()->getSecondCursorValue(), end));
        QCOMPARE(f.voltage()->getTracePlot()->getCurves().size(), 1);
        QCOMPARE(int(f.voltage()->getTracePlot()->getCurves()[0]->dataSize()), 3712);
        // Its cursor slider spans the canvas, both handles in sight beside the buttons.
        f.view->resize(1000, 700);
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        QCoreApplication::processEvents();
        auto *slider = reinterpret_cast<QWidget *>(f.current()->getCursorSlider());
        const int left = slider->mapTo(f.view.get(), QPoint(0, 0)).x();
        // At least 90% of the canvas width, so the slider spans the canvas rather than a strip.
        QVERIFY2(slider->width() > f.current()->getPlot()->canvas()->width() * 9 / 10,
                 qPrintable(QString::number(slider->width())));
        for (QPushButton *b : f.current()->findChildren<QPushButton *>())
            if (b->toolTip() == "Lock/unlock distance between cursors" || b->toolTip() == "Saves the cursors position")
                QVERIFY(b->mapTo(f.view.get(), QPoint(0, 0)).x() >= left + slider->width());

        Done done(f.loader.get());
        f.button("zoomIn")->click();
        QVERIFY(Fixture::settle(done));
        // zoomIn halves 0..3712 around 1856, which gives 928..2784.
        QCOMPARE(f.window(), qMakePair(928LL, 2784LL));
    }

    void bothCanvasesStartAtTheSameX()
    {
        Fixture f;
        f.view->resize(1000, 700);
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        QCoreApplication::processEvents();
        QWidget *upper = f.current()->getPlot()->canvas(), *lower = f.voltage()->getPlot()->canvas();
        // Same left edge for both canvases, upper plot above lower.
        QCOMPARE(upper->mapTo(f.view.get(), QPoint(0, 0)).x(), lower->mapTo(f.view.get(), QPoint(0, 0)).x());
        QVERIFY(upper->mapTo(f.view.get(), QPoint(0, 0)).y() < lower->mapTo(f.view.get(), QPoint(0, 0)).y());
        // The cursor slider starts where the canvas does.
        QWidget *slider = reinterpret_cast<QWidget *>(f.current()->getCursorSlider());
        // Within 15 px of the canvas's left edge.
        QVERIFY(qAbs(slider->mapTo(f.view.get(), QPoint(0, 0)).x() - upper->mapTo(f.view.get(), QPoint(0, 0)).x()) < 15);
    }

    // One instant stands at one x in both plots: the time-to-pixel maps agree at
    // both ends of the view, whatever each plot's legend and left axis take.
    void bothPlotsShareOneTimeAxis_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("voltageOnly");
        QTest::addColumn<bool>("zoom");
        QTest::newRow("voltage only") << 4 << true << false;
        QTest::newRow("two channels") << 2 << false << false;
        QTest::newRow("two channels, zoomed") << 2 << false << true;
        QTest::newRow("16 channels, scrolling legend, zoomed") << 16 << false << true;
    }
    void bothPlotsShareOneTimeAxis()
    {
        QFETCH(int, channels);
        QFETCH(bool, voltageOnly);
        QFETCH(bool, zoom);
        Fixture f([&](fixture::Spec &spec) {
            spec.channels = channels;
            if (voltageOnly)
                spec.switchedOff = QVector<bool>(channels, true);
            spec.notes.clear();
        });
        f.view->resize(1000, 700);
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        QCoreApplication::processEvents();
        if (zoom) {
            Done done(f.loader.get());
            f.button("zoomIn")->click();
            QVERIFY(Fixture::settle(done));
        }
        if (channels == 16) {
            QwtLegend *legend = f.current()->getTracePlot()->getLegend();
            QVERIFY(legend->contentsWidget()->height() > legend->height());
        }
        // Pixel of time t in view coordinates: the canvas's left edge in the view plus the plot's
        // time-to-pixel map of t.
        auto at = [&](ControlledPlot *plot, double t) {
            QWidget *canvas = plot->getPlot()->canvas();
            return canvas->mapTo(f.view.get(), QPoint(0, 0)).x() +
                   plot->getPlot()->canvasMap(QwtPlot::xBottom).transform(t);
        };
        auto sameAxis = [&](const char *when) {
            const QwtInterval x = f.current()->getPlot()->axisInterval(QwtPlot::xBottom);
            // Different intervals already mean different axes, without measuring pixels.
            if (f.voltage()->getPlot()->axisInterval(QwtPlot::xBottom) != x)
                return false;
            for (double t : {x.minValue(), x.maxValue()}) {
                const double upper = at(f.current(), t), lower = at(f.voltage(), t);
                // More than one pixel apart counts as a different axis.
                if (std::fabs(upper - lower) > 1) {
                    qWarning().noquote() << when << t << "s: x" << upper << "above," << lower << "below";
                    return false;
                }
            }
            // The canvases themselves line up too, so the cursor lines run on from plot to plot.
            QWidget *upper = f.current()->getPlot()->canvas(), *lower = f.voltage()->getPlot()->canvas();
            return upper->mapTo(f.view.get(), QPoint(0, 0)).x() == lower->mapTo(f.view.get(), QPoint(0, 0)).x() &&
                   upper->width() == lower->width();
        };
        QVERIFY(sameAxis("shown"));
        // A window of another size lays both plots out anew.
        f.view->resize(1400, 500);
        QCoreApplication::processEvents();
        QVERIFY(sameAxis("resized"));
    }

    // The plots announce their axes while they are rebuilt, and the view
    // takes the announcements later, one by one: one that finds the plots
    // already agreeing draws nothing again (a second drawing of sixteen
    // traces held the window right after a filtered copy's first).
    void anAxisAnnouncementThatChangesNothingDrawsNothing()
    {
        Fixture f;
        f.view->resize(1000, 700);
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        QCoreApplication::processEvents();
        // Counts only paints that draw items anew, not those that show the stored picture again.
        CanvasDraws draws;
        for (ControlledPlot *plot : {f.current(), f.voltage()})
            draws.watch(plot->getPlot());
        // Announces each plot's y scale while the plots already agree, the case the comment above
        // describes.
        for (ControlledPlot *plot : {f.current(), f.voltage()})
            emit plot->getPlot()->axisWidget(QwtPlot::yLeft)->scaleDivChanged();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // No canvas of either plot drew its items again.
        QCOMPARE(draws.draws.size(), 0);
    }

    // Handles that wait together at one end of the view block each other: a
    // drag moves the one that can go its way, or nothing. The placed cursors
    // stay in order through the drag and "Reset", and zooming onto them shows
    // both inside the view, on its edges.
    void aBlockedHandleNeverCrossesTheCursors_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<long long>("from");
        QTest::addColumn<long long>("to");
        QTest::addColumn<int>("handleNo");
        QTest::addColumn<int>("dx");
        // The cursor that moves need not be the one whose handle is pressed. In the first row
        // handle 2 is dragged left, yet cursor 1 moves, since cursor 2 moving left would pass
        // cursor 1.
        QTest::addColumn<int>("moved"); // the cursor that moves: 1, 2 or none (0)
        QTest::newRow("both after the view, the top handle dragged left") << 8.0 << 9.0 << 2000LL << 4000LL << 2 << -150 << 1;
        QTest::newRow("both before the view, the lower handle dragged right") << 1.0 << 2.0 << 5000LL << 7000LL << 1 << 150 << 2;
        // Pushed further toward the end they wait at, neither cursor moves.
        QTest::newRow("both after the view, dragged on past the end") << 8.0 << 9.0 << 2000LL << 4000LL << 2 << 50 << 0;
        QTest::newRow("both before the view, dragged on past the start") << 1.0 << 2.0 << 5000LL << 7000LL << 1 << -50 << 0;
    }
    void aBlockedHandleNeverCrossesTheCursors()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(long long, from);
        QFETCH(long long, to);
        QFETCH(int, handleNo);
        QFETCH(int, dx);
        QFETCH(int, moved);
        Fixture f;
        f.view->resize(1000, 700);
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        QCoreApplication::processEvents();
        ControlledPlot *plot = f.current();
        plot->setFirstCursorValue(first);
        plot->setSecondCursorValue(second);
        // Cursors are placed before the load, so both end up beyond the new view, on the same
        // side.
        QVERIFY(f.load(from, to));
        const double lo = from / 1000.0, hi = to / 1000.0;
        // The slider's minimum follows the view's start in seconds.
        QCOMPARE(plot->getCursorMin(), lo);

        dragCursor(plot, handleNo, dx);
        const double a = plot->getFirstCursorValue(), b = plot->getSecondCursorValue();
        const QString got = QString("%1 / %2").arg(a, 0, 'g', 17).arg(b, 0, 'g', 17);
        QVERIFY2(a <= b, qPrintable(got));
        // The handle that moved placed its cursor inside the view, away from the
        // end both waited at; the other cursor stayed where it was placed.
        if (moved == 1)
            QVERIFY2(a > lo && a < hi && b == second, qPrintable(got));
        else if (moved == 2)
            QVERIFY2(b > lo && b < hi && a == first, qPrintable(got));
        else
            QVERIFY2(a == first && b == second, qPrintable(got));

        // "Reset" keeps the cursors where the drag left them.
        f.button("resetAll")->click();
        QCOMPARE(plot->getFirstCursorValue(), a);
        QCOMPARE(plot->getSecondCursorValue(), b);

        Done done(f.loader.get());
        f.button("zoomCursori")->click();
        QVERIFY(Fixture::settle(done));
        // The window ends on each cursor's sample at 1 kHz, with the fraction cut.
        QCOMPARE(f.window(), qMakePair(sampleIndexAt(a, 1000), sampleIndexAt(b, 1000)));
        // Both cursors are drawn inside the new view, on each plot.
        for (ControlledPlot *p : {f.current(), f.voltage()})
            for (PlotCursor c : {FirstCursor, SecondCursor})
                QVERIFY2(p->getTracePlot()->cursorSide(c) == 0,
                         qPrintable(QString("cursor %1 drawn outside %2 .. %3")
                                        .arg(c + 1)
                                        .arg(p->getPlot()->axisInterval(QwtPlot::xBottom).minValue())
                                        .arg(p->getPlot()->axisInterval(QwtPlot::xBottom).maxValue())));
    }

    // Both cursors waiting at one edge of the view: each plot draws both time
    // labels whole on its canvas, neither over the other.
    void bothLabelsReadAtOneEdge_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<long long>("from");
        QTest::addColumn<long long>("to");
        QTest::newRow("both after the view") << 8.25 << 9.5 << 2000LL << 4000LL;
        // In rows like this, both cursors lie on the same side of the view, beyond it or on its
        // edge, so their labels meet at one edge.
        QTest::newRow("both before the view") << 0.25 << 1.5 << 5000LL << 7000LL;
        QTest::newRow("one on the end, one after it") << 4.0 << 9.5 << 2000LL << 4000LL;
        QTest::newRow("one before the view, one on its start") << 1.5 << 5.0 << 5000LL << 7000LL;
    }
    void bothLabelsReadAtOneEdge()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(long long, from);
        QFETCH(long long, to);
        Fixture f;
        f.view->resize(1000, 700);
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        f.current()->setFirstCursorValue(first);
        f.current()->setSecondCursorValue(second);
        QVERIFY(f.load(from, to));
        // Labels as the view is expected to write them, with up to six significant digits: 8.25
        // stays "8.25" and 4.0 becomes "4".
        const QString texts[] = {QString::number(first, 'g', 6), QString::number(second, 'g', 6)};
        for (ControlledPlot *p : {f.current(), f.voltage()}) {
            const QRect canvas = p->getPlot()->canvas()->contentsRect();
            QRectF label[2];
            for (int c = 0; c < 2; ++c) {
                int found = 0;
                // canvasTexts replays the canvas's drawing, so every text the plot paints is in
                // the list, with its rectangle.
                for (const DrawnText &t : canvasTexts(p->getPlot()))
                    if (t.text == texts[c])
                        label[c] = t.rect, ++found;
                // Drawn exactly once per plot, not clipped off and not painted twice.
                QVERIFY2(found == 1, qPrintable(QString("label %1 drawn %2 times").arg(texts[c]).arg(found)));
                QVERIFY2(QRectF(canvas).contains(label[c]),
                         qPrintable(QString("label %1 at %2,%3 %4x%5 leaves the canvas %6x%7").arg(texts[c])
                                        .arg(label[c].x()).arg(label[c].y()).arg(label[c].width())
                                        .arg(label[c].height()).arg(canvas.width()).arg(canvas.height())));
            }
            // The intersection of the two label rectangles must be empty, so neither label covers
            // the other.
            const QRectF both = label[0] & label[1];
            QVERIFY2(both.isEmpty(), qPrintable(QString("labels %1 and %2 share %3x%4 px at %5,%6").arg(texts[0])
                                                    .arg(texts[1]).arg(both.width()).arg(both.height())
                                                    .arg(both.x()).arg(both.y())));
        }
    }

    // The button left of "Reset" zooms onto the cursors: the window ends on the
    // sample each cursor stands on, and both are drawn inside, on its edges.
    void zoomingOntoTheCursorsShowsBothInside_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::newRow("on whole samples") << 1.0 << 2.5;
        // Cursors between samples: the window must still take in the cursors' own times.
        QTest::newRow("between samples") << 1.2345 << 3.4567;
        // The recording's two ends, 0 and 10 s, test the outermost window.
        QTest::newRow("the recording's ends") << 0.0 << 10.0;
    }
    void zoomingOntoTheCursorsShowsBothInside()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        Fixture f;
        f.view->resize(1000, 700);
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        ControlledPlot *plot = f.current();
        plot->setFirstCursorValue(first);
        plot->setSecondCursorValue(second);
        Done done(f.loader.get());
        f.button("zoomCursori")->click();
        QVERIFY(Fixture::settle(done));
        for (ControlledPlot *p : {f.current(), f.voltage()}) {
            const QwtInterval x = p->getPlot()->axisInterval(QwtPlot::xBottom);
            for (PlotCursor c : {FirstCursor, SecondCursor})
                QVERIFY2(p->getTracePlot()->cursorSide(c) == 0,
                         qPrintable(QString("cursor %1 drawn outside %2 .. %3").arg(c + 1).arg(x.minValue()).arg(x.maxValue(), 0, 'g', 17)));
        }
    }

    // A plot the splitter collapsed leaves the time axis to the other one,
    // which takes the whole width as the window grows; shown again, the two
    // share one axis.
    void aCollapsedPlotLeavesTheOtherItsWidth_data()
    {
        QTest::addColumn<bool>("collapseVoltage");
        QTest::newRow("voltage collapsed") << true;
        QTest::newRow("current collapsed") << false;
    }
    void aCollapsedPlotLeavesTheOtherItsWidth()
    {
        QFETCH(bool, collapseVoltage);
        Fixture f;
        f.view->resize(1000, 700);
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        QCoreApplication::processEvents();
        auto *splitter = f.view->findChild<QSplitter *>();
        QVERIFY(splitter);
        ControlledPlot *kept = collapseVoltage ? f.current() : f.voltage();
        ControlledPlot *collapsed = collapseVoltage ? f.voltage() : f.current();
        // The splitter's handle dragged to the end, as the user collapses a plot.
        QSplitterHandle *handle = splitter->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
        // Dragged to the splitter's bottom to collapse the lower plot, or to its top to collapse
        // the upper one.
        const QPoint to = splitter->mapToGlobal(QPoint(grip.x(), collapseVoltage ? splitter->height() : 0));
        // A move with the left button held, sent directly, as dragCursor does for the cursor
        // handles.
        QMouseEvent move(QEvent::MouseMove, QPointF(handle->mapFromGlobal(to)), QPointF(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(to));
        QCoreApplication::processEvents();
        QCOMPARE(splitter->sizes().at(splitter->indexOf(collapsed)), 0);
        QWidget *canvas = kept->getPlot()->canvas();
        const int before = canvas->width();
        f.view->resize(1400, 700);
        QCoreApplication::processEvents();
        // The window grew by 400 px, so the kept canvas must gain at least 390 of them.
        QVERIFY2(canvas->width() >= before + 390, qPrintable(QString("%1 -> %2 px").arg(before).arg(canvas->width())));

        // Both plots shown again with equal heights must line up their canvases once more.
        splitter->setSizes({300, 300});
        QCoreApplication::processEvents();
        QWidget *upper = f.current()->getPlot()->canvas(), *lower = f.voltage()->getPlot()->canvas();
        QCOMPARE(upper->mapTo(f.view.get(), QPoint(0, 0)).x(), lower->mapTo(f.view.get(), QPoint(0, 0)).x());
        QCOMPARE(upper->width(), lower->width());
    }

    void aLegendClickHidesTheChannelAndItsMarkers()
    {
        Fixture f;
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        QSignalSpy filtered(f.view.get(), &ContentWidget::MarkerFiltered);
        Plot *plot = f.current()->getTracePlot();
        QwtPlotCurve *third = plot->getCurves()[2];
        // The legend widget that stands for the third curve, found through the plot's item info.
        auto *label = qobject_cast<QwtLegendLabel *>(plot->getLegend()->legendWidgets(plot->itemToInfo(third)).first());
        QVERIFY(label);
        // One click unchecks the label and hides the curve and its model.
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(!third->isVisible());
        QVERIFY(!label->isChecked());
        QVERIFY(!f.loader->getModel(2)->isVisible());
        const QList<Marker *> markers = f.reader->GetMarkerStore()->GetAllMarker();
        QCOMPARE(markers.size(), 3);
        PlotMarkerManager *manager = f.view->GetPlotMarkerManager();
        QVERIFY(manager->getPlotMarker(markers[0])->isVisible());
        QVERIFY(manager->getPlotMarker(markers[1])->isVisible());
        // Only the note on channel 3 is hidden; the other two markers stay visible.
        QVERIFY(!manager->getPlotMarker(markers[2])->isVisible());
        QCOMPARE(filtered.count(), 1);
        // Reported once, with the view as sender, then 10 and 3. The 3 is the hidden curve's
        // channel number, counted from 1.
        QCOMPARE(filtered.first()[0].value<QWidget *>(), static_cast<QWidget *>(f.view.get()));
        QCOMPARE(int(filtered.first()[1].value<Marker_t>()), 10);
        QCOMPARE(filtered.first()[2].toInt(), 3);
        // The curve stays hidden through later loads.
        Done done(f.loader.get());
        f.button("zoomIn")->click();
        QVERIFY(Fixture::settle(done));
        // A later load does not bring the hidden curve back.
        QVERIFY(!third->isVisible());
    }

    void theMarkersStandAtTheirNotes()
    {
        Fixture f;
        const QList<Marker *> markers = f.reader->GetMarkerStore()->GetAllMarker();
        QCOMPARE(markers.size(), 3);
        const double at[] = {2, 5, 8};
        // Samples 2000, 5000 and 8000 at 1 kHz stand at exactly 2, 5 and 8 s.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(f.view->GetPlotMarkerManager()->getPlotMarker(markers[i])->xValue(), at[i]);
    }

    void screenshot()
    {
        Fixture f;
        f.view->resize(1200, 800);
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        QCoreApplication::processEvents();
        // TEST_ARTIFACTS_DIR comes from the build. mkpath creates it when missing, so the save
        // does not fail on a missing folder.
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        // Only checks that the image was written; its content is not compared.
        QVERIFY(f.view->grab().save(QString(TEST_ARTIFACTS_DIR) + "/recording_view.png"));
    }
};

// QTEST_MAIN creates the application object the widgets need and runs every private slot in order.
// The moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestContentWidget)
#include "tst_contentwidget.moc"
