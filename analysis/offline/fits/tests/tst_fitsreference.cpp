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
        QFile file(QStringLiteral(REFERENCE_DIR "/") + name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        std::vector<double> values;
        for (const QByteArray &field : file.readAll().simplified().split(' ')) {
            bool ok = false;
            values.push_back(field.toDouble(&ok));
            if (!ok)
                return {};
        }
        return values;
    }

    static pnq::FitPoints points(const QString &name)
    {
        const std::vector<double> values = numbers(name);
        pnq::FitPoints result;
        for (std::size_t i = 0; i + 1 < values.size(); i += 2)
            result.push_back({values[i], values[i + 1]});
        return result;
    }

private slots:
    void gaussianAgainstCurveFit()
    {
        const pnq::FitPoints data = points(QStringLiteral("fits_gauss_points.txt"));
        const std::vector<double> expected = numbers(QStringLiteral("fits_gauss_scipy.txt"));
        QCOMPARE(data.size(), std::size_t(121));
        QCOMPARE(expected.size(), std::size_t(7));

        pnq::FunctionGaussian model(data, 2);
        std::vector<pnq::FunctionGaussian::Peak> peaks = model.getResult().peaks;
        QCOMPARE(peaks.size(), std::size_t(2));
        for (auto &p : peaks) {
            if (p.sigma < 0) {
                p.sigma = -p.sigma;
                p.A = -p.A;
            }
        }
        std::sort(peaks.begin(), peaks.end(), [](const auto &a, const auto &b) { return a.mu < b.mu; });
        for (std::size_t i = 0; i < 2; ++i) {
            const double *e = &expected[3 * i];
            QVERIFY2(relative(peaks[i].A, e[0]) < 1e-5, qPrintable(QString::number(peaks[i].A, 'g', 17)));
            QVERIFY2(relative(peaks[i].mu, e[1]) < 1e-5, qPrintable(QString::number(peaks[i].mu, 'g', 17)));
            QVERIFY2(relative(peaks[i].sigma, e[2]) < 1e-5, qPrintable(QString::number(peaks[i].sigma, 'g', 17)));
        }
        const double c = model.getResult().C;
        QVERIFY2(std::fabs(c - expected[6]) < 1e-3, qPrintable(QString::number(c, 'g', 17)));

        // The command reports the same fit.
        const pnq::FitOutcome outcome = pnq::gaussianFit(data, 2);
        QVERIFY(outcome.ok);
        QVERIFY(outcome.text.contains(QStringLiteral("C: %1\n").arg(QString::number(c, 'g', 6))));
    }

    void lineAgainstPolyfit()
    {
        const pnq::FitPoints data = points(QStringLiteral("fits_line_points.txt"));
        const std::vector<double> expected = numbers(QStringLiteral("fits_line_numpy.txt"));
        QCOMPARE(expected.size(), std::size_t(2));
        pnq::FitPoints positive;
        std::copy_if(data.begin(), data.end(), std::back_inserter(positive), [](const auto &p) { return p.second > 0; });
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
        pnq::ExponentialRegression regression(data);
        const pnq::ExponentialRegressionResult *r = regression.calculate();
        QVERIFY2(relative(r->A, expected[0]) < 1e-5, qPrintable(QString::number(r->A, 'g', 17)));
        QVERIFY2(relative(r->B, expected[1]) < 1e-5, qPrintable(QString::number(r->B, 'g', 17)));
    }
};

QTEST_APPLESS_MAIN(TestFitsReference)
#include "tst_fitsreference.moc"
