// The display's hot path on its own, without plots: max/min pairs, trigger,
// display filter, baseline means and rescaling (the layout's table is the
// display model's test).
#include "acquisition/display/sweep/SweepCore.h"

#include <QtTest>

#include <functional>

namespace {

// count packets of `channels` currents; value(i, c) for current c, value(i, -1) the voltage.
std::vector<DataPacket> packets(int count, int channels, const std::function<float(int, int)> &value)
{
    std::vector<DataPacket> out;
    for (int i = 0; i < count; ++i) {
        DataPacket p(channels, 1);
        for (int c = 0; c < channels; ++c)
            p.setValue(c, value(i, c));
        p.setVc(value(i, -1));
        out.push_back(p);
    }
    return out;
}

// A table of one cut with records at two rates: a plain average of the last
// two inputs at 1000 Hz, pass-through at 2000 Hz.
QVector<QVector<IirFilter>> averagingTable()
{
    IirFilter average(1000, 100);
    average.b[0] = average.b[1] = 0.5;
    average.a[0] = 1;
    IirFilter through = IirFilter::passThrough();
    through.samplingRate = 2000;
    return {{average, through}};
}

} // namespace

class TestSweepCore : public QObject
{
    Q_OBJECT

private slots:
    // Each stored pair holds the extremes of its stretch of samples, the
    // voltage too, so a one-sample spike survives decimation.
    void pairsKeepExtremes()
    {
        SweepCore core(2);
        core.layOut(4.096, 1000); // pairs of 4 samples
        core.selectFilter(0, 1000); // no table: pass-through
        const auto batch = packets(17, 2, [](int i, int c) {
            if (c == 0)
                return i == 6 ? 500.f : float(i);
            return c == 1 ? -float(i) : float(i % 3);
        });
        const SweepCore::Batch b = core.feed(batch, {});
        QCOMPARE(b.accepted, 17);
        // The first pair closes 4 samples after the layout (it holds 5),
        // then one every 4.
        QCOMPARE(b.storedPoints, 2 * 4);
        QCOMPARE(core.writePosition(), 8u);
        const double expected[3][8] = {{4, 0, 500, 5, 12, 9, 16, 13},
                                       {0, -4, -5, -8, -9, -12, -13, -16},
                                       {2, 0, 2, 0, 2, 0, 2, 0}};
        for (unsigned int c = 0; c < 3; ++c)
            for (unsigned int i = 0; i < 8; ++i)
                QCOMPARE(core.sample(c, i), expected[c][i]);
    }

