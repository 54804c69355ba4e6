// The plot tab's layout under a live stream: once its size is fixed, redraws
// lay nothing out again; every plot keeps the room its axes and labels need
// and the voltage plot a readable height, for 1, 4 and 16 channels. Leaves
// screenshots of the three at 1920 x 1080 in the artifacts.
#include "acquisition/display/PlotLayoutCounter.h"
#include "helper_plottab.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QtTest>
#include <qwt_plot_canvas.h>
#include <qwt_scale_widget.h>

#include <atomic>
#include <thread>

namespace {

// Streams sines into the model from another thread, as the packet manager
// does, at 10 kHz in blocks of 128, for `ms` of wall time while the GUI
// thread runs its events.
void stream(TabFixture &f, int ms)
{
    const int n = int(f.model.getCurrentChannelsCount());
    f.model.start();
    std::atomic<bool> done{false};
    std::thread manager([&] {
        for (int b = 0; !done; ++b) {
            // Fresh packets each block: the model keeps shallow copies of the
            // last ones, so writing into them in place would race its reads.
            std::vector<DataPacket> block(128, DataPacket(n, 1));
            for (size_t i = 0; i < block.size(); ++i) {
                const double t = double(b * 128 + int(i)) / 10000;
                for (int c = 0; c < n; ++c)
                    block[i].setValue(c, float(150 * std::sin(2 * M_PI * (c + 1) * t)));
                block[i].setVc(float(50 * std::sin(2 * M_PI * t)));
            }
            f.model.receive(block.data(), int(block.size()));
            std::this_thread::sleep_for(std::chrono::microseconds(12800));
        }
    });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    done = true;
    manager.join();
    f.model.stop();
    f.model.waitForWorker();
    QCoreApplication::processEvents();
}

// The room a plot's axis needs against the room the plot has.
void checkRoom(RealTimePlot *plot, const char *what)
{
    AnalysisPlot *p = plot->getPlot();
    const QSize need = p->minimumSizeHint();
    QVERIFY2(p->isVisible(), what);
    QVERIFY2(p->width() >= need.width() && p->height() >= need.height(),
             qPrintable(QString("%1 %2: %3x%4, needs %5x%6")
                            .arg(what, plot->getName())
                            .arg(p->width())
                            .arg(p->height())
                            .arg(need.width())
                            .arg(need.height())));
    QVERIFY2(p->canvas()->width() > p->axisWidget(QwtPlot::yLeft)->width(),
             qPrintable(QString("%1 %2: canvas narrower than its axis").arg(what, plot->getName())));
}

} // namespace

class TestPlotTabLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QDir(TEST_ARTIFACTS_DIR).mkpath(".");
    }

    // A fixed size: after the first layout, 2 s of redraws lay the plots out
    // a handful of times at most (not at each of the 17 plots' redraws), in
    // either layout, also in the narrow tab a first start leaves beside the docks.
    void settlesUnderStream_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("overlap");
        QTest::newRow("1731x682") << QSize(1731, 682) << false;
        QTest::newRow("1731x682 overlapped") << QSize(1731, 682) << true;
        // What a first start leaves the tab beside its docks: plots narrower
        // than their axes, relaid without end before.
        QTest::newRow("beside the docks") << QSize(330, 606) << false;
        QTest::newRow("beside the docks, overlapped") << QSize(330, 606) << true;
    }
    void settlesUnderStream()
    {
        QFETCH(QSize, size);
        QFETCH(bool, overlap);
        // The tab inside a window that gives it this size, however much its
        // contents ask for (as the main window does between its docks).
        QWidget window;
        TabFixture f(16);
        f.model.onSamplingRateChanged(10000, 10000);
        f.model.onCurrentRangeChanged({200, "pA", 0});
        f.tab.setParent(&window);
        f.tab.setGeometry(QRect(QPoint(0, 0), size));
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (overlap)
            f.tab.findChild<QCheckBox *>("overlapCheck")->setChecked(true);
        stream(f, 500); // first layout, ranges and units in place

        PlotLayoutCounter counter;
        QCoreApplication::instance()->installEventFilter(&counter);
        int redraws = 0;
        connect(&f.model, QOverload<double>::of(&RealTimePlotModel::dataUpdated), this, [&] { ++redraws; });
        stream(f, 2000);
        QCoreApplication::instance()->removeEventFilter(&counter);
        QVERIFY(redraws >= 10);
        QVERIFY2(counter.passes <= 20u, qPrintable(QString("%1 layout passes in 2 s").arg(counter.passes)));
        const QString what = QString("%1x%2").arg(size.width()).arg(size.height());
        if (overlap) {
            checkRoom(f.tab.getOverlappedPlot(), qPrintable(what));
        } else {
            for (RealTimePlot *plot : f.tab.getPlots())
                checkRoom(plot, qPrintable(what));
        }
    }

    void readableAtFullScreen_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("1") << 1;
        QTest::newRow("4") << 4;
        QTest::newRow("16") << 16;
    }
    void readableAtFullScreen()
    {
        QFETCH(int, channels);
        TabFixture f(channels);
        f.model.onSamplingRateChanged(10000, 10000);
        f.model.onCurrentRangeChanged({200, "pA", 0});
        f.tab.resize(1920, 1080);
        f.tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.tab));
        stream(f, 1000);
        QVERIFY(f.tab.grab().save(QDir(TEST_ARTIFACTS_DIR).filePath(QString("plot-tab-%1ch-1920x1080.png").arg(channels))));
        for (RealTimePlot *plot : f.tab.getPlots())
            checkRoom(plot, "1920x1080");
        QVERIFY2(f.tab.getPlots().last()->height() >= 60,
                 qPrintable(QString("voltage plot %1 high").arg(f.tab.getPlots().last()->height())));
    }
};

QTEST_MAIN(TestPlotTabLayout)
#include "tst_plottablayout.moc"
