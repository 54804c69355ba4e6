// The raw trace's points: every sample up to the limit, above it the lowest
// and highest of each bucket, never more points than the limit.
#include "analysis/offline/steps/TraceThinning.h"

#include "common/testsupport/Wrappers.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

using pnq::TraceThinning;

namespace {

// A trace with its extremes inside the buckets, not at their edges.
float sampleValue(qint64 i)
{
    return float((i * 7919) % 1009) - 500.0f;
}

} // namespace

class TestTraceThinning : public QObject
{
    Q_OBJECT

private slots:
    void bounds_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("bucket");
        QTest::newRow("empty") << qint64(0) << qint64(10) << qint64(1);
        QTest::newRow("one sample") << qint64(1) << qint64(10) << qint64(1);
        QTest::newRow("exactly the limit: every sample") << qint64(10) << qint64(10) << qint64(1);
        QTest::newRow("one past it") << qint64(11) << qint64(10) << qint64(3);
        QTest::newRow("a last bucket part full") << qint64(23) << qint64(10) << qint64(5);
        QTest::newRow("odd limit") << qint64(100) << qint64(7) << qint64(34);
        QTest::newRow("limit below 2") << qint64(5) << qint64(0) << qint64(5);
        QTest::newRow("a million samples, all kept") << TraceThinning::MaxPoints << TraceThinning::MaxPoints
                                                     << qint64(1);
        QTest::newRow("one more than a million") << TraceThinning::MaxPoints + 1 << TraceThinning::MaxPoints
                                                 << qint64(3);
        QTest::newRow("an hour at 1 kHz, limit 1000") << qint64(3600000) << qint64(1000) << qint64(7200);
    }
    void bounds()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, limit);
        QFETCH(qint64, bucket);
        const double rate = 1000.0;
        TraceThinning thinning(total, rate, limit);
        QCOMPARE(thinning.bucketSize(), bucket);
        for (qint64 i = 0; i < total; ++i)
            thinning.add(sampleValue(i));
        const QVector<QPointF> points = thinning.takePoints();

        QVERIFY(qint64(points.size()) <= std::max<qint64>(limit, 2));
        if (bucket == 1)
            QCOMPARE(qint64(points.size()), total);
        // Real samples, in time order.
        qint64 previous = -1;
        for (const QPointF &p : points) {
            const qint64 i = std::llround(p.x() * rate);
            QVERIFY(i > previous && i < total);
            QCOMPARE(float(p.y()), sampleValue(i));
            previous = i;
        }
        // Each bucket's lowest and highest sample is kept.
        const qint64 buckets = (total + bucket - 1) / bucket;
        std::vector<float> low(std::size_t(buckets), INFINITY), high(std::size_t(buckets), -INFINITY);
        for (qint64 i = 0; i < total; ++i) {
            low[std::size_t(i / bucket)] = std::min(low[std::size_t(i / bucket)], sampleValue(i));
            high[std::size_t(i / bucket)] = std::max(high[std::size_t(i / bucket)], sampleValue(i));
        }
        std::vector<int> seen(std::size_t(buckets), 0);
        for (const QPointF &p : points) {
            const std::size_t b = std::size_t(std::llround(p.x() * rate) / bucket);
            seen[b] |= (float(p.y()) == low[b] ? 1 : 0) | (float(p.y()) == high[b] ? 2 : 0);
        }
        QCOMPARE(qint64(std::count(seen.begin(), seen.end(), 3)), buckets);
    }

    // A flat bucket gives one point; a falling one its maximum first.
    void bucketOrder()
    {
        TraceThinning thinning(6, 1.0, 4);
        for (float v : {2.0f, 2.0f, 2.0f, 9.0f, 5.0f, 1.0f})
            thinning.add(v);
        const QVector<QPointF> expected{{0, 2}, {3, 9}, {5, 1}};
        QCOMPARE(thinning.takePoints(), expected);
    }

    // The collector reads its channel of each instant.
    void collector()
    {
        pnq::RawTraceCollector collector(1, 4, 2000.0);
        Batch batch = batchOf(4, 2, [](int i, int c) { return float(10 * i + c); });
        collector.analyzeBuffer(&batch.pointers);
        const QVector<QPointF> expected{{0, 1}, {0.0005, 11}, {0.001, 21}, {0.0015, 31}};
        QCOMPARE(collector.takePoints(), expected);
    }
};

QTEST_APPLESS_MAIN(TestTraceThinning)
#include "tst_tracethinning.moc"
