#include "analysis/offline/fits/AlglibNonLinearAlgorithm.h"
#include "analysis/offline/fits/CurveFits.h"
#include "analysis/offline/fits/ExponentialRegression.h"
#include "analysis/offline/fits/FunctionGaussian.h"
#include "analysis/offline/fits/LinearFitting.h"

#include <interpolation.h>

#include <QtTest>

#include <cmath>

using pnq::FitPoints;

Q_DECLARE_METATYPE(FitPoints)
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Points at x = 0, 1, 2, ... with the given heights.
FitPoints heights(const std::vector<double> &ys)
{
    FitPoints points;
    for (std::size_t i = 0; i < ys.size(); ++i)
        points.push_back({double(i), ys[i]});
    return points;
}

double gaussian(double x, double a, double mu, double sigma)
{
    const double z = (x - mu) / sigma;
    return a / (sigma * pnq::FunctionGaussian::Scale) * std::exp(-0.5 * z * z);
}

} // namespace

class TestFits : public QObject
{
    Q_OBJECT

private slots:
    void linear_data()
    {
        QTest::addColumn<FitPoints>("points");
        QTest::addColumn<QVector<QPointF>>("curve");
        QTest::newRow("line") << FitPoints{{1, 2}, {2, 4}, {3, 6}} << QVector<QPointF>{{1, 2}, {2, 4}, {3, 6}};
        // y <= 0 stays out of the fit, yet the curve spans all the points.
        QTest::newRow("with y <= 0") << FitPoints{{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, -1}}
                                     << QVector<QPointF>{{0, 0}, {2, 4}, {4, 8}};
    }

