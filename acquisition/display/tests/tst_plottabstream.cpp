// The plot tab fed as in a running device: the model's worker takes batches
// from another thread while the GUI thread redraws, switches layouts, zooms,
// pauses and changes the range (run under the thread sanitizer).
#include "helper_plottab.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <thread>

class TestPlotTabStream : public QObject
{
    Q_OBJECT

private slots:
    // Four channels are fed from a second thread while the GUI thread keeps changing the tab; the
    // test passes if nothing breaks and at least one update arrives.
    void streamWhileUsing()
    {
        TabFixture f(4);
        f.tab.resize(900, 700);
        f.tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.tab));
        int updates = 0;
        connect(&f.model, QOverload<double>::of(&RealTimePlotModel::dataUpdated), this, [&] { ++updates; });
        f.model.start();

        std::atomic<bool> done{false};
        std::thread manager([&] {
            // The feeder stops itself after 400 blocks of 128 packets, about 0.8 s at 2 ms apiece,
            // and only it sets done, which also ends the GUI loop.
            for (int b = 0; b < 400 && !done; ++b) {
                std::vector<DataPacket> block(128, DataPacket(4, 1));
                for (size_t i = 0; i < block.size(); ++i)
                    for (int c = 0; c < 4; ++c)
                        block[i].setValue(c, float(100 * std::sin(0.01 * double(b * 128 + int(i)) * (c + 1))));
                // While the model's enabled flag is clear, the block is dropped rather than
                // queued.
                if (f.model.enabled.load())
                    f.model.receive(block.data(), int(block.size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            done = true;
        });

        auto *overlap = f.tab.findChild<QCheckBox *>("overlapCheck");
        auto *pause = f.tab.findChild<QPushButton *>("pauseBtn");
        const CurrentRange_t ranges[] = {{200, "pA", 0}, {2, "nA", 1}};
        // The moduli 7, 11, 13, 17 and 19 share no factor, so the actions meet in changing
        // combinations; at i = 0 all five fire together.
        for (int i = 0; !done; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (i % 7 == 0)
                overlap->toggle();
            if (i % 11 == 0)
                emit f.tab.getPlots()[0]->zoomInRequest(QRectF(0, -100, 0.5 + (i % 3), 200), RTP_VERT_ZOOM_LEFT);
            if (i % 13 == 0)
                emit f.tab.getPlots()[0]->zoomOutRequest();
            if (i % 17 == 0)
                pause->click();
            // Alternates the range every 19 iterations: i = 0 gives 200 pA, i = 19 gives 2 nA, i =
            // 38 gives 200 pA again.
            if (i % 19 == 0)
                f.model.onCurrentRangeChanged(ranges[(i / 19) % 2]);
        }
        // Joining first means no receive call can overlap stop.
        manager.join();
        f.model.stop();
        f.model.waitForWorker();
        // Delivers signals still queued from the worker, so the count below includes them.
        QCoreApplication::processEvents();
        QVERIFY(updates > 0);
    }
};

QTEST_MAIN(TestPlotTabStream)
#include "tst_plottabstream.moc"
