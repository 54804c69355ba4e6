// The bars a histogram is drawn with, conventional and cumulative; checked
// against numpy (scripts/make_references.py) over several visible ranges.
#include "common/analysis/Histogram.h"
#include "common/analysis/HistogramCurve.h"

#include "common/testsupport/References.h"

#include <QFile>
#include <QTextStream>
#include <QtTest>

namespace {

struct Bar
{
    double start, end, value;
    bool operator==(const Bar &o) const { return start == o.start && end == o.end && value == o.value; }
};

QVector<Bar> toBars(const QVector<QwtIntervalSample> &samples)
{
    QVector<Bar> bars;
    for (const QwtIntervalSample &s : samples) {
        bars.append({s.interval.minValue(), s.interval.maxValue(), s.value});
        if (s.interval.borderFlags() != QwtInterval::IncludeBorders)
            bars.append({0, 0, -1}); // spoils the comparison
    }
    return bars;
}

QString describe(const QVector<Bar> &bars)
{
    QStringList parts;
    for (const Bar &b : bars)
        parts << QString("[%1, %2]: %3").arg(b.start, 0, 'g', 17).arg(b.end, 0, 'g', 17).arg(b.value);
    return parts.join("; ");
}

} // namespace

class TestHistogramCurve : public QObject
{
    Q_OBJECT
private slots:
    // One bar per non-empty bin in range, over the values it counts: from
    // (k - 1/2) w to (k + 1/2) w.
    void conventionalBars()
    {
        Histogram h(200, 0.5);
        for (float v : {-1.0f, -1.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.25f, -1.25f, 3.0f})
            h.increment(v);
        HistogramCurve curve;
        curve.generateHistogram(&h, -1.0f, 1.0f);
        QCOMPARE(curve.dataSize(), size_t(4));
        const QVector<Bar> expected{{-1.25, -0.75, 2}, {-0.25, 0.25, 1}, {0.25, 0.75, 3}, {0.75, 1.25, 1}};
        QCOMPARE(describe(toBars(HistogramCurve::bars(h, -1.0f, 1.0f, false))), describe(expected));
        QCOMPARE(curve.sample(2).interval.minValue(), 0.25);
        QCOMPARE(curve.sample(2).value, 3.0);
    }

    // A running total that starts at the first non-empty bin in range; bins
    // left of the range never enter it.
    void cumulativeBars()
    {
        Histogram h(200, 0.5);
        for (float v : {-5.0f, -5.0f, 1.0f, 1.0f, 2.0f, 3.5f})
            h.increment(v);
        const QVector<Bar> expected{{0.75, 1.25, 2}, {1.25, 1.75, 2}, {1.75, 2.25, 3}, {2.25, 2.75, 3},
                                    {2.75, 3.25, 3}, {3.25, 3.75, 4}, {3.75, 4.25, 4}};
        QCOMPARE(describe(toBars(HistogramCurve::bars(h, -1.0f, 4.0f, true))), describe(expected));
        HistogramCurve curve;
        curve.generateCumulativeHistogram(&h, -1.0f, 4.0f);
        QCOMPARE(curve.dataSize(), size_t(7));
    }

    // 881 bins seen across a range 40000 bins wide: groups of 3 from the
    // lowest bin, each bar covering what its three bins count.
    void wideRangeMergesBins()
    {
        Histogram h(200, 0.5);
        for (float v : {-220.0f, -219.5f, -219.0f, -218.5f, 0.0f})
            h.increment(v);
        const QVector<QwtIntervalSample> bars = HistogramCurve::bars(h, -10000.0f, 10000.0f, false);
        QCOMPARE(bars.size(), 3);
        QCOMPARE(bars[0].value, 3.0);
        QCOMPARE(bars[0].interval, QwtInterval(-220.25, -218.75)); // bins -220, -219.5, -219
        QCOMPARE(bars[1].value, 1.0);
        QCOMPARE(bars[1].interval, QwtInterval(-218.75, -217.25));
        QCOMPARE(bars[2].value, 1.0);
        QCOMPARE(bars[2].interval, QwtInterval(-1.25, 0.25)); // bins -1, -0.5, 0
    }

