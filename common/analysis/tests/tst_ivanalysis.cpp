// The I/V analysis: plateaus cut by voltage and by length, region-of-interest
// windows, rings, sweep directions, the fit, the plot window; ring means and
// fits checked against numpy (scripts/make_references.py).
#include "common/analysis/IvAnalysis.h"

#include "common/testsupport/References.h"
#include "common/testsupport/Wrappers.h"

#include <QFile>
#include <QSignalSpy>
#include <QTextStream>
#include <QtTest>

#include <cmath>
#include <limits>
#include <thread>

namespace {

using Stream = std::vector<std::pair<float, float>>; // (voltage, current)

// Plateaus of `length` instants at each voltage; the current is its index
// within the plateau (so a ring shows which samples it took).
Stream plateaus(const std::vector<float> &voltages, int length)
{
    Stream s;
    for (float v : voltages)
        for (int k = 0; k < length; ++k)
            s.emplace_back(v, float(k));
    return s;
}

// Feeds the stream in batches, as the adapter does.
void feed(IvAnalysis &analysis, const Stream &stream, std::size_t batchSize = 1000)
{
    for (std::size_t first = 0; first < stream.size(); first += batchSize) {
        const int count = int(std::min(batchSize, stream.size() - first));
        Batch batch = batchOf(count, 1, [&](int i, int c) {
            const auto &instant = stream[first + std::size_t(i)];
            return c < 0 ? instant.first : instant.second;
        });
        analysis.analyzeBuffer(&batch.pointers);
    }
}

// Every flush opens a new plot window.
qint64 farApart()
{
    static qint64 t = 0;
    return t += 1000;
}

std::vector<double> indices(int first, int end)
{
    std::vector<double> v;
    for (int k = first; k < end; ++k)
        v.push_back(k);
    return v;
}

} // namespace

class TestIvAnalysis : public QObject
{
    Q_OBJECT
private slots:
    // Whole millivolts, halves away from zero.
    void voltageRounding_data()
    {
        QTest::addColumn<float>("vc");
        QTest::addColumn<double>("filed");
        QTest::newRow("12.5") << 12.5f << 13.0;
        QTest::newRow("-12.5") << -12.5f << -13.0;
        QTest::newRow("12.49") << 12.49f << 12.0;
        QTest::newRow("-0.4") << -0.4f << 0.0;
        QTest::newRow("-0.5") << -0.5f << -1.0;
    }
    void voltageRounding()
    {
        QFETCH(float, vc);
        QFETCH(double, filed);
        IvAnalysis analysis(0, 0, 0, 100);
        Stream s = plateaus({vc}, 10);
        s.emplace_back(50.0f, 0.0f); // closes the plateau
        feed(analysis, s);
        QCOMPARE(analysis.ring(IvResult::Rising, filed), indices(0, 10));
    }

    // A long plateau is filed in chunks of 4096, each cut by the region of
    // interest on its own; the ROI plot shows each chunk (the window never
    // runs here) and the empty plateau at 0 mV where the stream starts.
    void longPlateauInChunks()
    {
        IvAnalysis analysis(0, 0, 50, 100);
        analysis.setClock(farApart);
        QSignalSpy plots(&analysis, &IvAnalysis::updateRoiPlot);
        Stream s = plateaus({5.0f}, 10000);
        s.emplace_back(6.0f, 0.0f);
        feed(analysis, s);
        QCOMPARE(plots.size(), 4);
        QCOMPARE(plots[0][0].value<std::vector<double>>().size(), std::size_t(0));
        QCOMPARE(plots[1][0].value<std::vector<double>>(), indices(0, 4096));
        QCOMPARE(plots[2][0].value<std::vector<double>>(), indices(4096, 8192));
        QCOMPARE(plots[3][0].value<std::vector<double>>(), indices(8192, 10000));
        // Taken: 2048..4095, 6144..8191, 9096..9999 (5000 in all); the ring
        // keeps the last 4096, the last 904 in the slots of the oldest.
        std::vector<double> expected = indices(9096, 10000);
        const std::vector<double> rest = indices(2048 + 904, 4096), second = indices(6144, 8192);
        expected.insert(expected.end(), rest.begin(), rest.end());
        expected.insert(expected.end(), second.begin(), second.end());
        QCOMPARE(analysis.ring(IvResult::Rising, 5.0), expected);
        QVERIFY(analysis.hasVoltage(IvResult::Rising, 0.0));
        QVERIFY(analysis.ring(IvResult::Rising, 0.0).empty());
    }

