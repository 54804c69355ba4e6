// The statistics analyses: per-batch figures of a current channel or of the
// voltage, the saturation signal and its re-arm; batches of noisy data checked
// against a transcription of the running sums and against numpy.
#include "acquisition/analyses/Statistics.h"
#include "acquisition/analyses/VoltageStatistics.h"

#include "common/testsupport/Wrappers.h"
#include "common/testsupport/References.h"

#include <QFile>
#include <QSignalSpy>
#include <QTextStream>
#include <QtTest>

#include <cmath>
#include <thread>

namespace {

// Builds a range of limit max in the given unit, with its third member 0. With max 200, a sample
// at 200 or -200 counts as saturated, as saturationLimit shows.
CurrentRange_t range(float max, const QString &unit = QStringLiteral("pA"))
{
    return CurrentRange_t{max, unit, 0};
}

// One batch; f(instant, channel) gives the currents, f(instant, -1) the voltage.
template <class F>
void feed(Statistics &analysis, int count, int channels, F f)
{
    Batch batch = batchOf(count, channels, f);
    analysis.analyzeBuffer(&batch.pointers);
}

// resultCopy's success flag is dropped here, so before any batch this returns a default-built
// result. Tests that need the flag call resultCopy themselves.
StaStatistics_t copy(const Statistics &analysis)
{
    StaStatistics_t r;
    analysis.resultCopy(&r);
    return r;
}

} // namespace

