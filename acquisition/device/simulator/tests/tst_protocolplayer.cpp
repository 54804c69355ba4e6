// The voltage protocols at the sample clock: each shape over one period,
// sample by sample, with its edges on the first sample at or after them.
#include "acquisition/device/simulator/ProtocolPlayer.h"

#include <QtTest>

namespace {

// Runs of equal samples: (count, mV).
using Runs = QList<QPair<int, double>>;

// Lists each run's value count times, in order: {{2, 3}, {2, -7}} gives 3, 3, -7, -7, and a run of
// count 0 adds nothing.
QList<double> expand(const Runs &runs)
{
    QList<double> out;
    for (const auto &r : runs)
        for (int i = 0; i < r.first; ++i)
            out << r.second;
    return out;
}

// Makes one run of one sample per value, for shapes that change at every sample.
Runs each(std::initializer_list<double> values)
{
    Runs r;
    for (double v : values)
        r << qMakePair(1, v);
    return r;
}

} // namespace

class TestProtocolPlayer : public QObject
{
    Q_OBJECT

private slots:
    void shapesOverOnePeriod_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QVector<double>>("parameters");
        QTest::addColumn<double>("rate");
        QTest::addColumn<Runs>("period");

        const QVector<double> step{-70, 20, 10, 100};   // hold, +20 mV for the last 10 ms of 100 ms
        // A hold has no edges, so its whole period is a single sample.
        QTest::newRow("hold") << "hold:p0" << QVector<double>{-70} << 1000.0 << Runs{{1, -70}};
        // 100 ms is 122.07 samples: the period takes 123; the edge at 90 ms (109.86) falls on 110.
        QTest::newRow("step at 1.25 kHz") << "step:p0,p1,p2,p3" << step << 1220.703125
                                          << Runs{{110, -70}, {13, -50}};
        // At 200 kHz the 100 ms period is 20000 samples and the edge at 90 ms falls exactly on
        // sample 18000; the step adds 20 mV to -70.
        QTest::newRow("step at 200 kHz") << "step:p0,p1,p2,p3" << step << 200000.0
                                         << Runs{{18000, -70}, {2000, -50}};
        // A 2 ms period at 9765.625 Hz is 19.53 samples, so 20; the step's edge at 1 ms falls at
        // 9.77 and is played from sample 10.
        QTest::newRow("step edge between samples") << "step:p0,p1,p2,p3" << QVector<double>{0, 5, 1, 2}
                                                   << 9765.625 << Runs{{10, 0}, {10, 5}};
        // Constants may stand in place of pN. Only p0 = 3 is given here, so the step goes to 3 -
        // 10 = -7 mV within a 4 ms period.
        QTest::newRow("constant arguments") << "step:p0,-10,2,4" << QVector<double>{3} << 1000.0
                                            << Runs{{2, 3}, {2, -7}};
        // Base, +amplitude for a pulse, -amplitude for a pulse.
        QTest::newRow("seal test") << "sealtest:p0,p1,p2,p3" << QVector<double>{0, 10, 2, 10} << 1000.0
                                   << Runs{{6, 0}, {2, 10}, {2, -10}};
        // Each 7 ms pulse is cut to half of the 10 ms period: 5 samples at -20 + 10, then 5 at -20
        // - 10, with no base left.
        QTest::newRow("seal test, pulses longer than half the period")
            << "sealtest:p0,p1,p2,p3" << QVector<double>{-20, 10, 7, 10} << 1000.0 << Runs{{5, -10}, {5, -30}};
        // At 1 kHz there is a sample each ms: the wave goes up and down by 10 mV over 8 ms, 5 mV a
        // sample.
        QTest::newRow("triangle") << "triangle:p0,p1,p2" << QVector<double>{0, 10, 8} << 1000.0
                                  << each({0, 5, 10, 5, 0, -5, -10, -5});
        QTest::newRow("ramp") << "ramp:p0,p1,p2,p3" << QVector<double>{0, 10, 4, 8} << 1000.0
                              << each({0, 0, 0, 0, 0, 2.5, 5, 7.5});
        QTest::newRow("cyclic voltammetry") << "cv:p0,p1,p2" << QVector<double>{-10, 20, 4} << 1000.0
                                            << each({-10, 0, 10, 0});
        QTest::newRow("staircase") << "staircase:p0,p1,p2,p3" << QVector<double>{-40, 20, 2, 3} << 1000.0
                                   << Runs{{2, -40}, {2, -20}, {2, 0}, {2, 20}};
        // The edges at 10, 20 and 30 ms fall at 12.21, 24.41 and 36.62 samples and are played from
        // samples 13, 25 and 37, giving runs of 13, 12 and 12.
        QTest::newRow("staircase at 1.25 kHz") << "staircase:p0,p1,p2,p3" << QVector<double>{0, 10, 10, 2}
                                               << 1220.703125 << Runs{{13, 0}, {12, 10}, {12, 20}};
        // A period of 0 leaves the hold level as a one-sample period; so does a staircase with p3
        // = 0.
        QTest::newRow("no period holds") << "step:p0,p1,p2,p3" << QVector<double>{-70, 20, 10, 0} << 1000.0
                                         << Runs{{1, -70}};
        QTest::newRow("no steps hold") << "staircase:p0,p1,p2,p3" << QVector<double>{5, 20, 10, 0} << 1000.0
                                       << Runs{{1, 5}};
    }
    // The player starts at sample 1234, and seek counts from there: seeking start + i plays sample
    // i of the shape.
    void shapesOverOnePeriod()
    {
        QFETCH(QString, shape);
        QFETCH(QVector<double>, parameters);
        QFETCH(double, rate);
        QFETCH(Runs, period);

        ProtocolShape s;
        QString why;
        // parse is given the number of parameters the text may name as pN, here all of those
        // supplied.
        QVERIFY2(ProtocolShape::parse(shape, parameters.size(), &s, &why), qPrintable(why));
        ProtocolPlayer player;
        player.setRate(rate);
        const qint64 start = 1234;
        player.play(s.waveform(std::vector<double>(parameters.cbegin(), parameters.cend())), start);
        const QList<double> one = expand(period);
        QCOMPARE(player.periodSamples(), qint64(one.size()));
        // Two periods: the second repeats the first.
        QList<double> got;
        for (qint64 i = 0; i < 2 * one.size(); ++i) {
            player.seek(start + i);
            got << player.voltage();
        }
        QCOMPARE(got, one + one);
    }

    // Within a straight part the next sample follows the slope; where the
    // command bends inside a sample, its parts cover exactly that sample.
    void straightPartsAndBends()
    {
        ProtocolShape s;
        QString why;
        QVERIFY(ProtocolShape::parse("sealtest:0,10,0.25,1", 0, &s, &why));
        ProtocolPlayer player;
        player.setRate(10000);      // edges at 0.5 ms (sample 5), 0.75 ms (7.5) and 1 ms (10)
        // The text names no pN, only constants, so the waveform gets no parameters.
        player.play(s.waveform({}), 0);
        player.seek(3);
        QVERIFY(player.straight());
        QCOMPARE(player.slope(), 0.0);
        player.seek(4);             // the edge at 5 ends this sample exactly
        QVERIFY(player.straight());
        QCOMPARE(player.voltage(), 0.0);
        // Sample 7 covers 0.7 to 0.8 ms and the edge at 0.75 ms cuts it, giving +10 mV for 0.05
        // ms, then -10 mV for 0.05 ms.
        player.seek(7);
        QVERIFY(!player.straight());
        const std::vector<ProtocolPlayer::Span> parts = player.spans();
        QCOMPARE(int(parts.size()), 2);
        QCOMPARE(parts[0].mv, 10.0);
        QCOMPARE(parts[1].mv, -10.0);
        QVERIFY(qAbs(parts[0].seconds - 0.5e-4) < 1e-12 && qAbs(parts[1].seconds - 0.5e-4) < 1e-12);

        QVERIFY(ProtocolShape::parse("triangle:0,10,8", 0, &s, &why));
        player.setRate(1000);
        player.play(s.waveform({}), 0);
        player.seek(1);
        QVERIFY(player.straight());
        // This is 10 mV in 2 ms, the rise the triangle row above shows sample by sample.
        QCOMPARE(player.slope(), 5000.0);   // mV per second
    }

    void refusedShapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        QTest::newRow("unknown") << "square:p0" << "no shape square (hold, step, sealtest, triangle, ramp, cv, staircase, custom)";
        QTest::newRow("too few") << "step:p0,p1" << "step takes 4 arguments";
        QTest::newRow("beyond the parameters") << "hold:p2" << "p2 is not a protocol parameter";
        QTest::newRow("not a number") << "hold:x" << "x is neither a number nor p<n>";
        QTest::newRow("custom takes none") << "custom:p0" << "custom takes 0 arguments";
    }
    void refusedShapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, why);
        ProtocolShape s;
        QString got;
        // With two parameters, p0 and p1 exist and p2 does not.
        QVERIFY(!ProtocolShape::parse(text, 2, &s, &got));
        QCOMPARE(got, why);
    }
};

// No GUI is needed, so a core application is enough.
QTEST_GUILESS_MAIN(TestProtocolPlayer)
#include "tst_protocolplayer.moc"
