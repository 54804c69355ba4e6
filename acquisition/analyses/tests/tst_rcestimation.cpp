// RC estimation: margins, the test-pulse and triangular evaluations on trains
// whose windows the currents give away, Alternate's requests and its choice by
// the data, the discard percentage, and the evaluations over noisy trains
// against scripts/make_references.py.
#include "acquisition/analyses/RCEstimation.h"

#include "common/testsupport/References.h"
#include "common/testsupport/Wrappers.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace {

CurrentRange_t rangeIn(const QString &unit)
{
    CurrentRange_t r;
    r.max = 200;
    r.unit = unit;
    return r;
}

// A train of plateaus: each segment holds a voltage for `count` instants, its
// currents given per instant of the segment.
struct Segment
{
    float vc;
    int count;
    std::function<float(int)> current;
};

Batch train(const std::vector<Segment> &segments, int channels = 1)
{
    Batch batch;
    for (const Segment &s : segments)
        for (int i = 0; i < s.count; ++i)
            batch.add(std::vector<float>(std::size_t(channels), s.current(i)), s.vc);
    return batch;
}

// A plateau of `n` instants at `inside` within the window that 30 % discard
// and a margin of 3 leave (instants 599 to 1996 of 2000), `outside` elsewhere:
// any other window changes the mean.
std::function<float(int)> windowed(float inside, float outside)
{
    return [=](int i) { return i >= 599 && i < 1997 ? inside : outside; };
}

std::function<float(int)> constant(float x)
{
    return [=](int) { return x; };
}

// A clean pulse, base 0, +-100 mV for 2000 instants each, back to 0, on a
// resistor with `i` as its current at 100 mV.
std::vector<Segment> pulse(float i, float outside, int lowCount = 2000, float high = 100.0f)
{
    return {{0.0f, 500, constant(0)},
            {high, 2000, windowed(i, outside)},
            {-100.0f, lowCount, windowed(-i, -outside)},
            {0.0f, 500, constant(0)}};
}

// A symmetric triangle -50..+50 mV, one step of 1 mV per instant (a period of
// 200 instants), falling first; the current is `i` rising and -`i` falling.
Batch triangle(int periods, float i, int channels = 1)
{
    Batch batch;
    for (int p = 0; p < periods; ++p) {
        for (int k = 0; k < 100; ++k)
            batch.add(std::vector<float>(std::size_t(channels), -i), 50.0f - float(k));
        for (int k = 0; k < 100; ++k)
            batch.add(std::vector<float>(std::size_t(channels), i), -50.0f + float(k));
    }
    return batch;
}

RCTable run(RCEstimation &rc, Batch &batch)
{
    rc.analyzeBuffer(&batch.pointers);
    return rc.resultCopy();
}

// Equal up to the last bits of averaging equal cycles.
bool same(const RCTable &a, const RCTable &b)
{
    const auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-12 * std::max(1.0, std::fabs(y)); };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!near(a[i].first, b[i].first) || !near(a[i].second, b[i].second))
            return false;
    return true;
}

} // namespace