    // A full ring: the next sample replaces the oldest one.
    void fullRingOverwritesItsOldest()
    {
        IvAnalysis analysis(0, 0, 0, 100);
        Stream s = plateaus({0.0f}, 4097);
        s.emplace_back(10.0f, 0.0f);
        feed(analysis, s);
        std::vector<double> expected = indices(0, 4096);
        expected[0] = 4096;
        QCOMPARE(analysis.ring(IvResult::Rising, 0.0), expected);
    }

    // The region of interest, clamped to the plateau.
    void regionOfInterest_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("stop");
        QTest::newRow("0-100") << 0.0 << 100.0 << 0 << 10;
        QTest::newRow("30-90") << 30.0 << 90.0 << 3 << 9;
        QTest::newRow("25-55: floor and ceil") << 25.0 << 55.0 << 2 << 6;
        QTest::newRow("-10-130") << -10.0 << 130.0 << 0 << 10;
        QTest::newRow("100-100") << 100.0 << 100.0 << 0 << 0;
        QTest::newRow("60-40") << 60.0 << 40.0 << 0 << 0;
    }
    void regionOfInterest()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(int, first);
        QFETCH(int, stop);
        // Set at construction for the first plateau, then by the selection.
        IvAnalysis analysis(0, 0, start, end);
        analysis.onUpdateSelection(start, end);
        feed(analysis, plateaus({-20.0f, -10.0f}, 10));
        QVERIFY(analysis.hasVoltage(IvResult::Rising, -20.0));
        QCOMPARE(analysis.ring(IvResult::Rising, -20.0), indices(first, stop));
    }

    // With hysteresis a plateau goes with the step that ends it.
    void hysteresisSweep()
    {
        IvAnalysis analysis(0, 0, 0, 100);
        analysis.onHysteresisActive(true);
        Stream s = plateaus({-100, -50, 0, 50, 100, 50, 0, -50, -100}, 5);
        s.emplace_back(0.0f, 0.0f);
        feed(analysis, s);
        const std::vector<double> five = indices(0, 5);
        for (double v : {-50.0, 0.0, 50.0})
            QCOMPARE(analysis.ring(IvResult::Rising, v), five);
        for (double v : {100.0, 50.0, 0.0, -50.0})
            QCOMPARE(analysis.ring(IvResult::Falling, v), five);
        QVERIFY(!analysis.hasVoltage(IvResult::Rising, 100.0));
        // The last -100 plateau ends with a step up: rising, beside the first.
        std::vector<double> twice = five;
        twice.insert(twice.end(), five.begin(), five.end());
        QCOMPARE(analysis.ring(IvResult::Rising, -100.0), twice);
    }

    // The chunks of a long plateau follow the step that started it.
    void chunksKeepTheirDirection()
    {
        IvAnalysis analysis(0, 0, 0, 100);
        analysis.onHysteresisActive(true);
        Stream s = plateaus({20.0f}, 10);
        const Stream down = plateaus({10.0f}, 5000);
        s.insert(s.end(), down.begin(), down.end());
        feed(analysis, s);
        QCOMPARE(analysis.ring(IvResult::Falling, 10.0).size(), std::size_t(4096));
        QVERIFY(!analysis.hasVoltage(IvResult::Rising, 10.0));
    }

    // Instants without a usable voltage or without the channel are skipped.
    void skippedInstants()
    {
        IvAnalysis analysis(1, 1, 0, 100);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        Batch batch;
        batch.add({0, 1}, 10);
        batch.add({0, 2}, nan);
        batch.add({0, 3}, inf);
        batch.add({4}, 10); // no channel 1: never read
        batch.add({0, 5}, 10);
        batch.add({0, 6}, 20);
        analysis.analyzeBuffer(&batch.pointers);
        QCOMPARE(analysis.ring(IvResult::Rising, 10.0), (std::vector<double>{1, 5}));
        QCOMPARE(analysis.ringStatistics(IvResult::Rising).size(), std::size_t(1));
    }

    // At most one ROI plot per 500 ms; the window opens when one is sent.
    void roiPlotWindow()
    {
        IvAnalysis analysis(0, 0, 0, 100);
        qint64 now = 0;
        analysis.setClock([&now] { return now; });
        QSignalSpy plots(&analysis, &IvAnalysis::updateRoiPlot);
        const auto step = [&](qint64 t, float v) {
            now = t;
            feed(analysis, {{v, float(t)}});
        };
        step(0, 0); // no flush: 0 mV is the start voltage
        step(1, 10); // flush of the 0 mV plateau: sent
        step(499, 20); // within 500 ms of it: not sent, but filed
        step(501, 30); // sent
        step(700, 40);
        step(1001, 50); // sent
        QCOMPARE(plots.size(), 3);
        QCOMPARE(plots[0][0].value<std::vector<double>>(), std::vector<double>{0});
        QCOMPARE(plots[1][0].value<std::vector<double>>(), std::vector<double>{499});
        QCOMPARE(plots[2][0].value<std::vector<double>>(), std::vector<double>{700});
        QCOMPARE(analysis.ring(IvResult::Rising, 10.0), std::vector<double>{1});
    }

    // Offline every plateau that draws a trace goes out, with no window (the
    // clock stands still): the empty start plateau and a one-sample plateau
    // do not; a long plateau goes out chunk by chunk.
    void offlinePlotsEveryPlateau()
    {
        IvAnalysis analysis(0, 0, 0, 100);
        analysis.setOffline(true);
        analysis.setClock([] { return qint64(0); });
        QSignalSpy plots(&analysis, &IvAnalysis::updateRoiPlot);
        Stream s = plateaus({10, 20}, 5);
        s.emplace_back(30.0f, 0.0f);
        const Stream tail = plateaus({40}, 4098);
        s.insert(s.end(), tail.begin(), tail.end());
        feed(analysis, s);
        QCOMPARE(plots.size(), 3);
        QCOMPARE(plots[0][0].value<std::vector<double>>(), indices(0, 5));
        QCOMPARE(plots[1][0].value<std::vector<double>>(), indices(0, 5));
        QCOMPARE(plots[2][0].value<std::vector<double>>(), indices(0, 4096));
        // The end of the feed: the 2 samples left go out and are filed.
        analysis.analyzeLastBuffer();
        QCOMPARE(plots.size(), 4);
        QCOMPARE(plots[3][0].value<std::vector<double>>(), indices(4096, 4098));
        std::vector<double> ring = indices(0, 4096);
        ring[0] = 4096;
        ring[1] = 4097;
        QCOMPARE(analysis.ring(IvResult::Rising, 40.0), ring);
    }

    // An hour at one voltage would send the whole range again: offline the
    // first MaxRoiPlots plateaus go out, later ones are still filed.
    void offlinePlotsAreCapped()
    {
        IvAnalysis analysis(0, 0, 0, 100);
        analysis.setOffline(true);
        int sent = 0;
        connect(&analysis, &IvAnalysis::updateRoiPlot, [&sent] { ++sent; });
        std::vector<float> voltages;
        for (int k = 0; k < IvAnalysis::MaxRoiPlots + 10; ++k)
            voltages.push_back(float(k % 2 ? 10 : 20));
        voltages.push_back(0);
        feed(analysis, plateaus(voltages, 2), 4096);
        QCOMPARE(sent, IvAnalysis::MaxRoiPlots);
        QCOMPARE(analysis.ring(IvResult::Rising, 20.0).size(), std::size_t(4096));
    }

    // The last plateau is filed as rising whatever the hysteresis.
    void lastPlateauIsRising()
    {
        IvAnalysis analysis(0, 0, 0, 100);
        analysis.setOffline(true);
        analysis.onHysteresisActive(true);
        feed(analysis, plateaus({50, 30}, 3));
        QVERIFY(!analysis.hasVoltage(IvResult::Rising, 30.0));
        analysis.analyzeLastBuffer();
        QCOMPARE(analysis.ring(IvResult::Rising, 30.0), indices(0, 3));
        QVERIFY(!analysis.hasVoltage(IvResult::Falling, 30.0));
        QCOMPARE(analysis.ring(IvResult::Falling, 50.0), indices(0, 3));
    }

    // The plot crosses threads by value under the registered type names.
    void roiPlotReachesTheGuiThread()
    {
        IvAnalysis analysis(0, 0, 0, 100);
        QVERIFY(QMetaType::type("vector<double>") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("std::vector<double>") != QMetaType::UnknownType);
        std::vector<double> received;
        QObject receiver;
        connect(&analysis, &IvAnalysis::updateRoiPlot, &receiver, [&](std::vector<double> p) { received = p; });
        std::thread worker([&] { feed(analysis, {{0, 1.5f}, {0, 2.5f}, {10, 0}}); });
        worker.join();
        QTRY_COMPARE(received, (std::vector<double>{1.5, 2.5}));
    }

    // Fits of known lines, and the fits that give no reversal potential.
    void fit_data()
    {
        QTest::addColumn<std::vector<double>>("voltages");
        QTest::addColumn<std::vector<double>>("currents");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("g");
        QTest::addColumn<double>("i0");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("reversal");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("line") << std::vector<double>{-40, -20, 0, 20} << std::vector<double>{-70, -30, 10, 50}
                              << -100.0 << 100.0 << 2.0 << 10.0 << true << -5.0;
        QTest::newRow("bounds inclusive") << std::vector<double>{-40, -20, 0, 20}
                                          << std::vector<double>{-70, -30, 10, 99} << -40.0 << 0.0 << 2.0 << 10.0
                                          << true << -5.0;
        QTest::newRow("through the origin") << std::vector<double>{-20, 20} << std::vector<double>{-10, 10}
                                            << -100.0 << 100.0 << 0.5 << 0.0 << false << 0.0;
        QTest::newRow("flat") << std::vector<double>{-20, 20} << std::vector<double>{7, 7} << -100.0 << 100.0
                              << 0.0 << 7.0 << false << 0.0;
        QTest::newRow("one point") << std::vector<double>{-20, 20} << std::vector<double>{7, 9} << 10.0 << 30.0
                                   << nan << nan << false << 0.0;
        QTest::newRow("nothing in bounds") << std::vector<double>{-20, 20} << std::vector<double>{7, 9} << 30.0
                                           << 40.0 << nan << nan << false << 0.0;
    }
    void fit()
    {
        QFETCH(std::vector<double>, voltages);
        QFETCH(std::vector<double>, currents);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, g);
        QFETCH(double, i0);
        QFETCH(bool, valid);
        QFETCH(double, reversal);
        IvAnalysis analysis(0, 0, 0, 100);
        Stream s;
        for (std::size_t k = 0; k < voltages.size(); ++k)
            s.insert(s.end(), 3, {float(voltages[k]), float(currents[k])});
        s.emplace_back(60.0f, 0.0f);
        feed(analysis, s);
        QSignalSpy changed(&analysis, &IvAnalysis::conductanceChanged);
        analysis.calculateConductance(low, high);
        QCOMPARE(changed.size(), 1);
        const IvAnalysis::Fit f = analysis.fit(IvResult::Rising);
        const auto same = [](double a, double b) { return std::isnan(b) ? std::isnan(a) : qFuzzyCompare(a + 1, b + 1); };
        QVERIFY2(same(f.conductance, g), qPrintable(QString::number(f.conductance)));
        QVERIFY2(same(f.currentOffset, i0), qPrintable(QString::number(f.currentOffset)));
        QCOMPARE(f.reversalValid, valid);
        QVERIFY(same(f.reversalPotential, reversal));
        QCOMPARE(f.fitLine.size(), std::size_t(2));
        if (f.points.empty()) {
            QCOMPARE(f.fitLine[0].first, std::numeric_limits<double>::max());
            QCOMPARE(f.fitLine[1].first, -std::numeric_limits<double>::max());
            QVERIFY(std::isnan(f.fitLine[0].second) && std::isnan(f.fitLine[1].second));
        } else {
            QCOMPARE(f.fitLine[0].first, f.points.front().first);
            QCOMPARE(f.fitLine[1].first, f.points.back().first);
        }
    }

    // A staircase -60..+20 with the ROI at 50-100 %: four rings hold the
    // second half of their plateau, +20 mV is still being collected.
    void staircaseFit()
    {
        IvAnalysis analysis(0, 0, 50, 100);
        Stream s;
        for (float v : {-60.0f, -40.0f, -20.0f, 0.0f, 20.0f})
            for (int k = 0; k < 100; ++k)
                s.emplace_back(v, k < 50 ? 1000.0f : 0.5f * v + 3.0f);
        feed(analysis, s);
        QVERIFY(!analysis.hasVoltage(IvResult::Rising, 20.0));
        analysis.calculateConductance(-60, 0);
        const IvAnalysis::Fit f = analysis.fit(IvResult::Rising);
        QCOMPARE(f.points.size(), std::size_t(4));
        QCOMPARE(f.conductance, 0.5);
        QCOMPARE(f.currentOffset, 3.0);
        QCOMPARE(f.fitLine, (std::vector<IvResult::Point>{{-60, -27}, {0, 3}}));
    }

    // The empty 0 mV ring of a stream that starts elsewhere widens the line
    // but gives it no point.
    void emptyRingStretchesTheLine()
    {
        IvAnalysis analysis(0, 0, 0, 100);
        feed(analysis, plateaus({-80.0f, -40.0f, 60.0f}, 4));
        QVERIFY(analysis.hasVoltage(IvResult::Rising, 0.0));
        QVERIFY(analysis.ring(IvResult::Rising, 0.0).empty());
        analysis.calculateConductance(-100, 100);
        const IvAnalysis::Fit f = analysis.fit(IvResult::Rising);
        QCOMPARE(f.points.size(), std::size_t(2));
        QCOMPARE(f.fitLine[0].first, -80.0);
        QCOMPARE(f.fitLine[1].first, 0.0);
    }

    // The falling sweep is fitted only with hysteresis; results are read
    // under the lock from a slot the signal calls directly.
    void fitBothDirections()
    {
        IvAnalysis analysis(0, 0, 0, 100);
        analysis.onHysteresisActive(true);
        feed(analysis, {{-10, -1}, {10, 1}, {20, 2}, {10, 5}, {-10, 3}, {-20, 0}});
        IvAnalysis::Fit falling;
        connect(&analysis, &IvAnalysis::conductanceChanged, this,
                [&] { falling = analysis.fit(IvResult::Falling); }, Qt::DirectConnection);
        analysis.calculateConductance(-100, 100);
        QCOMPARE(analysis.fit(IvResult::Rising).conductance, 0.1);
        QCOMPARE(falling.points, (std::vector<IvResult::Point>{{-10, 3}, {10, 5}, {20, 2}}));
        QVERIFY(std::isfinite(falling.conductance));
    }

    // Error bars of a flat ring: a rounding residue below zero is no NaN.
    void flatRingHasZeroDeviation()
    {
        IvAnalysis analysis(0, 0, 0, 100);
        Stream s(1024, {30.0f, 3.3f});
        s.emplace_back(40.0f, 0.0f);
        feed(analysis, s);
        double sum = 0, squares = 0;
        for (int i = 0; i < 1024; ++i) {
            sum += double(3.3f);
            squares += double(3.3f) * double(3.3f);
        }
        QVERIFY(squares - sum * (sum / 1024) < 0); // the fixture shows the residue
        const std::vector<IvAnalysis::RingStatistics> stats = analysis.ringStatistics(IvResult::Rising);
        QCOMPARE(stats.size(), std::size_t(1));
        QCOMPARE(stats[0].voltage, 30.0);
        QCOMPARE(stats[0].stdDev, 0.0);
    }

    // A shuffled staircase with long plateaus: ring means and fits as numpy has them.
    void referenceStaircase()
    {
        const std::vector<float> raw = readFloats(REFERENCE_DIR "/iv_stream.f32");
        QFile expected(REFERENCE_DIR "/iv_expected.txt");
        QVERIFY(!raw.empty());
        QVERIFY2(expected.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(expected.fileName()));
        Stream s;
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
            s.emplace_back(raw[i], raw[i + 1]);

        QTextStream in(&expected);
        in.setLocale(QLocale::c());
        IvAnalysis *analysis = nullptr;
        int rings = 0, fits = 0;
        while (!in.atEnd()) {
            const QStringList w = in.readLine().split(' ');
            if (w[0] == "roi") {
                analysis = new IvAnalysis(0, 0, w[1].toDouble(), w[2].toDouble());
                feed(*analysis, s);
            } else if (w[0] == "ring") {
                const std::vector<double> ring = analysis->ring(IvResult::Rising, w[1].toDouble());
                QCOMPARE(int(ring.size()), w[2].toInt());
                double sum = 0;
                for (double x : ring)
                    sum += x;
                QVERIFY2(relative(sum / double(ring.size()), w[3].toDouble()) < 1e-12, qPrintable(w.join(' ')));
                ++rings;
            } else if (w[0] == "fit") {
                analysis->calculateConductance(w[1].toDouble(), w[2].toDouble());
                const IvAnalysis::Fit f = analysis->fit(IvResult::Rising);
                QVERIFY2(relative(f.conductance, w[3].toDouble()) < 1e-12, qPrintable(w.join(' ')));
                QVERIFY2(relative(f.currentOffset, w[4].toDouble()) < 1e-12, qPrintable(w.join(' ')));
                QVERIFY(f.reversalValid);
                ++fits;
            }
        }
        QCOMPARE(analysis->ringStatistics(IvResult::Rising).size(), std::size_t(rings));
        QCOMPARE(rings, 19);
        QCOMPARE(fits, 2);
        delete analysis;
    }
};

QTEST_MAIN(TestIvAnalysis)
#include "tst_ivanalysis.moc"