class TestStatistics : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerConfigMetaTypes(); }

    // No result until the first batch; figures of the last batch only.
    void perBatchFigures()
    {
        Statistics analysis(2, 10000, range(200));
        QCOMPARE(analysis.getName(), QString("Statistics"));
        QVERIFY(!analysis.getResult());
        StaStatistics_t r;
        QVERIFY(!analysis.resultCopy(&r));

        analysis.setRange(range(200, "nA"));
        analysis.setChannel(1);
        // Channel 1 alternates 1 and 3, so the mean is 2 and each sample lies 1 from it, giving
        // stdDev 1. Channel 0's 99 must not leak in. The voltage (c < 0) is 20, hence vcMean 20.
        // The nA unit set before the batch comes back in the result.
        feed(analysis, 1024, 2, [](int i, int c) { return c < 0 ? 20.0f : c == 1 ? float(1 + 2 * (i % 2)) : 99.0f; });
        QVERIFY(analysis.getResult());
        r = copy(analysis);
        QCOMPARE(r.mean, 2.0);
        QCOMPARE(r.stdDev, 1.0);
        QCOMPARE(r.currentMean, 2.0);
        QCOMPARE(r.vcMean, 20.0);
        QCOMPARE(r.range.unit, QString("nA"));

        // A flat batch: no NaN from a rounding residue below zero.
        feed(analysis, 1024, 2, [](int, int) { return 3.3f; });
        r = copy(analysis);
        // The expected mean is the float 3.3f widened to double, not the decimal 3.3, because the
        // samples are floats.
        QCOMPARE(r.mean, double(3.3f));
        QCOMPARE(r.stdDev, 0.0);
    }

    void voltageStatistics()
    {
        VoltageStatistics analysis(0, 10000, range(200));
        // With no current channels, the lambda's value serves as the voltage. 10 and 12 alternate,
        // giving mean and vcMean 11 and stdDev 1, while currentMean stays 0.
        feed(analysis, 1024, 0, [](int i, int) { return float(10 + 2 * (i % 2)); });
        const StaStatistics_t r = copy(analysis);
        QCOMPARE(r.mean, 11.0);
        QCOMPARE(r.stdDev, 1.0);
        QCOMPARE(r.currentMean, 0.0);
        QCOMPARE(r.vcMean, 11.0);
    }

    // A batch whose packets lack the channel changes nothing.
    void batchWithoutTheChannelIsSkipped()
    {
        Statistics analysis(1, 10000, range(200));
        analysis.setChannel(3);
        // Only channels 0 and 1 exist, so channel 3 is absent. 250 exceeds the 200 limit yet
        // raises no saturation, since the batch is not read at all.
        feed(analysis, 1000, 2, [](int, int) { return 250.0f; });
        QVERIFY(!analysis.getResult());
        QVERIFY(!analysis.isSaturated());
    }

    // A sample at the range's limit, on either side, saturates.
    void saturationLimit_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("saturates");
        QTest::newRow("200") << 200.0f << true;
        QTest::newRow("-200") << -200.0f << true;
        QTest::newRow("199.99") << 199.99f << false;
        QTest::newRow("-199.99") << -199.99f << false;
        QTest::newRow("1e6") << 1e6f << true;
    }
    void saturationLimit()
    {
        QFETCH(float, value);
        QFETCH(bool, saturates);
        for (bool voltage : {false, true}) {
            // The lambda ignores the channel, so the one odd sample reaches the current of
            // Statistics and the voltage of VoltageStatistics alike. A single such sample in 1000
            // is enough for one signal.
            std::unique_ptr<Statistics> analysis(voltage ? new VoltageStatistics(0, 1000, range(200))
                                                         : new Statistics(1, 1000, range(200)));
            QSignalSpy spy(analysis.get(), &Statistics::saturating);
            feed(*analysis, 1000, 1, [&](int i, int) { return i == 500 ? value : 0.0f; });
            QCOMPARE(spy.size(), saturates ? 1 : 0);
            QCOMPARE(analysis->isSaturated(), saturates);
        }
    }

    // One signal until the re-arm: the signal starts the 1500 ms timer on
    // the analysis's thread, whose timeout clears the flag.
    void rearm()
    {
        Statistics analysis(1, 1000, range(200));
        QSignalSpy spy(&analysis, &Statistics::saturating);
        const auto saturated = [](int, int) { return 300.0f; };
        std::thread worker([&] {
            feed(analysis, 1000, 1, saturated);
            feed(analysis, 1000, 1, saturated);
        });
        worker.join();
        QCOMPARE(spy.size(), 1);
        // Right after the join the timer is still idle. Its start is queued to this thread and
        // runs only once QTRY_VERIFY turns the event loop.
        QVERIFY(!analysis.rearmTimer().isActive());
        QTRY_VERIFY(analysis.rearmTimer().isActive());
        QVERIFY(analysis.rearmTimer().isSingleShot());
        QCOMPARE(analysis.rearmTimer().interval(), 1500);
        // The flag is still set, so a further saturated batch emits nothing.
        feed(analysis, 1000, 1, saturated);
        QCOMPARE(spy.size(), 1);
        // Called directly rather than waiting 1500 ms. Afterwards the next saturated batch signals
        // again.
        analysis.onExitSaturation(); // what the timeout calls
        feed(analysis, 1000, 1, saturated);
        QCOMPARE(spy.size(), 2);
    }

    // Batches of 1024 of noisy data: channel 2 and the voltage.
    void referenceBatches()
    {
        // Each instant holds 5 floats: channels 0 to 3, then the voltage at index 4, which the
        // value lambda picks for c < 0.
        const std::vector<float> data = readFloats(REFERENCE_DIR "/noise_stream.f32");
        QFile expected(REFERENCE_DIR "/noise_windows.txt");
        QVERIFY(!data.empty());
        QVERIFY2(expected.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(expected.fileName()));

        std::vector<StaStatistics_t> current, voltage;
        // A limit of 1e9 keeps the noisy samples clear of saturation.
        Statistics onChannel(4, 1000, range(1e9f));
        onChannel.setChannel(2);
        VoltageStatistics onVoltage(0, 1000, range(1e9f));
        // Only whole batches are fed. With 5000 instants the batches start at 0, 1024, 2048 and
        // 3072, and the last 904 instants are dropped.
        for (std::size_t first = 0; first + 1024 <= data.size() / 5; first += 1024) {
            const auto value = [&](int i, int c) { return data[(first + std::size_t(i)) * 5 + std::size_t(c < 0 ? 4 : c)]; };
            feed(onChannel, 1024, 4, value);
            feed(onVoltage, 1024, 0, value);
            current.push_back(copy(onChannel));
            voltage.push_back(copy(onVoltage));
        }

        QTextStream in(&expected);
        int checked = 0;
        while (!in.atEnd()) {
            // Each line reads: batch, entry, then mean and stdDev held to 1e-12, then mean and
            // stdDev held to 1e-8. Entry 2 is channel 2 and entry 4 the voltage; other entries are
            // skipped.
            const QStringList w = in.readLine().split(' ');
            const std::size_t batch = std::size_t(w[0].toInt());
            const int entry = w[1].toInt();
            if (entry != 2 && entry != 4)
                continue;
            // at() throws if the file names a batch past those computed.
            const StaStatistics_t &r = entry == 2 ? current.at(batch) : voltage.at(batch);
            const QString where = w.mid(0, 2).join(' ');
            QVERIFY2(relative(r.mean, w[2].toDouble()) < 1e-12, qPrintable(where));
            QVERIFY2(relative(r.stdDev, w[3].toDouble()) < 1e-12, qPrintable(where));
            QVERIFY2(relative(r.mean, w[4].toDouble()) < 1e-8, qPrintable(where));
            QVERIFY2(relative(r.stdDev, w[5].toDouble()) < 1e-8, qPrintable(where));
            if (entry == 2) {
                QCOMPARE(r.currentMean, r.mean);
                QCOMPARE(r.vcMean, voltage.at(batch).mean);
            }
            ++checked;
        }
        // Each computed batch must appear once for channel 2 and once for the voltage, so a
        // missing or duplicated line changes the count.
        QCOMPARE(checked, int(current.size()) * 2);
    }
};

QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
