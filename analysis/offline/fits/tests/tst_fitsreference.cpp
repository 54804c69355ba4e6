/*
 * Compares the offline fits with reference numbers read from whitespace-separated text files under
 * REFERENCE_DIR. numbers() reads one file into doubles, points() pairs those doubles into (x, y)
 * points, and byMu() puts fitted Gaussian peaks into the reference's order and sign before they
 * are compared. Each slot loads its points and expected values, runs one fit, and checks every
 * parameter with relative(). A failure prints the fitted value. The Gaussian and linear slots also
 * check that the command functions gaussianFit and linearFit report the same numbers to six
 * significant digits.
 */
#include "analysis/offline/fits/CurveFits.h"
#include "analysis/offline/fits/ExponentialRegression.h"
#include "analysis/offline/fits/FunctionGaussian.h"
#include "analysis/offline/fits/LinearFitting.h"

#include "common/testsupport/References.h"

#include <QFile>
#include <QtTest>

#include <algorithm>
#include <cmath>

// The fits beside scipy's curve_fit and numpy's polyfit on the points that
// scripts/make_references.py writes.
class TestFitsReference : public QObject
{
    Q_OBJECT

    static std::vector<double> numbers(const QString &name)
    {
        // REFERENCE_DIR must be a string literal, since it is joined to "/" by literal
        // concatenation at compile time.
        QFile file(QStringLiteral(REFERENCE_DIR "/") + name);
        // An unreadable file gives an empty vector, so the callers' size checks fail with a
        // message instead of indexing past the end.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        std::vector<double> values;
        // simplified() turns every run of whitespace, newlines included, into one space and trims
        // the ends, so "1 2\n3\n" splits into three fields. An empty file leaves one empty field,
        // which fails to parse.
        for (const QByteArray &field : file.readAll().simplified().split(' ')) {
            bool ok = false;
            values.push_back(field.toDouble(&ok));
            // A single field that is not a number discards the whole file, so no partial list
            // reaches a test.
            if (!ok)
                return {};
        }
        return values;
    }

    static pnq::FitPoints points(const QString &name)
    {
        const std::vector<double> values = numbers(name);
        pnq::FitPoints result;
        // Values are taken two at a time as x then y, and an odd last value is dropped: five
        // numbers give two points. Writing the bound as i + 1 < size also avoids unsigned
        // underflow on an empty vector.
        for (std::size_t i = 0; i + 1 < values.size(); i += 2)
            result.push_back({values[i], values[i + 1]});
        return result;
    }

    // The peaks as curve_fit's are written: sigma > 0 (A's sign following
    // it), sorted by mu.
    static std::vector<pnq::FunctionGaussian::Peak> byMu(std::vector<pnq::FunctionGaussian::Peak> peaks)
    {
        for (auto &p : peaks) {
            if (p.sigma < 0) {
                p.sigma = -p.sigma;
                p.A = -p.A;
            }
        }
        // Sorting by mu pairs peak i with the reference's i-th triple, whatever order the fit
        // returns them in.
        std::sort(peaks.begin(), peaks.end(), [](const auto &a, const auto &b) { return a.mu < b.mu; });
        return peaks;
    }

private slots:
    void gaussianAgainstCurveFit()
    {
        const pnq::FitPoints data = points(QStringLiteral("fits_gauss_points.txt"));
        const std::vector<double> expected = numbers(QStringLiteral("fits_gauss_scipy.txt"));
        // The reference holds 121 points and seven numbers: A, mu and sigma for each of the two
        // peaks, then C.
        QCOMPARE(data.size(), std::size_t(121));
        QCOMPARE(expected.size(), std::size_t(7));

        pnq::FunctionGaussian model(data, 2);
        std::vector<pnq::FunctionGaussian::Peak> peaks = model.getResult().peaks;
        QCOMPARE(peaks.size(), std::size_t(2));
        peaks = byMu(peaks);
        for (std::size_t i = 0; i < 2; ++i) {
            // e points at the i-th triple, so for i = 1 it starts at expected[3], with e[0] = A,
            // e[1] = mu and e[2] = sigma.
            const double *e = &expected[3 * i];
            QVERIFY2(relative(peaks[i].A, e[0]) < 1e-5, qPrintable(QString::number(peaks[i].A, 'g', 17)));
            QVERIFY2(relative(peaks[i].mu, e[1]) < 1e-5, qPrintable(QString::number(peaks[i].mu, 'g', 17)));
            QVERIFY2(relative(peaks[i].sigma, e[2]) < 1e-5, qPrintable(QString::number(peaks[i].sigma, 'g', 17)));
        }
        const double c = model.getResult().C;
        // Unlike the peak parameters, C is checked by absolute difference.
        QVERIFY2(std::fabs(c - expected[6]) < 1e-3, qPrintable(QString::number(c, 'g', 17)));

        // The command reports the same fit.
        const pnq::FitOutcome outcome = pnq::gaussianFit(data, 2);
        QVERIFY(outcome.ok);
        // The command's text must contain C to six significant digits, e.g. 0.00123456789 as "C:
        // 0.00123457".
        QVERIFY(outcome.text.contains(QStringLiteral("C: %1\n").arg(QString::number(c, 'g', 6))));
    }

