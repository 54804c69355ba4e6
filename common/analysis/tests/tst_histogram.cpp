// Fixed-width histograms and the analysis that keeps one per channel; counts
// and mode checked against numpy (scripts/make_references.py).
#include "common/analysis/Histogram.h"
#include "common/analysis/HistogramAnalysis.h"

#include "common/testsupport/References.h"
#include "common/testsupport/Wrappers.h"
#include "helper_Worker.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Adds up every bin of the histogram, so out-of-range values that were clamped into the extreme
// bins are included and NaNs, which are never counted, are not.
qint64 total(const Histogram &h)
{
    qint64 n = 0;
    for (qint64 c : h.getCounts())
        n += c;
    return n;
}

} // namespace

class TestHistogram : public QObject
{
    Q_OBJECT
private slots:
    // Column c is the highest bin index the histogram should get: 200 at width 0.5 gives 440 (bins
    // reach ±220), and 2 at 0.5 gives 4. A maximum from 0 down to -0.1 still leaves the single bin
    // 0.
    void construction_data()
    {
        QTest::addColumn<float>("maximum");
        QTest::addColumn<float>("width");
        QTest::addColumn<qint64>("c");
        QTest::newRow("200, 0.5") << 200.0f << 0.5f << qint64(440);
        QTest::newRow("200, 0.1") << 200.0f << 0.1f << qint64(2200);
        QTest::newRow("2, 0.5") << 2.0f << 0.5f << qint64(4);
        QTest::newRow("maximum 0") << 0.0f << 0.5f << qint64(0);
        QTest::newRow("tiny negative maximum") << -0.1f << 0.5f << qint64(0);
        // No bins: c negative or not finite.
        QTest::newRow("negative maximum") << -200.0f << 0.5f << qint64(-1);
        QTest::newRow("width 0") << 200.0f << 0.0f << qint64(-1);
        QTest::newRow("negative width") << 200.0f << -0.5f << qint64(-1);
        QTest::newRow("NaN width") << 200.0f << std::numeric_limits<float>::quiet_NaN() << qint64(-1);
        QTest::newRow("NaN maximum") << std::numeric_limits<float>::quiet_NaN() << 0.5f << qint64(-1);
        // A negative c means the histogram must end up with no bins at all.
        QTest::newRow("beyond memory") << 1e30f << 0.5f << qint64(-1);
    }
    // With no bins, every increment must be ignored, and every read must return 0 rather than
    // touch the empty vector.
    void construction()
    {
        QFETCH(float, maximum);
        QFETCH(float, width);
        QFETCH(qint64, c);
        Histogram h(maximum, width);
        if (c < 0) {
            QCOMPARE(h.getBinsCount(), qint64(0));
            QVERIFY(h.getCounts().empty());
            h.increment(1.0f);
            const float values[] = {1.0f, 2.0f};
            h.increment(values, 2);
            QCOMPARE(h.getValueAt(0), qint64(0));
            QCOMPARE(h.getMode().count, qint64(0));
            QCOMPARE(h.getMode().index, qint64(0));
            return;
        }
        QCOMPARE(h.getMinIdx(), -c);
        QCOMPARE(h.getMaxIdx(), c);
        // Bins run from -c to c, so there are 2c + 1 of them: 881 for c = 440.
        QCOMPARE(h.getBinsCount(), 2 * c + 1);
        QCOMPARE(qint64(h.getCounts().size()), 2 * c + 1);
        QCOMPARE(h.getIntervalSize(), width);
        QCOMPARE(total(h), qint64(0));
        // The mode's position counts from the lowest bin, so on an empty histogram it sits at 0.
        QCOMPARE(h.getMode().position, 0);
    }

