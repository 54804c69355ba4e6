// The runner: batches over a range, progress, every sample once, the same
// wrappers throughout, and a stop that takes effect at the next batch.
#include "analysis/files/tests/helper_fakereader.h"
#include "analysis/offline/AnalysisGenerator.h"
#include "analysis/offline/SimpleDataWrapper.h"
#include "common/analysis/EventDetectionAnalysis.h"
#include "common/analysis/FFT.h"
#include "common/analysis/HistogramAnalysis.h"
#include "helper_Analyses.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <stdexcept>

using pnq::AnalysisGenerator;
using pnq::SimpleDataWrapper;

// Registering `std::vector<std::size_t>` as a metatype lets the `sizes` column of `batches_data`
// hold it and lets `QFETCH` read it back.
Q_DECLARE_METATYPE(std::vector<std::size_t>)

namespace {

// The instants of samples [first, end) as the reader holds them, fed to the
// analysis in batches of `batch` made here: what a run must amount to.
void feedDirectly(IRealTimeAnalyzer &analysis, FakeReader &reader, qint64 first, qint64 end, int batch)
{
    // The reader's last channel index supplies the voltage, which is passed first to the wrapper,
    // and the channels before it are currents, matching the row order `CountingAnalysis` records.
    const int currents = reader.getChannelsCount() - 1;
    // All instants are built before any address is taken, because a later `emplace_back` could
    // reallocate and leave the pointers in `list` dangling.
    std::vector<SimpleDataWrapper> instants;
    for (qint64 i = first; i < end; ++i) {
        std::vector<float> values;
        for (int c = 0; c < currents; ++c)
            values.push_back(FakeReader::value(i, c));
        instants.emplace_back(FakeReader::value(i, currents), values);
    }
    // Cuts the instants into consecutive batches: for example 10 instants with `batch` 4 start at
    // 0, 4 and 8, giving batches of 4, 4 and 2.
    for (std::size_t from = 0; from < instants.size(); from += std::size_t(batch)) {
        std::vector<DataWrapper *> list;
        // The `std::min` stops the last batch at the end of the instants, so a partial batch never
        // reads past them.
        for (std::size_t k = from; k < std::min(instants.size(), from + std::size_t(batch)); ++k)
            list.push_back(&instants[k]);
        analysis.analyzeBuffer(&list);
    }
}

} // namespace

class TestAnalysisGenerator : public QObject
{
    Q_OBJECT

private slots:
    // The constructor takes the voltage first and then the currents, and the voltage is not
    // counted among the channels.
    void wrapper()
    {
        const SimpleDataWrapper instant(-20.5f, {1.0f, 2.0f, 3.0f});
        QCOMPARE(instant.getVc(), -20.5f);
        QCOMPARE(instant.getValue(2), 3.0f);
        QCOMPARE(instant.getChannelsCount(), 3);
        QCOMPARE(instant.getCurrentChannelsCount(), 3);
        QVERIFY(instant.hasVc());
        // Indices outside [0, count) throw `std::out_of_range` at both ends, and a default-built
        // wrapper has no channels.
        QVERIFY_EXCEPTION_THROWN(instant.getValue(3), std::out_of_range);
        QVERIFY_EXCEPTION_THROWN(instant.getValue(-1), std::out_of_range);
        QCOMPARE(SimpleDataWrapper().getChannelsCount(), 0);
    }

