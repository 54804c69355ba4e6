// The model cell and the model pore under the protocols the analyses use:
// the figures a seal test, a triangle and a staircase must give, at the rates
// the amplifiers run at.
#include "acquisition/device/simulator/ModelCell.h"
#include "acquisition/device/simulator/ModelPore.h"
#include "acquisition/device/simulator/ProtocolPlayer.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

ProtocolPlayer playerFor(const QString &shape, double rate)
{
    ProtocolShape s;
    QString why;
    if (!ProtocolShape::parse(shape, 0, &s, &why))
        qFatal("%s", qPrintable(why));
    ProtocolPlayer p;
    p.setRate(rate);
    p.play(s.waveform({}), 0);
    return p;
}

// Voltage (mV) and current (pA) of every instant of `periods` periods.
struct Trace {
    QVector<double> mv;
    QVector<double> pa;
};

Trace run(ModelCell &cell, ProtocolPlayer &player, int periods)
{
    Trace t;
    for (qint64 i = 0; i < periods * player.periodSamples(); ++i) {
        player.seek(i);
        cell.prepare(player);
        t.mv << player.voltage();
        t.pa << cell.current(0);
    }
    return t;
}

double mean(const QVector<double> &v, int from, int to)
{
    double s = 0;
    for (int i = from; i < to; ++i)
        s += v[i];
    return s / (to - from);
}

} // namespace

class TestSimulatedModels : public QObject
{
    Q_OBJECT

private slots:
    void rates_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("200 kHz") << 200000.0;
        QTest::newRow("50 kHz") << 50000.0;
        QTest::newRow("9.77 kHz") << 9765.625;
        QTest::newRow("1.22 kHz") << 1220.703125;
    }

    // A 10 mV square on the whole cell: ΔV/(Ra + Rm) once settled, and a
    // transient with the time constant Ra·Cm·Rm/(Ra + Rm), whatever the rate.
    void sealTestOnTheWholeCell_data() { rates_data(); }
    void sealTestOnTheWholeCell()
    {
        QFETCH(double, rate);
        ModelCell cell(1);
        ModelCell::Parameters p;
        p.ra = 10e6;
        p.rm = 500e6;
        p.cm = 20e-12;
        p.seal = Inf;
        cell.setParameters(p);
        cell.setRate(rate);
        cell.reset();
        ProtocolPlayer player = playerFor("step:0,10,20,40", rate);
        const Trace t = run(cell, player, 2);
        const int P = int(player.periodSamples());
        int edge = P;
        while (t.mv[edge] == 0)
            ++edge;
        const double settled = t.pa[2 * P - 1];
        const double expected = 10e-3 / 510e6 * 1e12;
        QVERIFY2(std::abs(settled - t.pa[edge - 1] - expected) <= 0.005 * expected,
                 qPrintable(QString("%1 pA for %2").arg(settled - t.pa[edge - 1]).arg(expected)));
        const double tau = 10e6 * 20e-12 * 500.0 / 510.0;
        const int n = std::max(1, int(std::lround(tau * rate)));
        const double measured = -n / rate / std::log((t.pa[edge + n] - settled) / (t.pa[edge] - settled));
        QVERIFY2(std::abs(measured - tau) <= 0.02 * tau, qPrintable(QString("tau %1 s").arg(measured)));
        for (double x : t.pa)
            QVERIFY(std::isfinite(x) && std::abs(x) < 1001.0);
    }

    // A triangle: the currents of the rising and the falling slopes differ by
    // 2·Cm·dV/dt (a membrane resistance far above the access resistance).
    void triangleOnTheWholeCell_data() { rates_data(); }
    void triangleOnTheWholeCell()
    {
        QFETCH(double, rate);
        ModelCell cell(1);
        ModelCell::Parameters p;
        p.rm = 5000e6;
        p.seal = Inf;
        cell.setParameters(p);
        cell.setRate(rate);
        cell.reset();
        ProtocolPlayer player = playerFor("triangle:0,20,20", rate);   // 4 V/s
        const Trace t = run(cell, player, 3);
        const int P = int(player.periodSamples());
        // Current less its resistive part, away from the turns.
        QVector<double> capacitive;
        for (int i = 0; i < t.pa.size(); ++i)
            capacitive << t.pa[i] - t.mv[i] / (p.ra + p.rm) * 1e9;
        const int o = 2 * P;
        const double rising = (mean(capacitive, o + P / 10, o + P / 5) + mean(capacitive, o + 8 * P / 10, o + 9 * P / 10)) / 2;
        const double falling = mean(capacitive, o + 3 * P / 10, o + 7 * P / 10);
        const double expected = 2 * 20e-12 * 4.0 * 1e12;
        QVERIFY2(std::abs(rising - falling - expected) <= 0.01 * expected,
                 qPrintable(QString("%1 pA for %2").arg(rising - falling).arg(expected)));
    }

    // Cell-attached only the seal leaks; break-in adds the cell at once, seal
    // loss opens the leak.
    void breakInAndSealLoss()
    {
        ModelCell cell(2);
        ModelCell::Parameters p;
        p.seal = 5e9;
        p.erev = -0.06;
        p.wholeCell = false;
        cell.setParameters(p);
        cell.setRate(10000);
        cell.reset();
        ProtocolPlayer player = playerFor("hold:-70", 10000);
        player.seek(0);
        cell.prepare(player);
        QCOMPARE(cell.current(0), -0.07 / 5e9 * 1e12);
        QVERIFY(!cell.isWholeCell(0));
        cell.breakIn(0);
        cell.loseSeal(1, 50e6);
        player.seek(1);
        cell.prepare(player);
        // The membrane starts at rest: the access resistance carries the whole difference.
        QVERIFY(qFuzzyCompare(cell.current(0), (-0.07 / 5e9 + (-0.07 + 0.06) / 10e6) * 1e12));
        QVERIFY(qFuzzyCompare(cell.current(1), -0.07 / 50e6 * 1e12));
        QVERIFY(cell.isWholeCell(0) && !cell.isWholeCell(1));
    }

    // The open pore on a line of its conductance, bent by the declared
    // rectification; a blockade takes the same share at every voltage.
    void poreAndBlockades_data()
    {
        QTest::addColumn<double>("rectification");
        QTest::newRow("linear") << 0.0;
        QTest::newRow("rectifying") << 1.0;
    }
    void poreAndBlockades()
    {
        QFETCH(double, rectification);
        ModelPore pore(1);
        ModelPore::Parameters p;
        p.conductance = {2e-9};
        p.rectification = rectification;
        p.eventsPerSecond = 200;
        p.eventSeconds = 2e-3;
        p.depthMin = p.depthMax = 0.4;
        pore.setParameters(p);
        pore.setRate(10000);
        SimulatedRandom random(7);
        qint64 instant = 0;
        for (double mv : {-100.0, 50.0, 100.0}) {
            pore.prepare(mv);
            const double open = 2e-9 * mv * 1e-3 * (1 + rectification * mv * 1e-3) * 1e12;
            int blocked = 0;
            for (int i = 0; i < 20000; ++i) {
                const double pa = pore.current(0, instant++, random);
                if (pore.isBlocked(0)) {
                    ++blocked;
                    QCOMPARE(pa, open * 0.6);
                } else {
                    QCOMPARE(pa, open);
                }
            }
            // 200 events of 2 ms a second: about 30 % of the time blocked.
            QVERIFY2(blocked > 4000 && blocked < 8000, qPrintable(QString::number(blocked)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSimulatedModels)
#include "tst_simulatedmodels.moc"