    // Bin k collects the values whose quotient by w rounds to k, halves away
    // from zero; values beyond the span land in the extreme bins.
    void binOfValue_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<qint64>("bin");
        QTest::newRow("0.25") << 0.25f << qint64(1);
        QTest::newRow("-0.25") << -0.25f << qint64(-1);
        QTest::newRow("0.24") << 0.24f << qint64(0);
        QTest::newRow("-0.24") << -0.24f << qint64(0);
        QTest::newRow("0.75") << 0.75f << qint64(2); // rint would give 2 too; 1.25 tells them apart
        QTest::newRow("1.25") << 1.25f << qint64(3);
        QTest::newRow("-1.25") << -1.25f << qint64(-3);
        QTest::newRow("219.9") << 219.9f << qint64(440);
        QTest::newRow("1000") << 1000.0f << qint64(440);
        QTest::newRow("-1000") << -1000.0f << qint64(-440);
        QTest::newRow("inf") << std::numeric_limits<float>::infinity() << qint64(440);
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << qint64(-440);
        QTest::newRow("max float") << std::numeric_limits<float>::max() << qint64(440);
    }
    // Uses 200/0.5, whose extreme bins are ±440. For example, 1.25 / 0.5 = 2.5 rounds away from
    // zero to 3, and 1000 is clamped to 440.
    void binOfValue()
    {
        QFETCH(float, value);
        QFETCH(qint64, bin);
        Histogram h(200, 0.5);
        h.increment(value);
        // getValueAt takes the signed bin index, not the position in the counts vector.
        QCOMPARE(h.getValueAt(long(bin)), qint64(1));
        QCOMPARE(total(h), qint64(1));
        QCOMPARE(h.getMode().index, bin);
        QCOMPARE(h.getMode().count, qint64(1));
    }

    // A NaN must fall into no bin, not even a clamped extreme one.
    void notANumberIsNotCounted()
    {
        Histogram h(200, 0.5);
        h.increment(std::numeric_limits<float>::quiet_NaN());
        QCOMPARE(total(h), qint64(0));
    }

    // Indices outside -440..440 read as 0, including the long extremes, where shifting the index
    // by 440 would overflow if done naively.
    void readsOutsideTheBins()
    {
        Histogram h(200, 0.5);
        h.increment(-1000.0f);
        h.increment(-1000.0f);
        QCOMPARE(h.getValueAt(441), qint64(0));
        QCOMPARE(h.getValueAt(-441), qint64(0));
        QCOMPARE(h.getValueAt(-440), qint64(2));
        QCOMPARE(h.getValueAt(std::numeric_limits<long>::max()), qint64(0));
        QCOMPARE(h.getValueAt(std::numeric_limits<long>::min()), qint64(0));
    }

    // The mode moves only to a bin that overtakes it: a tie keeps the earlier.
    void modeKeepsTheEarlierOnATie()
    {
        // 1.0 / 0.5 falls in bin 2 and 2.0 in bin 4; at two counts each the tie leaves the mode on
        // bin 2. Its position is 2 + 440 = 442.
        Histogram h(200, 0.5);
        for (float v : {1.0f, 1.0f, 2.0f, 2.0f})
            h.increment(v);
        QCOMPARE(h.getMode().index, qint64(2));
        QCOMPARE(h.getMode().position, 442);
        QCOMPARE(h.getMode().count, qint64(2));
        // A third count puts bin 4 strictly ahead, so the mode moves.
        h.increment(2.0f);
        QCOMPARE(h.getMode().index, qint64(4));
        QCOMPARE(h.getMode().count, qint64(3));
    }

    // numpy's counts (halves away from zero, which np.rint does not do) and the
    // incremental mode, for the same 100,000 float32 samples; one increment
    // per value and the whole run under one lock give the same.
    void matchesReference_data() { referenceHistogramRows(); }
    // The counts file holds c, then the mode position, then 2c + 1 counts from the lowest bin.
    void matchesReference()
    {
        QFETCH(float, maximum);
        QFETCH(float, width);
        QFETCH(QString, name);
        const std::vector<float> samples = referenceSamples();
        QCOMPARE(samples.size(), std::size_t(100000));
        QFile file(QString(REFERENCE_DIR "/histogram_%1_counts.txt").arg(name));
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
        QTextStream in(&file);
        qint64 c = -1;
        int mode = -1;
        in >> c >> mode;
        // The expected vector is sized from the c read from the file, so a wrong c also surfaces
        // as a length mismatch at the comparison below.
        std::vector<qint64> expected(std::size_t(2 * c + 1));
        for (qint64 &n : expected)
            in >> n;
        // A short or unreadable file leaves the stream not Ok, so it cannot pass as matching zero
        // counts.
        QCOMPARE(in.status(), QTextStream::Ok);

        Histogram single(maximum, width);
        for (float v : samples)
            single.increment(v);
        Histogram batch(maximum, width);
        batch.increment(samples.data(), samples.size());
        for (const Histogram *h : {&single, &batch}) {
            QCOMPARE(h->getMaxIdx(), c);
            QVERIFY(h->getCounts() == expected);
            QCOMPARE(h->getMode().position, mode);
            // The mode's count must equal the file's count at the mode position, which indexes
            // counts from 0.
            QCOMPARE(h->getMode().count, expected[std::size_t(mode)]);
        }
    }

    void analysisCountsEveryChannel()
    {
        // 200/0.5 per channel over 3 channels; channel index 1 is reported back unchanged.
        HistogramAnalysis analysis(200, 0.5f, 3, 1);
        QCOMPARE(analysis.getName(), QString("Histogram"));
        QCOMPARE(analysis.getChannelsCount(), 3);
        QCOMPARE(analysis.getChannelIndex(), 1);
        std::vector<Histogram *> *histograms = analysis.getResult();
        QCOMPARE(histograms->size(), std::size_t(3));
        QCOMPARE(histograms->at(0)->getBinsCount(), qint64(881));

        Batch batch;
        batch.add({0.0f, 1.0f, -1000.0f});
        batch.add({0.5f, 1.0f, 1000.0f});
        batch.add({0.0f, 2.0f}); // a short instant: its missing channel is not read
        analysis.analyzeBuffer(&batch.pointers);
        // analyze adds instant 0 a second time, so channel 0 gets 0, 0.5, 0, 0: three in bin 0 and
        // one in bin 1. Channel 1 gets 1, 1, 2, 1: three in bin 2 and one in bin 4.
        analysis.analyze(batch.pointers[0]);
        QCOMPARE(histograms->at(0)->getValueAt(0), qint64(3));
        QCOMPARE(histograms->at(0)->getValueAt(1), qint64(1));
        QCOMPARE(histograms->at(1)->getValueAt(2), qint64(3));
        QCOMPARE(histograms->at(1)->getValueAt(4), qint64(1));
        // Channel 2 gets -1000 twice and 1000 once, clamped to ±440. The short instant adds
        // nothing, so the total is 3.
        QCOMPARE(histograms->at(2)->getValueAt(-440), qint64(2));
        QCOMPARE(histograms->at(2)->getValueAt(440), qint64(1));
        QCOMPARE(total(*histograms->at(2)), qint64(3));
    }

    // The batch path gives the counts and the mode of one increment per value.
    void batchEqualsPerInstant()
    {
        // A fixed seed makes the run repeatable. The first channel spans -20..20 past the maximum
        // of 10, so many values clamp. The second takes only 0, 0.5, 1 or 1.5, so ties for the
        // mode are likely and the tie rule is exercised.
        QRandomGenerator random(7);
        Batch batch;
        for (int i = 0; i < 3000; ++i)
            batch.add({float(random.bounded(40.0) - 20.0), float(random.bounded(4)) * 0.5f});
        HistogramAnalysis byBatch(10, 0.5f, 2, 0);
        HistogramAnalysis byInstant(10, 0.5f, 2, 0);
        byBatch.analyzeBuffer(&batch.pointers);
        for (DataWrapper *w : batch.pointers)
            byInstant.analyze(w);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const Histogram *a = byBatch.getResult()->at(ch);
            const Histogram *b = byInstant.getResult()->at(ch);
            QVERIFY(a->getCounts() == b->getCounts());
            QCOMPARE(a->getMode().position, b->getMode().position);
        }
    }

    void resetAndBinSizeReplaceTheHistograms()
    {
        HistogramAnalysis analysis(200, 0.5f, 2, 0);
        Batch batch;
        batch.add({1.0f, 1.0f});
        analysis.analyzeBuffer(&batch.pointers);
        // reset keeps the channel count and bin width but starts every histogram at zero.
        analysis.reset();
        QCOMPARE(analysis.getResult()->size(), std::size_t(2));
        QCOMPARE(total(*analysis.getResult()->at(0)), qint64(0));
        QCOMPARE(analysis.getResult()->at(0)->getIntervalSize(), 0.5f);

        // At width 0.1 there are 2 * 2200 + 1 = 4401 bins, and the value 1.0 now lands in bin 10.
        analysis.setBinSize(0.1f);
        QCOMPARE(analysis.getBinSize(), 0.1f);
        QCOMPARE(analysis.getResult()->at(1)->getBinsCount(), qint64(4401));
        analysis.analyzeBuffer(&batch.pointers);
        QCOMPARE(analysis.getResult()->at(1)->getValueAt(10), qint64(1));
    }

    // A worker counting while the GUI thread reads and resets: the reads are
    // consistent and the replaced histograms are never touched after deletion
    // (address and thread sanitizers watch).
    void resetWhileCounting()
    {
        // Every pass adds 1000 values per channel, and channel 0 is always 1.0.
        HistogramAnalysis analysis(200, 0.5f, 4, 0);
        Batch batch;
        for (int i = 0; i < 1000; ++i)
            batch.add({1.0f, 2.0f, 3.0f, float(i % 7)});
        BusyWorker worker([&] { analysis.analyzeBuffer(&batch.pointers); });
        // Runs at least 200 rounds, and until the worker has finished 20 passes, so resets overlap
        // real counting.
        for (int round = 0; round < 200 || worker.count() < 20; ++round) {
            // Re-read from getResult each round, because reset and setBinSize replace the
            // histograms.
            const Histogram *h = analysis.getResult()->at(0);
            const Histogram::Mode mode = h->getMode();
            // Any non-empty mode must sit at value 1.0: index 2 at width 0.5, or 4 at 0.25.
            QVERIFY(mode.count == 0 || double(mode.index) * double(h->getIntervalSize()) == 1.0);
            // A total that is not a multiple of 1000 would mean a read saw a batch half applied.
            QCOMPARE(total(*h) % 1000, qint64(0));
            if (round % 10 == 0)
                analysis.reset();
            // Rounds 25, 125, … switch to 0.25 and rounds 75, 175, … back to 0.5.
            if (round % 50 == 25)
                analysis.setBinSize(round % 100 == 25 ? 0.25f : 0.5f);
        }
    }
};

// Runs with a core application only; none of these tests needs widgets.
QTEST_GUILESS_MAIN(TestHistogram)
#include "tst_histogram.moc"