    // Values from -0.4 to 0.49 in bins of 1 all count in bin 0: its one bar
    // stands on them, from -0.5 to 0.5, whatever the bars are drawn as.
    void barSitsOnWhatItCounts_data()
    {
        QTest::addColumn<bool>("cumulative");
        QTest::newRow("conventional") << false;
        QTest::newRow("cumulative") << true;
    }
    void barSitsOnWhatItCounts()
    {
        QFETCH(bool, cumulative);
        Histogram h(20, 1.0f);
        for (int i = -40; i <= 49; ++i)
            h.increment(float(i) / 100.0f);
        QCOMPARE(h.getValueAt(0), qint64(90));
        const QVector<QwtIntervalSample> bars = HistogramCurve::bars(h, -5.0f, 5.0f, cumulative);
        QCOMPARE(bars.size(), cumulative ? 6 : 1);
        QCOMPARE(bars[0].interval, QwtInterval(-0.5, 0.5));
        QCOMPARE(bars[0].value, 90.0);
        const Histogram::Bin bin = h.binAt(0);
        QCOMPARE(bin.centre, 0.0);
        QCOMPARE(bars[0].interval.minValue(), bin.low);
        QCOMPARE(bars[0].interval.maxValue(), bin.high);
    }

    void nothingToDraw()
    {
        HistogramCurve curve;
        Histogram h(200, 0.5);
        h.increment(1.0f);
        curve.generateHistogram(&h, -1.0f, 1.0f);
        QCOMPARE(curve.dataSize(), size_t(1));
        curve.generateHistogram(nullptr, -1.0f, 1.0f);
        QCOMPARE(curve.dataSize(), size_t(0));
        Histogram none(200, 0.0f);
        curve.generateCumulativeHistogram(&none, -1.0f, 1.0f);
        QCOMPARE(curve.dataSize(), size_t(0));
        QVERIFY(HistogramCurve::bars(h, 1.0f, -1.0f, false).isEmpty()); // reversed: no bin in range
        QCOMPARE(HistogramCurve::bars(h, -1e30f, 1e30f, true).size(), 1); // bounded work
        QCOMPARE(curve.title().text(), QString());
        QCOMPARE(curve.baseline(), 0.0);
    }

    // numpy's bars for the same samples, exactly: the default view, a zoom, a
    // narrow window and a range wide enough to merge bins (cut at its end).
    void matchesReference_data() { referenceHistogramRows(); }
    void matchesReference()
    {
        QFETCH(float, maximum);
        QFETCH(float, width);
        QFETCH(QString, name);
        const std::vector<float> samples = referenceSamples();
        QCOMPARE(samples.size(), std::size_t(100000));
        Histogram h(maximum, width);
        h.increment(samples.data(), samples.size());

        QFile file(QString(REFERENCE_DIR "/histogram_%1_bars.txt").arg(name));
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
        QTextStream in(&file);
        int blocks = 0;
        bool merged = false;
        while (!in.atEnd()) {
            QString word, kind;
            double from = 0, to = 0;
            int n = 0;
            in >> word >> from >> to >> kind >> n;
            if (word.isEmpty())
                break;
            QCOMPARE(word, QString("range"));
            QVector<Bar> expected(n);
            for (Bar &b : expected)
                in >> b.start >> b.end >> b.value;
            QCOMPARE(in.status(), QTextStream::Ok);
            const QVector<QwtIntervalSample> got = HistogramCurve::bars(h, float(from), float(to), kind == "cumulative");
            const QVector<Bar> bars = toBars(got);
            QVERIFY2(bars == expected, qPrintable(QString("%1 over [%2, %3]: %4 bars, %5 expected")
                                                      .arg(kind).arg(from).arg(to).arg(bars.size()).arg(n)));
            merged = merged || (got.size() > 1 && got[1].interval.minValue() - got[0].interval.minValue() > width * 1.5);
            ++blocks;
        }
        QCOMPARE(blocks, 8);
        if (width < 0.5f)
            QVERIFY(merged);
    }
};

QTEST_MAIN(TestHistogramCurve)
#include "tst_histogramcurve.moc"