    // Histograms' points fitted from the automatic start land where curve_fit
    // lands from the true peaks: whole counts of two peaks, the same with
    // noise (whose tops hold many small maxima), and one narrow peak over
    // three bins of a wide, mostly empty histogram.
    void gaussianHistograms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("peaks");
        QTest::newRow("two peaks") << "clean" << 2;
        QTest::newRow("two peaks with noise") << "noisy" << 2;
        QTest::newRow("one peak over three bins") << "narrow" << 1;
    }
    void gaussianHistograms()
    {
        QFETCH(QString, name);
        QFETCH(int, peaks);
        const pnq::FitPoints data = points(QStringLiteral("fits_%1_points.txt").arg(name));
        const std::vector<double> expected = numbers(QStringLiteral("fits_%1_scipy.txt").arg(name));
        QVERIFY(data.size() > 200);
        // Three numbers per peak plus two more; the last is the reference's residual sum of
        // squares used at the end. Two peaks need 8 numbers, one peak 5.
        QCOMPARE(expected.size(), std::size_t(3 * peaks + 2));

        pnq::FunctionGaussian model(data, peaks);
        std::vector<pnq::FunctionGaussian::Peak> found;
        double rss = 0.0;
        // getResult() and fx() may throw FitError. Catching it turns the throw into a reported
        // failure of this row instead of an escaped exception.
        try {
            found = model.getResult().peaks;
            for (const auto &p : data)
                rss += (p.second - model.fx(p.first)) * (p.second - model.fx(p.first));
        } catch (const pnq::FitError &e) {
            QFAIL(e.what());
        }
        QCOMPARE(found.size(), std::size_t(peaks));
        found = byMu(found);
        for (std::size_t i = 0; i < found.size(); ++i) {
            const double *e = &expected[3 * i];
            const QString got = QStringLiteral("A %1 mu %2 sigma %3, curve_fit A %4 mu %5 sigma %6")
                                    .arg(found[i].A, 0, 'g', 9).arg(found[i].mu, 0, 'g', 9).arg(found[i].sigma, 0, 'g', 9)
                                    .arg(e[0], 0, 'g', 9).arg(e[1], 0, 'g', 9).arg(e[2], 0, 'g', 9);
            // These histogram fits start automatically rather than from the true peaks, so the
            // tolerance here is 1e-3.
            QVERIFY2(relative(found[i].A, e[0]) < 1e-3, qPrintable(got));
            QVERIFY2(relative(found[i].mu, e[1]) < 1e-3, qPrintable(got));
            QVERIFY2(relative(found[i].sigma, e[2]) < 1e-3, qPrintable(got));
        }
        // The fit may end at most 0.1 % above the reference's residual, and any lower value
        // passes: a reference of 1000 allows up to 1001.
        QVERIFY2(rss <= expected.back() * 1.001,
                 qPrintable(QStringLiteral("%1 against %2").arg(rss, 0, 'g', 9).arg(expected.back(), 0, 'g', 9)));
    }

    void lineAgainstPolyfit()
    {
        const pnq::FitPoints data = points(QStringLiteral("fits_line_points.txt"));
        const std::vector<double> expected = numbers(QStringLiteral("fits_line_numpy.txt"));
        QCOMPARE(expected.size(), std::size_t(2));
        pnq::FitPoints positive;
        // Only points with y > 0 reach the fitting.
        std::copy_if(data.begin(), data.end(), std::back_inserter(positive), [](const auto &p) { return p.second > 0; });
        // The data must contain points with y <= 0, otherwise the filtering would go untested.
        QVERIFY(positive.size() < data.size()); // some points are left out
        pnq::LinearFitting fitting(positive);
        const pnq::LinearRegressionResult *r = fitting.linearRegression();
        QVERIFY2(relative(r->m, expected[0]) < 1e-5, qPrintable(QString::number(r->m, 'g', 17)));
        QVERIFY2(relative(r->q, expected[1]) < 1e-5, qPrintable(QString::number(r->q, 'g', 17)));
        // The command filters the same points.
        QCOMPARE(pnq::linearFit(data).text,
                 QStringLiteral("Fitted Params:\n\nm: %1\nq: %2\n")
                     .arg(QString::number(r->m, 'g', 6), QString::number(r->q, 'g', 6)));
    }

    void exponentialAgainstPolyfit()
    {
        const pnq::FitPoints data = points(QStringLiteral("fits_exp_points.txt"));
        const std::vector<double> expected = numbers(QStringLiteral("fits_exp_numpy.txt"));
        QCOMPARE(expected.size(), std::size_t(2));
        // All points are passed here, with no filtering.
        pnq::ExponentialRegression regression(data);
        const pnq::ExponentialRegressionResult *r = regression.calculate();
        QVERIFY2(relative(r->A, expected[0]) < 1e-5, qPrintable(QString::number(r->A, 'g', 17)));
        QVERIFY2(relative(r->B, expected[1]) < 1e-5, qPrintable(QString::number(r->B, 'g', 17)));
    }
};

// No QApplication is created, since these slots use no widgets.
QTEST_APPLESS_MAIN(TestFitsReference)
#include "tst_fitsreference.moc"