    void linear()
    {
        QFETCH(FitPoints, points);
        QFETCH(QVector<QPointF>, curve);
        const pnq::FitOutcome outcome = pnq::linearFit(points);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.text, QStringLiteral("Fitted Params:\n\nm: 2\nq: 0\n"));
        QCOMPARE(outcome.curve, curve);
    }

    void linearSumsInSinglePrecision()
    {
        FitPoints points;
        for (int i = 0; i < 50; ++i)
            points.push_back({0.37 * i, 1.3 * i + 0.01 * std::sin(i) + 4.0});
        pnq::LinearFitting fitting(points);
        const double m = fitting.linearRegression()->m;
        QCOMPARE(double(float(m)), m);
        QVERIFY(std::fabs(m - 1.3 / 0.37) < 1e-3);
        QCOMPARE(fitting.fx(2.0), m * 2.0 + fitting.linearRegression()->q);
    }

    void exponential_data()
    {
        QTest::addColumn<double>("shift");
        QTest::newRow("from 0") << 0.0;
        // Far from 0 the curve still follows the points.
        QTest::newRow("from 40") << 40.0;
    }

    void exponential()
    {
        QFETCH(double, shift);
        const FitPoints points{{shift, std::exp(-shift + shift)}, {shift + 1, M_E}, {shift + 2, M_E * M_E}};
        pnq::ExponentialRegression regression(FitPoints{{0, 1}, {1, M_E}, {2, M_E * M_E}});
        QVERIFY(std::fabs(regression.calculate()->A - 1.0) < 1e-6);
        QVERIFY(std::fabs(regression.calculate()->B - 1.0) < 1e-6);

        const pnq::FitOutcome outcome = pnq::exponentialFit(points);
        QVERIFY(outcome.ok);
        QVERIFY(outcome.text.startsWith(QStringLiteral("Fitted Params:\n\nA: ")));
        QCOMPARE(outcome.curve.size(), 200);
        QCOMPARE(outcome.curve.front().x(), shift);
        QCOMPARE(outcome.curve.back().x(), shift + 2);
        QVERIFY(std::fabs(outcome.curve.back().y() / (M_E * M_E) - 1.0) < 1e-5);
    }

    void localMaxima_data()
    {
        QTest::addColumn<std::vector<double>>("ys");
        QTest::addColumn<std::vector<int>>("maxima");
        QTest::newRow("tie next door") << std::vector<double>{0, 1, 5, 5, 1, 0} << std::vector<int>{};
        QTest::newRow("tie two places away") << std::vector<double>{0, 5, 1, 5, 0, 0} << std::vector<int>{};
        QTest::newRow("near the start, clamped") << std::vector<double>{0, 5, 1, 0, 0} << std::vector<int>{1};
        QTest::newRow("ends are never maxima") << std::vector<double>{9, 1, 0, 1, 9} << std::vector<int>{};
        QTest::newRow("highest first") << std::vector<double>{0, 10, 0, 0, 30, 0, 0} << std::vector<int>{4, 1};
        QTest::newRow("equal heights, earlier first") << std::vector<double>{0, 7, 0, 0, 7, 0}
                                                      << std::vector<int>{1, 4};
        QTest::newRow("one point") << std::vector<double>{3} << std::vector<int>{};
        QTest::newRow("none") << std::vector<double>{} << std::vector<int>{};
    }

    void localMaxima()
    {
        QFETCH(std::vector<double>, ys);
        QFETCH(std::vector<int>, maxima);
        const FitPoints found = pnq::FunctionGaussian(heights(ys), 1).localMaximum();
        QCOMPARE(found.size(), maxima.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            QCOMPARE(found[i].first, double(maxima[i]));
    }

    void automaticStart()
    {
        const FitPoints points = heights({0, 10, 0, 0, 30, 0, 0});
        pnq::FunctionGaussian one(points, 1);
        const std::vector<double> start = one.getCalculatedInitialParams();
        QCOMPARE(start.size(), std::size_t(4));
        QCOMPARE(start[0], 30.0);
        QCOMPARE(start[1], 4.0);
        QCOMPARE(start[2], 2.0 / 5.0); // x = 0..6: population deviation 2
        QCOMPARE(start[3], 1.1754943508222875e-38);
        QCOMPARE(pnq::FunctionGaussian(points, 0).getCalculatedInitialParams(),
                 std::vector<double>{1.1754943508222875e-38});
        // Fewer maxima than peaks: those found.
        QCOMPARE(pnq::FunctionGaussian(points, 3).getCalculatedInitialParams().size(), std::size_t(7));
    }

    void model()
    {
        alglib::real_1d_array c("[3, 1, 2, 5, 0, 1, 0.5]");
        alglib::real_1d_array x("[1]");
        double f = 0.0;
        pnq::FunctionGaussian::gaussfunc(c, x, f, nullptr);
        QCOMPARE(f, 0.5 + 3.0 / (2.0 * 2.5059928172283334) + gaussian(1, 5, 0, 1));
    }

    void recoversPeaks_data()
    {
        QTest::addColumn<int>("peaks");
        QTest::addColumn<std::vector<double>>("manual");
        QTest::addColumn<QString>("note");
        QTest::newRow("automatic") << 2 << std::vector<double>() << QString();
        QTest::newRow("manual") << 2 << std::vector<double>{900, -4, 1, 500, 7, 1, 0} << QString();
        QTest::newRow("more peaks than maxima") << 3 << std::vector<double>()
                                                << QStringLiteral("Only 2 of 3 peaks found: fitting those\n");
    }

    // Generate, fit, compare with the truth.
    void recoversPeaks()
    {
        QFETCH(int, peaks);
        QFETCH(std::vector<double>, manual);
        QFETCH(QString, note);
        FitPoints points;
        for (int k = -80; k <= 80; ++k) {
            const double x = 0.125 * k;
            points.push_back({x, 3.0 + gaussian(x, 1000, -4, 1.5) + gaussian(x, 600, 6, 2)});
        }
        const pnq::FitOutcome outcome = pnq::gaussianFit(points, peaks, manual);
        QVERIFY2(outcome.ok, qPrintable(outcome.text));
        QVERIFY(outcome.text.startsWith(note + QStringLiteral("Fitted Params:\n\nA1: ")));
        QVERIFY(outcome.text.endsWith(QStringLiteral("\nC: 3\n")));
        QCOMPARE(outcome.curve.size(), int(points.size()));
        for (int i = 0; i < outcome.curve.size(); ++i) {
            QCOMPARE(outcome.curve[i].x(), points[std::size_t(i)].first);
            QVERIFY(std::fabs(outcome.curve[i].y() - points[std::size_t(i)].second) < 1e-4);
        }
    }

    void refused_data()
    {
        QTest::addColumn<int>("kind"); // 0 Gaussian, 1 exponential, 2 linear
        QTest::addColumn<FitPoints>("points");
        QTest::addColumn<std::vector<double>>("manual");
        const double nan = std::nan("");
        const FitPoints three{{0, 1}, {1, 5}, {2, 1}};
        for (int kind : {0, 1, 2}) {
            const QByteArray k = QByteArray::number(kind);
            QTest::newRow("no points " + k) << kind << FitPoints{} << std::vector<double>();
            QTest::newRow("one point " + k) << kind << FitPoints{{1, 2}} << std::vector<double>();
            QTest::newRow("NaN y " + k) << kind << FitPoints{{0, 1}, {1, nan}, {2, 3}} << std::vector<double>();
        }
        QTest::newRow("infinite y, linear") << 2 << FitPoints{{0, 1}, {1, HUGE_VAL}, {2, 3}} << std::vector<double>();
        QTest::newRow("one x, linear") << 2 << FitPoints{{1, 1}, {1, 2}} << std::vector<double>();
        QTest::newRow("only y <= 0, exponential") << 1 << FitPoints{{0, 0}, {1, -1}} << std::vector<double>();
        QTest::newRow("manual sigma 0") << 0 << three << std::vector<double>{5, 1, 0, 0};
        QTest::newRow("manual, too few values") << 0 << three << std::vector<double>{5, 1};
        QTest::newRow("manual NaN") << 0 << three << std::vector<double>{5, nan, 1, 0};
    }

    void refused()
    {
        QFETCH(int, kind);
        QFETCH(FitPoints, points);
        QFETCH(std::vector<double>, manual);
        const pnq::FitOutcome outcome = kind == 0   ? pnq::gaussianFit(points, 1, manual)
                                        : kind == 1 ? pnq::exponentialFit(points)
                                                    : pnq::linearFit(points);
        QVERIFY(!outcome.ok);
        QVERIFY(outcome.curve.isEmpty());
        QCOMPARE(outcome.text.count(QLatin1Char('\n')), 1);
        QVERIFY(outcome.text.endsWith(QLatin1Char('\n')));
        QVERIFY(outcome.text.size() > 10);
    }

    void libraryFailure()
    {
        pnq::AlglibNonLinearAlgorithm algorithm;
        const auto nanModel = [](const alglib::real_1d_array &, const alglib::real_1d_array &, double &f, void *) {
            f = std::nan("");
        };
        QVERIFY_EXCEPTION_THROWN(algorithm.fit({{0, 1}, {1, 2}}, {1.0}, nanModel), pnq::FitError);
        QVERIFY_EXCEPTION_THROWN(algorithm.fit({}, {1.0}, nanModel), pnq::FitError);
    }

    void commaDecimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("12,5000") << "12,5000" << 12.5;
        QTest::newRow("0") << "0" << 0.0;
        QTest::newRow("-3,2500") << "-3,2500" << -3.25;
        QTest::newRow("+7,0001") << "+7,0001" << 7.0001;
    }

    void commaDecimals()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        bool ok = false;
        QCOMPARE(pnq::readCommaDecimal(text, &ok), value);
        QVERIFY(ok);
        pnq::readCommaDecimal(QStringLiteral("1,2,3"), &ok);
        QVERIFY(!ok);
    }
};

QTEST_APPLESS_MAIN(TestFits)
#include "tst_fits.moc"
