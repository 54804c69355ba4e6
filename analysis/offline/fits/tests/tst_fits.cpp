/*
 * Data-driven Qt tests of the fitting code. They check the outcomes and texts of the linear,
 * exponential and Gaussian fits, the rules for local maxima, and the automatic Gaussian start
 * values traced from small point sets. They also check how fit() judges an injected algorithm's
 * end parameters, the Gaussian model callback, the refusal of unusable input, and the reading of
 * comma decimals.
 */
#include "analysis/offline/fits/AlglibNonLinearAlgorithm.h"
#include "analysis/offline/fits/CurveFits.h"
#include "analysis/offline/fits/ExponentialRegression.h"
#include "analysis/offline/fits/FunctionGaussian.h"
#include "analysis/offline/fits/LinearFitting.h"

#include <interpolation.h>

#include <QtTest>

#include <cmath>

using pnq::FitPoints;

// Declared as metatypes so that QTest columns and QFETCH can carry these types.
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
    // The same scaled peak as FunctionGaussian::gaussfunc, so the expected values follow the
    // model's own form.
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
        // Every fitted point lies on y = 2x, so both rows print m 2 and q 0.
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
        // This holds only if m is a float value widened to double, as the single-precision sums
        // give.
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
        // The first y is e^0 = 1, so the points are (shift, 1), (shift + 1, e) and (shift + 2,
        // e²). This is B = 1 with A = e^(−shift), which is tiny for shift 40.
        const FitPoints points{{shift, std::exp(-shift + shift)}, {shift + 1, M_E}, {shift + 2, M_E * M_E}};
        // Checks the regression itself on the unshifted points, where A = 1 and B = 1 exactly.
        pnq::ExponentialRegression regression(FitPoints{{0, 1}, {1, M_E}, {2, M_E * M_E}});
        QVERIFY(std::fabs(regression.calculate()->A - 1.0) < 1e-6);
        QVERIFY(std::fabs(regression.calculate()->B - 1.0) < 1e-6);

        const pnq::FitOutcome outcome = pnq::exponentialFit(points);
        QVERIFY(outcome.ok);
        QVERIFY(outcome.text.startsWith(QStringLiteral("Fitted Params:\n\nA: ")));
        // The curve is sampled 200 times, from the first point's x to the last's.
        QCOMPARE(outcome.curve.size(), 200);
        QCOMPARE(outcome.curve.front().x(), shift);
        QCOMPARE(outcome.curve.back().x(), shift + 2);
        // The last sample must match e² to within 1e-5 even when A is as small as e^−40.
        QVERIFY(std::fabs(outcome.curve.back().y() / (M_E * M_E) - 1.0) < 1e-5);
    }

    void localMaxima_data()
    {
        QTest::addColumn<std::vector<double>>("ys");
        QTest::addColumn<std::vector<int>>("maxima");
        // 5 beside 5: neither is strictly higher than the other, so neither counts.
        QTest::newRow("tie next door") << std::vector<double>{0, 1, 5, 5, 1, 0} << std::vector<int>{};
        QTest::newRow("tie two places away") << std::vector<double>{0, 5, 1, 5, 0, 0} << std::vector<int>{};
        // At j = 1, position −1 clamps to 0, whose height 0 is below 5. Position 3 is also 0, so x
        // = 1 qualifies.
        QTest::newRow("near the start, clamped") << std::vector<double>{0, 5, 1, 0, 0} << std::vector<int>{1};
        // Each end is compared with itself through clamping and fails the strict test, whatever
        // its height.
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
        // The peak count passed to the constructor plays no part in localMaximum.
        const FitPoints found = pnq::FunctionGaussian(heights(ys), 1).localMaximum();
        QCOMPARE(found.size(), maxima.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            QCOMPARE(found[i].first, double(maxima[i]));
    }

    // Each peak starts from the counts around it: mu and sigma their weighted
    // mean and spread, A their area (the model's peak encloses A x
    // sqrt(2 pi) / Scale).
    void automaticStart()
    {
        // The factor startOf applies from area to A. A single point of height 30 and span 1
        // encloses an area of 30.
        const double area = pnq::FunctionGaussian::Scale / std::sqrt(2 * M_PI);
        // The maxima are at x = 4 (height 30) and x = 1 (height 10). One peak is asked for, so the
        // one at 4 is chosen. Its neighbours are below 5% of 30, so it stands alone with mu = 4
        // and sigma equal to half its span of 1.
        const FitPoints points = heights({0, 10, 0, 0, 30, 0, 0});
        pnq::FunctionGaussian one(points, 1);
        std::vector<double> start = one.getCalculatedInitialParams();
        QCOMPARE(start.size(), std::size_t(4));
        QCOMPARE(start[0], 30.0 * area);
        QCOMPARE(start[1], 4.0);
        QCOMPARE(start[2], 0.5); // one point holds no spread: half its span
        QCOMPARE(start[3], 1.1754943508222875e-38);
        // Zero peaks gives a start that holds only C.
        QCOMPARE(pnq::FunctionGaussian(points, 0).getCalculatedInitialParams(),
                 std::vector<double>{1.1754943508222875e-38});
        // Fewer maxima than peaks: those found.
        QCOMPARE(pnq::FunctionGaussian(points, 3).getCalculatedInitialParams().size(), std::size_t(7));

        // Three bins of 2 holding a narrow peak, in a wide empty histogram.
        FitPoints narrow;
        for (int k = -50; k <= 60; ++k)
            narrow.push_back({2.0 * k, k == 50 ? 1812 : k == 51 ? 16089 : k == 52 ? 7817 : 0});
        start = pnq::FunctionGaussian(narrow, 1).getCalculatedInitialParams();
        const double n = 1812 + 16089 + 7817;
        const double mu = (1812 * 100 + 16089 * 102 + 7817 * 104) / n;
        const double sigma = std::sqrt((1812 * std::pow(100 - mu, 2) + 16089 * std::pow(102 - mu, 2) +
                                        7817 * std::pow(104 - mu, 2)) / n);
        // Each bin's weight is its count times 2, so the area is 2n.
        QVERIFY(std::fabs(start[0] / (2 * n * area) - 1) < 1e-12);
        QVERIFY(std::fabs(start[1] - mu) < 1e-12);
        QVERIFY(std::fabs(start[2] - sigma) < 1e-12);
    }

    // Maxima of noise on a wide top are no second peak: the peak that rises
    // most above its surroundings is, even when it is lower.
    void noisyTopIsOnePeak()
    {
        // The maxima are at 4 (100), 7 (99) and 15 (60). The one at 7 rises only 99 − 91 = 8 above
        // its higher side, while the one at 15 rises 60, so 4 and 15 are chosen.
        const FitPoints points = heights({0, 10, 50, 90, 100, 92, 91, 99, 93, 60, 20, 0, 0, 10, 40, 60, 40, 10, 0, 0});
        pnq::FunctionGaussian model(points, 2);
        QCOMPARE(model.localMaximum().size(), std::size_t(3));
        QCOMPARE(model.localMaximum()[1].first, 7.0); // the noise, second highest
        const std::vector<double> start = model.getCalculatedInitialParams();
        QCOMPARE(start.size(), std::size_t(7));
        // Highest first: the wide peak over 1 .. 10, then the one at 15.
        QVERIFY2(start[1] > 4 && start[1] < 7, qPrintable(QString::number(start[1])));
        // Around 15 the heights 10, 40, 60, 40, 10 are symmetric, and the valley at 11 bounds them
        // on the left, so the mean is exactly 15.
        QVERIFY2(std::fabs(start[4] - 15) < 1e-12, qPrintable(QString::number(start[4])));
        QVERIFY(start[0] > start[3]);
    }

    void fitJudged_data()
    {
        QTest::addColumn<std::vector<double>>("end");
        QTest::addColumn<QString>("error");
        // These are the parameters the points were generated from, so the residual is about 0.
        QTest::newRow("better than the start") << std::vector<double>{1000, 0, 1, 0} << QString();
        // An end equal to the start is not worse, because the comparison is strict, so it is
        // accepted.
        QTest::newRow("just the start") << std::vector<double>{900, 0.5, 1.2, 0} << QString();
        QTest::newRow("worse than the start")
            << std::vector<double>{900, 3, 1.2, 0} << QStringLiteral("the fit ended worse than its start");
        // A sigma of 0 divides by zero in the model, so the residual is not finite.
        QTest::newRow("sigma 0: no finite curve")
            << std::vector<double>{1000, 0, 0, 0} << QStringLiteral("the fitted curve is not finite");
        QTest::newRow("an infinite constant")
            << std::vector<double>{1000, 0, 1, HUGE_VAL} << QStringLiteral("the fitted curve is not finite");
    }

    // A fit that ends worse than it started, or with a curve that is not
    // finite, gives no parameters.
    void fitJudged()
    {
        QFETCH(std::vector<double>, end);
        QFETCH(QString, error);
        struct Fixed : pnq::Algorithm<pnq::AlglibModel>
        {
            std::vector<double> end;
            // Ignores the points and the start and returns the prepared end, so only fit()'s
            // judging is tested.
            std::vector<double> fit(const FitPoints &, const std::vector<double> &, pnq::AlglibModel) override
            {
                return end;
            }
        } algorithm;
        algorithm.end = end;
        FitPoints points;
        for (int k = -20; k <= 20; ++k)
            points.push_back({0.25 * k, gaussian(0.25 * k, 1000, 0, 1)});
        // A typed start is given, so getCalculatedInitialParams is never called and every row is
        // judged against the same start.
        pnq::FunctionGaussian model(points, {900, 0.5, 1.2, 0}, 1);
        QString thrown;
        try {
            QCOMPARE(model.fit(algorithm), end);
        } catch (const pnq::FitError &e) {
            thrown = QString::fromLatin1(e.what());
        }
        QCOMPARE(thrown, error);
        // Confirms what the rows rely on: the true parameters fit far better than the start.
        QVERIFY(model.residual({1000, 0, 1, 0}) < 1e-20);
        QVERIFY(model.residual({900, 0.5, 1.2, 0}) > 1000);
    }

    void model()
    {
        // Two triples, (3, 1, 2) and (5, 0, 1), then C = 0.5. At x = 1 the first peak sits at its
        // centre and gives 3 / (2 · Scale).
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
        // A typed start near the true peaks at −4 and 6, with C 0.
        QTest::newRow("manual") << 2 << std::vector<double>{900, -4, 1, 500, 7, 1, 0} << QString();
        // The generated sum has two maxima, so asking for three makes the fit add a note and fit
        // two.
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
            // A constant of 3 under two peaks, which the fit must print back as C: 3.
            points.push_back({x, 3.0 + gaussian(x, 1000, -4, 1.5) + gaussian(x, 600, 6, 2)});
        }
        const pnq::FitOutcome outcome = pnq::gaussianFit(points, peaks, manual);
        QVERIFY2(outcome.ok, qPrintable(outcome.text));
        QVERIFY(outcome.text.startsWith(note + QStringLiteral("Fitted Params:\n\nA1: ")));
        QVERIFY(outcome.text.endsWith(QStringLiteral("\nC: 3\n")));
        QCOMPARE(outcome.curve.size(), int(points.size()));
        for (int i = 0; i < outcome.curve.size(); ++i) {
            QCOMPARE(outcome.curve[i].x(), points[std::size_t(i)].first);
            // The curve is sampled at the points' own x values and must follow them closely.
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
        // Every kind must refuse no points, a single point and a NaN y.
        for (int kind : {0, 1, 2}) {
            const QByteArray k = QByteArray::number(kind);
            QTest::newRow("no points " + k) << kind << FitPoints{} << std::vector<double>();
            QTest::newRow("one point " + k) << kind << FitPoints{{1, 2}} << std::vector<double>();
            QTest::newRow("NaN y " + k) << kind << FitPoints{{0, 1}, {1, nan}, {2, 3}} << std::vector<double>();
        }
        QTest::newRow("infinite y, linear") << 2 << FitPoints{{0, 1}, {1, HUGE_VAL}, {2, 3}} << std::vector<double>();
        // Both points share one x, which leaves the slope not finite.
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
        // A refusal is a single line of text ending in a newline, with no curve.
        QCOMPARE(outcome.text.count(QLatin1Char('\n')), 1);
        QVERIFY(outcome.text.endsWith(QLatin1Char('\n')));
        QVERIFY(outcome.text.size() > 10);
    }

    void libraryFailure()
    {
        pnq::AlglibNonLinearAlgorithm algorithm;
        // A model that gives NaN everywhere. The algorithm must turn this into a FitError,
        // including when there are no points.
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
        // A second comma makes the text unreadable, so ok must turn false.
        pnq::readCommaDecimal(QStringLiteral("1,2,3"), &ok);
        QVERIFY(!ok);
    }
};

QTEST_APPLESS_MAIN(TestFits)
#include "tst_fits.moc"
