// The display model on its worker, fed from another thread as the packet
// manager feeds it, while the GUI thread redraws the curves in place and
// changes window, unit, rate and cut: every read of the arrays is locked
// (run under the thread sanitizer).
#include "acquisition/display/RealTimePlotModel.h"

#include "helper_settings.h"

#include <QDir>
#include <QtTest>
#include <qwt_plot.h>

#include <atomic>
#include <cmath>
#include <thread>

class TestDisplayWorker : public QObject
{
    Q_OBJECT

private slots:
    void feedWhileRedrawing()
    {
        TemporarySettings store;
        // Counted on the worker: queued delivery is Qt's own business.
        std::atomic<int> updates{0};
        std::atomic<int> means{0};
        std::atomic<qint64> now{0};
        RealTimePlotModel model(4, {});
        model.setClock([&] { return now.load(); });
        model.onTrackBaseline(true);

        QwtPlot plot;
        plot.resize(600, 300);
        plot.setAxisAutoScale(QwtPlot::yLeft); // bounds are read outside a draw too
        for (unsigned int c = 0; c < 4; ++c)
            model.getChannelCurve(c)->attach(&plot);
        model.getVcCurve()->attach(&plot);
        connect(&model, QOverload<double>::of(&RealTimePlotModel::dataUpdated), &model,
                [&] { ++updates; }, Qt::DirectConnection);
        connect(&model, QOverload<double, QVector<double>>::of(&RealTimePlotModel::dataUpdated), &model,
                [&](double, const QVector<double> &m) { means += m.size() == 4; }, Qt::DirectConnection);
        model.start();

        std::atomic<bool> fed{false};
        std::thread manager([&] {
            qint64 i = 0;
            for (int b = 0; b < 1500; ++b) {
                // Fresh packets each block, as the ring hands out its slots.
                std::vector<DataPacket> block(128, DataPacket(4, 1));
                for (DataPacket &p : block) {
                    for (int c = 0; c < 4; ++c)
                        p.setValue(c, float(100 * std::sin(0.01 * double(i) * (c + 1))));
                    p.setVc(float(i % 1000) / 10);
                    ++i;
                }
                model.receive(block.data(), 128);
                now += 5; // a hand-over every 20 blocks
                if (b % 20 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            fed = true;
        });

        const double windows[] = {0.5, 4.096, 2, 0.05};
        const CurrentRange_t ranges[] = {{200, "pA", 0}, {2, "nA", 1}};
        for (int i = 0; !fed; ++i) {
            plot.grab(); // draws every curve from the model's arrays
            if (i % 5 == 0) {
                model.selectTimeWindow(windows[(i / 5) % 4]);
                model.onPushTimeWindow(windows[(i / 5 + 1) % 4]);
                model.onCurrentRangeChanged(ranges[(i / 5) % 2]);
                model.onSamplingRateChanged(0, (i / 5) % 2 ? 2000 : 9765.625);
                model.onCutFrequencyChanged((i / 5) % 6);
            }
        }
        manager.join();
        model.stop();
        model.waitForWorker();
        QVERIFY(updates > 0);
        QVERIFY(means > 0);

        QVERIFY(QDir().mkpath(TEST_ARTIFACTS_DIR));
        QVERIFY(plot.grab().save(TEST_ARTIFACTS_DIR "/display-model-curves.png"));
    }
};

QTEST_MAIN(TestDisplayWorker)
#include "tst_displayworker.moc"
