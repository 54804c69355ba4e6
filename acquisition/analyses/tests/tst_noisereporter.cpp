// The noise report's computing core: windows that run on across batches,
// mean and RMS per channel and for the voltage; windows of noisy data checked
// against a transcription of the running sums and against numpy.
#include "acquisition/analyses/NoiseReporter.h"

#include "common/testsupport/Wrappers.h"
#include "common/testsupport/References.h"

#include <QFile>
#include <QTextStream>
#include <QtTest>

#include <cmath>

namespace {

// Instants first.. of `channels` currents from f(instant, channel), the
// voltage from f(instant, -1).
template <class F>
void feed(NoiseReporter &reporter, int first, int count, int channels, F f)
{
    Batch batch = batchOf(count, channels, [&](int i, int c) { return f(first + i, c); });
    reporter.analyzeBuffer(&batch.pointers);
}

} // namespace

class TestNoiseReporter : public QObject
{
    Q_OBJECT
private slots:
    void startsZeroed()
    {
        NoiseReporter reporter(4, 100);
        QCOMPARE(reporter.getName(), QString("Noise Report"));
        QCOMPARE(reporter.getResult()->size(), 5);
        for (const NoiseReportItem_t &item : reporter.resultCopy())
            QVERIFY(item.mean == 0 && item.rms == 0);
    }

    // Window results, the voltage last.
    void figures_data()
    {
        QTest::addColumn<QVector<float>>("values");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("rms");
        QTest::newRow("alternating 1, 3") << QVector<float>{1, 3} << 2.0 << 1.0;
        QTest::newRow("constant 5") << QVector<float>{5} << 5.0 << 0.0;
        // Rounding leaves (Q - S mean) / n at -7.1e-15 here: no NaN.
        QTest::newRow("flat 3.3") << QVector<float>{3.3f} << double(3.3f) << 0.0;
        QTest::newRow("0..3") << QVector<float>{0, 1, 2, 3} << 1.5 << std::sqrt(1.25);
    }
    void figures()
    {
        QFETCH(QVector<float>, values);
        QFETCH(double, mean);
        QFETCH(double, rms);
        NoiseReporter reporter(2, 1024);
        const auto value = [&](int i, int c) { return c == 1 ? -values[i % values.size()] : values[i % values.size()]; };
        feed(reporter, 0, 1024, 2, value);
        const QVector<NoiseReportItem_t> r = reporter.resultCopy();
        QCOMPARE(r[0].mean, mean);
        QCOMPARE(r[0].rms, rms); // exactly: a flat signal's RMS is 0, never NaN
        QCOMPARE(r[1].mean, -mean);
        QCOMPARE(r[1].rms, rms);
        QCOMPARE(r[2].mean, mean); // the voltage
        QCOMPARE(r[2].rms, rms);
    }

    // 2 s at 10 kHz: the result changes once per 20 batches of 1000, and a
    // window may close inside a batch, the next one starting right after.
    void windowsRunAcrossBatches()
    {
        NoiseReporter reporter(1, 20000);
        const auto numbered = [](int i, int) { return float(i); };
        for (int b = 0; b < 19; ++b)
            feed(reporter, b * 1000, 1000, 1, numbered);
        QCOMPARE(reporter.resultCopy()[0].mean, 0.0);
        feed(reporter, 19000, 1000, 1, numbered);
        QCOMPARE(reporter.resultCopy()[0].mean, 9999.5);

        reporter.setDataLenForComputation(1500);
        feed(reporter, 0, 1000, 1, numbered);
        feed(reporter, 1000, 1000, 1, numbered); // closes 0..1499
        QCOMPARE(reporter.resultCopy()[0].mean, 749.5);
        feed(reporter, 2000, 1000, 1, numbered); // closes 1500..2999
        QCOMPARE(reporter.resultCopy()[0].mean, 2249.5);
    }

    // A reset drops the window in progress and keeps the last result.
    void resetDropsTheWindow()
    {
        NoiseReporter reporter(1, 1000);
        feed(reporter, 0, 1000, 1, [](int, int) { return 7.0f; });
        feed(reporter, 0, 600, 1, [](int, int) { return 100.0f; });
        reporter.reset();
        QCOMPARE(reporter.resultCopy()[0].mean, 7.0);
        feed(reporter, 0, 1000, 1, [](int, int) { return 3.0f; });
        QCOMPARE(reporter.resultCopy()[0].mean, 3.0);
        QCOMPARE(reporter.getWindowLength(), 1000);
    }

    // Packets narrower than the device's channels are left out.
    void batchWithoutTheChannelsIsSkipped()
    {
        NoiseReporter reporter(2, 10);
        feed(reporter, 0, 10, 1, [](int, int) { return 1.0f; });
        QCOMPARE(reporter.resultCopy()[2].mean, 0.0);
        NoiseReporter voltageOnly(0, 10);
        feed(voltageOnly, 0, 10, 0, [](int, int) { return 4.0f; });
        QCOMPARE(voltageOnly.resultCopy().size(), 1);
        QCOMPARE(voltageOnly.resultCopy()[0].mean, 4.0);
    }

    // Windows of 1024 over noisy 4-channel data fed in batches of 1000.
    void referenceWindows()
    {
        const std::vector<float> data = readFloats(REFERENCE_DIR "/noise_stream.f32");
        QFile expected(REFERENCE_DIR "/noise_windows.txt");
        QVERIFY(!data.empty());
        QVERIFY2(expected.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(expected.fileName()));
        const int instants = int(data.size() / 5);

        // Each batch of 1000 closes at most one window: the result after it.
        NoiseReporter reporter(4, 1024);
        std::vector<QVector<NoiseReportItem_t>> windows;
        const auto value = [&](int i, int c) { return data[std::size_t(i) * 5 + std::size_t(c < 0 ? 4 : c)]; };
        for (int first = 0; first < instants; first += 1000) {
            const int count = std::min(1000, instants - first);
            feed(reporter, first, count, 4, value);
            if ((first + count) / 1024 > first / 1024)
                windows.push_back(reporter.resultCopy());
        }
        QCOMPARE(int(windows.size()), instants / 1024);

        QTextStream in(&expected);
        int lines = 0;
        while (!in.atEnd()) {
            const QStringList w = in.readLine().split(' ');
            const NoiseReportItem_t item = windows.at(std::size_t(w[0].toInt()))[w[1].toInt()];
            const QString where = w.mid(0, 2).join(' ');
            QVERIFY2(relative(item.mean, w[2].toDouble()) < 1e-12, qPrintable(where));
            QVERIFY2(relative(item.rms, w[3].toDouble()) < 1e-12, qPrintable(where));
            QVERIFY2(relative(item.mean, w[4].toDouble()) < 1e-8, qPrintable(where));
            QVERIFY2(relative(item.rms, w[5].toDouble()) < 1e-8, qPrintable(where));
            ++lines;
        }
        QCOMPARE(lines, int(windows.size()) * 5);
    }
};

QTEST_MAIN(TestNoiseReporter)
#include "tst_noisereporter.moc"