class TestRCEstimation : public QObject
{
    Q_OBJECT
private slots:
    void margins_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("margin");
        QTest::newRow("1250 Hz") << 1250.0 << 1;
        QTest::newRow("2500 Hz") << 2500.0 << 2;
        QTest::newRow("5 kHz") << 5000.0 << 2;
        QTest::newRow("10 kHz") << 10000.0 << 3;
        QTest::newRow("12.5 kHz") << 12500.0 << 4;
        QTest::newRow("20 kHz") << 20000.0 << 5;
        QTest::newRow("25 kHz") << 25000.0 << 6;
        QTest::newRow("50 kHz") << 50000.0 << 11;
        QTest::newRow("100 kHz") << 100000.0 << 21;
        QTest::newRow("200 kHz") << 200000.0 << 41;
    }
    void margins()
    {
        QFETCH(double, rate);
        QFETCH(int, margin);
        RCEstimation rc(rangeIn("pA"), rate, RCEstimation::SealTest);
        QCOMPARE(rc.getWaveMargin(), margin);
        QCOMPARE(rc.getPulseMargin(), margin);
        QCOMPARE(rc.getName(), QString("RC Estimation"));
        QCOMPARE(rc.getDiscardPercentage(), 10);
        QCOMPARE(rc.resultCopy(), RCTable(1, qMakePair(0.0, 0.0)));
    }

    void initSizesTheResult()
    {
        RCEstimation rc(rangeIn("pA"), 10000, RCEstimation::TriangularWave);
        rc.init(4);
        QCOMPARE(rc.resultCopy(), RCTable(4, qMakePair(0.0, 0.0)));
        Batch b = triangle(3, 100);
        rc.init(1);
        QCOMPARE(run(rc, b).front().first, 10.000000000000002);
        rc.init(1); // the same size keeps the values
        QCOMPARE(rc.resultCopy().front().first, 10.000000000000002);
    }

    // The windows: plateaus of 2000, margin 3 (10 kHz), 30 % discarded:
    // L = 1997, s = 599, N = 1398; only those instants carry the step.
    void sealTestTrain_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<float>("current");
        QTest::addColumn<double>("expected");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("pA") << "pA" << 10.0f << 10.0 << 0.0;
        // 0.01f in double leaves Q - S mean a hair below zero: without the
        // clamp its square root is NaN and no cycle is accepted (-1).
        QTest::newRow("nA") << "nA" << 0.01f << 10.0 << 1e-6;
        QTest::newRow("uA") << "uA" << 1e-5f << 10.0 << 1e-6;
        QTest::newRow("other unit, unscaled") << "mA" << 10.0f << 10.0 << 0.0;
    }
    void sealTestTrain()
    {
        QFETCH(QString, unit);
        QFETCH(float, current);
        QFETCH(double, expected);
        QFETCH(double, tolerance);
        RCEstimation rc(rangeIn(unit), 10000, RCEstimation::SealTest);
        rc.setDiscardPercentage(30);
        rc.setVStep(100);
        rc.init(2);
        std::vector<Segment> segments = pulse(current, 1000 * current);
        const std::vector<Segment> second = pulse(current, 1000 * current);
        segments.insert(segments.end(), second.begin(), second.end());
        Batch b = train(segments, 2);
        const RCTable t = run(rc, b);
        for (const auto &pair : t) {
            QVERIFY2(std::fabs(pair.second - expected) <= tolerance, qPrintable(QString::number(pair.second, 'g', 17)));
            QCOMPARE(pair.first, 0.0);
        }
    }

    // Odd starts and broken pulses, each in a batch of its own.
    void sealTestShapes_data()
    {
        QTest::addColumn<QVector<float>>("levels");
        QTest::addColumn<QVector<int>>("counts");
        QTest::addColumn<double>("expected");
        // -100 is taken as the base and 0 as its high plateau; the step to +100
        // makes 0 the base, counted from the second +100 instant on.
        QTest::newRow("starts on the low plateau")
            << QVector<float>{-100, 0, 100, -100, 0} << QVector<int>{700, 2000, 2001, 2000, 200} << 10.0;
        QTest::newRow("low plateau one short") << QVector<float>{0, 100, -100, 0} << QVector<int>{500, 2000, 1996, 200}
                                               << -1.0;
        QTest::newRow("low plateau just long enough")
            << QVector<float>{0, 100, -100, 0} << QVector<int>{500, 2000, 1997, 200} << 10.0;
        QTest::newRow("high level a float step off")
            << QVector<float>{0, std::nextafter(100.0f, 200.0f), -100, 0} << QVector<int>{500, 2000, 2000, 200}
            << -1.0;
        QTest::newRow("ends inside the low plateau") << QVector<float>{0, 100, -100} << QVector<int>{500, 2000, 2000}
                                                     << -1.0;
        QTest::newRow("no pulse") << QVector<float>{0} << QVector<int>{5000} << -1.0;
    }
    void sealTestShapes()
    {
        QFETCH(QVector<float>, levels);
        QFETCH(QVector<int>, counts);
        QFETCH(double, expected);
        RCEstimation rc(rangeIn("pA"), 10000, RCEstimation::SealTest);
        rc.setDiscardPercentage(30);
        rc.setVStep(100);
        rc.init(1);
        // The current follows the voltage on a 10 GOhm resistor.
        std::vector<Segment> segments;
        for (int i = 0; i < levels.size(); ++i) {
            // The plateau that ends up counted as high (+100 after the -100 start)
            // begins one instant late: its window does too.
            const bool late = QTest::currentDataTag() == QString("starts on the low plateau") && i == 2;
            const float level = levels[i];
            segments.push_back({level, counts[i], [level, late](int k) {
                                    const int j = late ? k - 1 : k;
                                    return j >= 599 && j < 1997 ? level / 10 : level * 100;
                                }});
        }
        if (QTest::currentDataTag() == QString("starts on the low plateau")) {
            // The 0 plateau counted as high first is not evaluated: flat current.
            segments[0].current = constant(-10);
            segments[1].current = constant(0);
        }
        Batch b = train(segments);
        QCOMPARE(run(rc, b).front().second, expected);
    }

    void discardPercentage()
    {
        RCEstimation rc(rangeIn("pA"), 10000, RCEstimation::SealTest);
        for (double wrong : {-1.0, 100.5, std::nan("")}) {
            try {
                rc.setDiscardPercentage(wrong);
                QFAIL("accepted");
            } catch (const std::runtime_error &e) {
                QCOMPARE(QString(e.what()), QString("wrong parameter"));
            }
            QCOMPARE(rc.getDiscardPercentage(), 10);
        }
        rc.setDiscardPercentage(30.9);
        QCOMPARE(rc.getDiscardPercentage(), 30);
        // Nothing is left of a plateau: no pulse is accepted.
        rc.setDiscardPercentage(100);
        rc.setVStep(100);
        rc.init(1);
        Batch b = train(pulse(10, 10));
        QCOMPARE(run(rc, b).front().second, -1.0);
    }

    // 10 pF: +-100 pA on a 100 mV swing over a 20 ms period at 10 kHz.
    void triangleTrain_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<float>("current");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("pA") << "pA" << 100.0f << 1e-9;
        QTest::newRow("nA") << "nA" << 0.1f << 1e-5;
        QTest::newRow("uA") << "uA" << 1e-4f << 1e-5;
    }
    void triangleTrain()
    {
        QFETCH(QString, unit);
        QFETCH(float, current);
        QFETCH(double, tolerance);
        RCEstimation rc(rangeIn(unit), 10000, RCEstimation::TriangularWave);
        rc.init(2);
        Batch b = triangle(6, current, 2);
        const RCTable t = run(rc, b);
        for (const auto &pair : t) {
            QVERIFY2(std::fabs(pair.first - 10.0) <= tolerance, qPrintable(QString::number(pair.first, 'g', 17)));
            QCOMPARE(pair.second, 0.0);
        }
    }

    // Cycles that say nothing: the capacitance stays as it was.
    void triangleLeftUnchanged()
    {
        RCEstimation rc(rangeIn("pA"), 10000, RCEstimation::TriangularWave);
        rc.init(1);
        Batch good = triangle(4, 100);
        QCOMPARE(run(rc, good).front().first, 10.000000000000002);

        Batch flat = train({{5.0f, 3000, constant(1)}});
        QCOMPARE(run(rc, flat).front().first, 10.000000000000002);

        // Halves of about 100 and 60 instants: each cycle is discarded.
        Batch lopsided;
        for (int p = 0; p < 5; ++p) {
            for (int k = 0; k < 100; ++k)
                lopsided.add({-7}, 50.0f - float(k));
            for (int k = 0; k < 60; ++k)
                lopsided.add({7}, -50.0f + float(k) * 100.0f / 59.0f);
        }
        QCOMPARE(run(rc, lopsided).front().first, 10.000000000000002);
    }

    // A lopsided first cycle is discarded; the whole cycles after it still
    // count, at the narrowest margin too (1 below 2.5 kHz).
    void triangleAfterADiscardedCycle_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("1250 Hz, margin 1") << 1250.0;
        QTest::newRow("10 kHz, margin 3") << 10000.0;
    }
    void triangleAfterADiscardedCycle()
    {
        QFETCH(double, rate);
        RCEstimation whole(rangeIn("pA"), rate, RCEstimation::TriangularWave);
        whole.init(1);
        Batch plain = triangle(5, 100);
        const RCTable expected = run(whole, plain);
        QVERIFY(expected.front().first > 0);

        RCEstimation rc(rangeIn("pA"), rate, RCEstimation::TriangularWave);
        rc.init(1);
        Batch b;
        for (int k = 0; k < 100; ++k)
            b.add({-100}, 50.0f - float(k));
        for (int k = 0; k < 60; ++k)
            b.add({100}, -50.0f + float(k) * 100.0f / 59.0f);
        const Batch tail = triangle(5, 100);
        for (const auto &w : tail.owned)
            b.add(w->values, w->voltage);
        const RCTable t = run(rc, b);
        QVERIFY2(same(t, expected), qPrintable(QString::number(t.front().first, 'g', 17)));
    }

    // Short cycles (halves of 6 instants, twice the margin) have no window:
    // they are skipped, not averaged in as 0.
    void triangleShortCyclesSkipped()
    {
        RCEstimation rc(rangeIn("pA"), 10000, RCEstimation::TriangularWave);
        rc.init(1);
        Batch b = triangle(2, 100);
        for (int p = 0; p < 4; ++p) {
            for (int k = 0; k < 6; ++k)
                b.add({-100}, 50.0f - float(k));
            for (int k = 0; k < 6; ++k)
                b.add({100}, 44.0f + float(k));
        }
        const Batch tail = triangle(2, 100);
        for (const auto &w : tail.owned)
            b.add(w->values, w->voltage);
        QCOMPARE(run(rc, b).front().first, 10.000000000000002);
    }

    // Alternate asks for the other protocol after each batch and evaluates
    // each batch by its last three quarters.
    void alternate()
    {
        RCEstimation rc(rangeIn("pA"), 10000, RCEstimation::Alternate);
        rc.setDiscardPercentage(30);
        rc.setVStep(100);
        rc.init(1);
        QStringList asked;
        connect(&rc, &RCEstimation::applySealTest, this, [&] { asked << "seal"; });
        connect(&rc, &RCEstimation::applyTriangular, this, [&] { asked << "triangle"; });

        Batch tri = triangle(10, 100);
        QVERIFY(same(run(rc, tri), RCTable(1, qMakePair(10.0, 0.0))));
        Batch seal = train(pulse(10, 10000));
        QVERIFY(same(run(rc, seal), RCTable(1, qMakePair(10.0, 10.0))));
        // Ten distinct levels and no step of 90 mV: neither.
        Batch neither;
        for (int k = 0; k < 4000; ++k)
            neither.add({float(k)}, float((k / 40) % 10) * 8.0f);
        QVERIFY(same(run(rc, neither), RCTable(1, qMakePair(10.0, 10.0))));
        QCOMPARE(asked, QStringList({"seal", "triangle", "seal"}));
    }

    // The first quarter takes no part in the choice.
    void alternateLooksAtTheLastThreeQuarters()
    {
        RCEstimation rc(rangeIn("pA"), 10000, RCEstimation::Alternate);
        rc.setVStep(100);
        rc.init(1);
        // A triangle in the first quarter, flat afterwards.
        Batch b = triangle(5, 100);
        for (int k = 0; k < 3001; ++k)
            b.add({3}, 0.0f);
        QCOMPARE(run(rc, b), RCTable(1, qMakePair(0.0, 0.0)));
    }

    // Packets narrower than the configuration: only what they carry is read.
    void narrowPackets()
    {
        RCEstimation rc(rangeIn("pA"), 10000, RCEstimation::SealTest);
        rc.setDiscardPercentage(30);
        rc.setVStep(100);
        rc.init(3);
        Batch b = train(pulse(10, 10), 2);
        const RCTable t = run(rc, b);
        QCOMPARE(t, RCTable({qMakePair(0.0, 10.0), qMakePair(0.0, 10.0), qMakePair(0.0, 0.0)}));
    }

    void finishAsksForTheHoldingProtocol()
    {
        RCEstimation rc(rangeIn("pA"), 10000, RCEstimation::Alternate);
        QSignalSpy hold(&rc, &RCEstimation::applyVHold);
        rc.finishConsuming();
        QCOMPARE(hold.count(), 1);
    }

    void references_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("rate");
        for (const char *kind : {"seal", "triangle"})
            for (const char *unit : {"pA", "nA", "uA"})
                for (int rate : {10000, 200000})
                    QTest::addRow("%s %s %d", kind, unit, rate) << QString(kind) << QString(unit) << rate;
    }
    void references()
    {
        QFETCH(QString, kind);
        QFETCH(QString, unit);
        QFETCH(int, rate);
        const QString name = QString("%1_%2_%3").arg(kind, unit).arg(rate);
        const std::vector<float> data = readFloats(QString(REFERENCE_DIR "/rc_%1.f32").arg(name));
        QVERIFY(!data.empty());
        QFile file(REFERENCE_DIR "/rc_expected.txt");
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QVector<double> expected(2, std::nan(""));
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList w = line.split(' ');
            if (w[0] == kind && w[1] == unit && w[2].toInt() == rate)
                expected[w[3].toInt()] = w[4].toDouble();
        }

        const bool seal = kind == "seal";
        const double amplitude = unit == "pA" ? 100 : unit == "nA" ? 50 : 20;
        RCEstimation rc(rangeIn(unit), rate, seal ? RCEstimation::SealTest : RCEstimation::TriangularWave);
        rc.setDiscardPercentage(30);
        rc.setVStep(amplitude);
        rc.init(2);
        Batch b;
        for (std::size_t i = 0; i + 2 < data.size(); i += 3)
            b.add({data[i + 1], data[i + 2]}, data[i]);
        const RCTable t = run(rc, b);
        for (int c = 0; c < 2; ++c) {
            const double got = seal ? t[std::size_t(c)].second : t[std::size_t(c)].first;
            QVERIFY2(relative(got, expected[c]) < 1e-9,
                     qPrintable(QString("channel %1: %2, reference %3").arg(c).arg(got, 0, 'g', 17).arg(expected[c], 0, 'g', 17)));
        }
    }
};

QTEST_MAIN(TestRCEstimation)
#include "tst_rcestimation.moc"