    void batches_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<int>("batch");
        QTest::addColumn<std::vector<std::size_t>>("sizes");
        QTest::addColumn<QList<int>>("progress");
        // Each row gives the batch sizes the analysis must receive and the progress values
        // reported in order, always ending with 100. For example, 655360 samples in batches of
        // 65536 make exactly 10 full batches.
        QTest::newRow("655360 in batches of 65536")
            << qint64(0) << qint64(655360) << 65536 << std::vector<std::size_t>(10, 65536)
            << QList<int>{9, 19, 29, 39, 49, 59, 69, 79, 89, 99, 100};
        QTest::newRow("exact multiple") << qint64(0) << qint64(12) << 4 << std::vector<std::size_t>{4, 4, 4}
                                        << QList<int>{25, 58, 91, 100};
        QTest::newRow("partial last batch") << qint64(100) << qint64(110) << 4
                                            << std::vector<std::size_t>{4, 4, 2} << QList<int>{30, 70, 100};
        QTest::newRow("shorter than a batch") << qint64(5) << qint64(8) << 65536 << std::vector<std::size_t>{3}
                                              << QList<int>{100};
        // An empty range never calls the analysis but still reports 100 and emits `procFinished`
        // once.
        QTest::newRow("first = end") << qint64(7) << qint64(7) << 65536 << std::vector<std::size_t>{}
                                     << QList<int>{100};
    }
    void batches()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, end);
        QFETCH(int, batch);
        QFETCH(std::vector<std::size_t>, sizes);
        QFETCH(QList<int>, progress);
        // The reader holds 1000000 samples, which is more than every row's range needs.
        FakeReader reader(1000000, 1);
        CountingAnalysis analysis;
        AnalysisGenerator generator(&analysis, &reader, batch, AnalysisGenerator::Samples{first, end});
        QSignalSpy progressSpy(&generator, &AnalysisGenerator::onProgress);
        QSignalSpy finished(&generator, &AnalysisGenerator::procFinished);
        // `run()` is called on the test thread, so every batch and signal has happened by the time
        // it returns.
        generator.run();
        QCOMPARE(analysis.sizes, sizes);
        QList<int> reported;
        for (const QList<QVariant> &args : progressSpy)
            reported << args[0].toInt();
        QCOMPARE(reported, progress);
        QCOMPARE(finished.size(), 1);
        // `procFinished` carries the generator that emitted it.
        QCOMPARE(finished[0][0].value<AnalysisGenerator *>(), &generator);
        QVERIFY(!generator.wasStopped());
    }

    // Each sample of the range once, in order, currents then the voltage, in
    // the wrappers of the first batch (the last batch a prefix of them).
    void everySampleOnceInTheSameWrappers()
    {
        FakeReader reader(1000, 3);
        CountingAnalysis analysis;
        // The range 990 to 1001 runs one sample past the 1000-sample reader, giving 11 instants in
        // batches of 4, 4 and 3. Sample 1000 reads as 0 on every channel.
        AnalysisGenerator generator(&analysis, &reader, 4, AnalysisGenerator::Samples{990, 1001});
        generator.run();
        QCOMPARE(analysis.instants.size(), std::size_t(11));
        for (qint64 i = 990; i < 1001; ++i) {
            const std::vector<float> &row = analysis.instants[std::size_t(i - 990)];
            QCOMPARE(row.size(), std::size_t(4));
            for (int c = 0; c < 4; ++c)
                QCOMPARE(row[std::size_t(c)], i < 1000 ? FakeReader::value(i, c) : 0.0f);
        }
        QCOMPARE(analysis.wrappers.size(), std::size_t(3));
        // The second batch reuses exactly the first batch's wrapper pointers, and the third,
        // shorter batch must equal the first three pointers of the first.
        QCOMPARE(analysis.wrappers[1], analysis.wrappers[0]);
        QVERIFY(std::equal(analysis.wrappers[2].begin(), analysis.wrappers[2].end(), analysis.wrappers[0].begin()));
    }

    void rangeInSeconds_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        // Seconds times rate are rounded half up to sample indices. For example, 0.625 × 4 = 2.5
        // gives 3, and 1.25 × 4 = 5 gives 5. In the next row, 0.375 × 4 = 1.5 gives 2 and 0.5 × 4
        // = 2 stays 2.
        QTest::newRow("halves up") << 0.625 << 1.25 << 4.0 << qint64(3) << qint64(5);
        QTest::newRow("below a half") << 0.375 << 0.5 << 4.0 << qint64(2) << qint64(2);
        QTest::newRow("whole") << 1.5 << 2.25 << 1000.0 << qint64(1500) << qint64(2250);
        // 21600 s × 100000 = 2160000000 samples exceeds 2^31 − 1, so the sample indices must be
        // held as `qint64`.
        QTest::newRow("past 2^31 samples") << 0.0 << 6.0 * 3600 << 100000.0 << qint64(0) << qint64(2160000000);
    }
    void rangeInSeconds()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, rate);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        // The reader has only 10 samples, yet the expected end samples lie far beyond that. The
        // seconds constructor is therefore expected not to clamp to the recording's length.
        FakeReader reader(10, 1, rate);
        CountingAnalysis analysis;
        const AnalysisGenerator generator(&analysis, &reader, 65536, start, end);
        QCOMPARE(generator.getFirstSample(), first);
        QCOMPARE(generator.getEndSample(), last);
    }

    // The shared analyses fed by a run end as when fed the same instants directly.
    void commonAnalysesSeeEverySample_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("histogram") << "histogram";
        QTest::newRow("spectrum") << "fft";
        QTest::newRow("events") << "events";
    }
    void commonAnalysesSeeEverySample()
    {
        QFETCH(QString, kind);
        FakeReader reader(200000, 3);
        // With `first` = 1234, `end` = 21791, a range of 20557 samples that is no multiple of 4096
        // or 65536, so the last batch is partial.
        const qint64 first = 1234, end = first + 5 * 4096 + 77;
        if (kind == "histogram") {
            HistogramAnalysis run(200, 0.5f, 3, 1), direct(200, 0.5f, 3, 1);
            AnalysisGenerator(&run, &reader, 65536, AnalysisGenerator::Samples{first, end}).run();
            feedDirectly(direct, reader, first, end, 65536);
            for (int c = 0; c < 3; ++c) {
                const std::vector<qint64> counts = (*run.getResult())[std::size_t(c)]->getCounts();
                QCOMPARE(counts, (*direct.getResult())[std::size_t(c)]->getCounts());
                // Each channel's counts add up to the range length, so every sample is counted
                // exactly once.
                QCOMPARE(std::accumulate(counts.begin(), counts.end(), qint64(0)), end - first);
            }
        } else if (kind == "fft") {
            // The spectrum range is exactly 5 blocks of 4096, and both the run and the direct feed
            // use batches of 4096.
            const qint64 whole = first + 5 * 4096;
            FFT run(3, 2, 4096, 5, 10000), direct(3, 2, 4096, 5, 10000);
            AnalysisGenerator(&run, &reader, 4096, AnalysisGenerator::Samples{first, whole}).run();
            feedDirectly(direct, reader, first, whole, 4096);
            QCOMPARE(*run.getResult(), *direct.getResult());
            QVERIFY((*run.getResult())[1] > 0);
        } else {
            EventDetectionAnalysis run(3, 1, 30, 10, false, 0.5f, 0, 10, 0.5f);
            EventDetectionAnalysis direct(3, 1, 30, 10, false, 0.5f, 0, 10, 0.5f);
            // Both detectors receive the same rate before any data is fed.
            run.frequencyChanged(10000);
            direct.frequencyChanged(10000);
            AnalysisGenerator(&run, &reader, 65536, AnalysisGenerator::Samples{first, end}).run();
            // The direct detector is fed one instant per batch while the run uses 65536, so equal
            // results show that detection does not depend on where batches split.
            feedDirectly(direct, reader, first, end, 1);
            QVERIFY(run.getResult()->eventsCount > 100);
            QCOMPARE(run.getResult()->eventsCount, direct.getResult()->eventsCount);
            QCOMPARE(*run.getResult()->amplitudeDwellPoints, *direct.getResult()->amplitudeDwellPoints);
            QCOMPARE(run.getResult()->dwellHistogram->getCounts(), direct.getResult()->dwellHistogram->getCounts());
        }
    }

    // wait() straight after start() returns with the run done, however soon
    // the pool takes it up: from the second round on an idle pool thread is
    // woken for the queued run, and the wait must not take it back.
    void waitAfterStartSeesTheRunDone()
    {
        FakeReader reader(300, 2);
        // The round is repeated 500 times to catch an ordering between `start()` and `wait()` that
        // occurs only sometimes. 300 samples in batches of 128 give 128, 128 and 44.
        for (int round = 0; round < 500; ++round) {
            CountingAnalysis analysis;
            AnalysisGenerator generator(&analysis, &reader, 128, AnalysisGenerator::Samples{0, 300});
            QSignalSpy finished(&generator, &AnalysisGenerator::procFinished);
            generator.start();
            generator.wait();
            QCOMPARE(analysis.sizes, (std::vector<std::size_t>{128, 128, 44}));
            QCOMPARE(finished.size(), 1);
            QVERIFY(!generator.wasStopped());
        }
    }

    // A stop during a batch: no further batch, no progress 100, still finished.
    void stopEndsAtTheNextBatch()
    {
        // A million samples in batches of 1000 would make 1000 batches, but only the first should
        // run.
        FakeReader reader(1000000, 1);
        Gate gate;
        GateAnalysis analysis(gate);
        auto generator = std::make_unique<AnalysisGenerator>(&analysis, &reader, 1000,
                                                             AnalysisGenerator::Samples{0, 1000000});
        QSignalSpy progress(generator.get(), &AnalysisGenerator::onProgress);
        QSignalSpy finished(generator.get(), &AnalysisGenerator::procFinished);
        generator->start();
        // Blocks until the first batch is inside `analyzeBuffer`, so the stop arrives while that
        // batch is held and is released only afterwards.
        gate.waitEntered();
        generator->stop();
        gate.release();
        generator->wait();
        // A single call shows that no batch started after the stop.
        QCOMPARE(gate.callCount(), 1);
        QVERIFY(generator->wasStopped());
        // `QTRY_COMPARE` polls with the event loop running, so `procFinished` is counted even if
        // it is delivered through the event loop after `wait()` returns.
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(progress.size() <= 1);
        for (const QList<QVariant> &args : progress)
            QVERIFY(args[0].toInt() < 100);
    }
};

// `QTEST_MAIN` creates the application object and runs every private slot as a test.
QTEST_MAIN(TestAnalysisGenerator)
#include "tst_analysisgenerator.moc"