    void trigger_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("channel"); // 1: the voltage
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("firstStored"); // packet stored at position 0; -1 none
        // Current: 0, 10, 20, ... 90, then down again; voltage the negative.
        QTest::newRow("rising current") << 1 << 0u << 35.0 << 4;
        QTest::newRow("rising exactly at the level") << 1 << 0u << 40.0 << 4;
        QTest::newRow("falling current") << 2 << 0u << 35.0 << 15;
        QTest::newRow("falling voltage") << 2 << 1u << -35.0 << 4;
        QTest::newRow("never") << 1 << 0u << 1000.0 << -1;
        QTest::newRow("no trigger") << 0 << 0u << 1000.0 << 0;
    }
    void trigger()
    {
        QFETCH(int, mode);
        QFETCH(uint, channel);
        QFETCH(double, level);
        QFETCH(int, firstStored);
        SweepCore core(1);
        core.layOut(1, 1000);
        auto value = [](int i) { return float(i <= 9 ? 10 * i : 10 * (18 - i)); };
        const auto batch = packets(19, 1, [&](int i, int c) { return c == 0 ? value(i) : -value(i); });
        const SweepCore::Batch b =
            core.feed(batch, {SweepCore::TriggerMode(mode), level, channel});
        if (firstStored < 0) {
            QCOMPARE(b.accepted, 0);
            QCOMPARE(core.writePosition(), 0u);
            return;
        }
        QCOMPARE(b.accepted, 19 - firstStored);
        QCOMPARE(core.sample(0, 0), double(value(firstStored)));
        QCOMPARE(core.sample(1, 0), -double(value(firstStored)));
    }

    // The edge between two batches is not seen: each batch starts from its own first packet.
    void triggerEdgeAcrossBatches()
    {
        SweepCore core(1);
        core.layOut(1, 1000);
        const SweepCore::Trigger rising{SweepCore::RisingEdge, 5, 0};
        QCOMPARE(core.feed(packets(3, 1, [](int, int) { return 0.f; }), rising).accepted, 0);
        QCOMPARE(core.feed(packets(3, 1, [](int, int) { return 10.f; }), rising).accepted, 0);
        QCOMPARE(core.feed(packets(3, 1, [](int i, int) { return i < 1 ? 0.f : 10.f; }), rising).accepted, 2);
    }

    void filterFromTable()
    {
        SweepCore core(2);
        core.setFilterTable(averagingTable());
        core.layOut(1, 1000);
        QVERIFY(!core.findClosestFilter(1, 1000));
        QCOMPARE(core.findClosestFilter(0, 1400)->samplingRate, 1000.0);
        QCOMPARE(core.findClosestFilter(0, 1500)->samplingRate, 1000.0); // a tie: the earlier
        core.selectFilter(0, 1100);
        core.feed(packets(4, 2, [](int i, int c) { return c == 0 ? float(4 * i) : c == 1 ? 8.f : 0.f; }), {});
        // Histories start at zero: the first output averages with nothing.
        const double ch0[] = {0, 2, 6, 10};
        const double ch1[] = {4, 8, 8, 8};
        for (unsigned int i = 0; i < 4; ++i) {
            QCOMPARE(core.sample(0, i), ch0[i]);
            QCOMPARE(core.sample(1, i), ch1[i]);
        }
        // A new selection starts from zero histories again.
        core.selectFilter(0, 1000);
        core.feed(packets(1, 2, [](int, int c) { return c == 1 ? 8.f : 0.f; }), {});
        QCOMPARE(core.sample(1, 4), 4.0);
        core.selectFilter(0, 2000);
        core.feed(packets(1, 2, [](int, int c) { return c == 1 ? 8.f : 0.f; }), {});
        QCOMPARE(core.sample(1, 5), 8.0);
    }

    // Means once per completed sweep, over the points of the batch that completed it.
    void baselineMeans()
    {
        SweepCore core(2);
        core.layOut(0.004, 1000); // 4 points: a sweep stores 5
        QVector<double> means;
        core.feed(packets(3, 2, [](int, int c) { return c == 0 ? 1.f : 3.f; }), {});
        QVERIFY(!core.takeBaselineMeans(&means));
        core.feed(packets(4, 2, [](int, int c) { return c == 0 ? 5.f : 7.f; }), {});
        QVERIFY(core.takeBaselineMeans(&means));
        QCOMPARE(means, (QVector<double>{5, 7}));
        QVERIFY(!core.takeBaselineMeans(&means));
        QCOMPARE(core.writePosition(), 2u);
    }

    // Packets narrower than the display (a protocol switch) draw 0 for the
    // channels they lack; a unit change rescales currents, not the voltage.
    void narrowPacketsAndRescale()
    {
        SweepCore core(3);
        core.layOut(1, 1000);
        core.feed(packets(2, 1, [](int, int c) { return c < 0 ? 50.f : 7.f; }), {});
        QCOMPARE(core.sample(0, 1), 7.0);
        QCOMPARE(core.sample(2, 1), 0.0);
        core.rescale(0.001);
        QCOMPARE(core.sample(0, 1), 0.007);
        QCOMPARE(core.sample(3, 1), 50.0);
    }
};

QTEST_APPLESS_MAIN(TestSweepCore)
#include "tst_sweepcore.moc"
