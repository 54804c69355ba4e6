// The event detector: the worked examples, polarity, hysteresis, bounds, resets
// and the histogram size limit; long pulse trains checked against a numpy
// transcription (scripts/make_references.py).
#include "common/analysis/EventDetectionAnalysis.h"

#include "common/testsupport/References.h"
#include "common/testsupport/Wrappers.h"
#include "helper_Worker.h"

#include <QFile>
#include <QPointF>
#include <QTextStream>
#include <QtTest>

#include <cmath>

using Points = QVector<QPointF>;
// Registers Points with Qt's metatype system so detect_data can add it as a column and detect can
// QFETCH it.
Q_DECLARE_METATYPE(Points)

namespace {

// A one-channel instant without a heap vector, for long streams.
class Sample : public DataWrapper
{
public:
    float getVc() const override { return 0.0f; }
    // The channel index is ignored, so whichever channel the detector reads gets this instant's
    // value.
    float getValue(int) const override { return value; }
    // Two channels in all, one current and one voltage, matching the two counts below;
    // matchesReference reads channel 0.
    int getChannelsCount() const override { return 2; }
    int getCurrentChannelsCount() const override { return 1; }
    int getVoltageChannelsCount() const override { return 1; }
    bool hasVc() const override { return true; }
    // Feed::push rewrites this for each instant, so one Sample holds a new instant in every batch.
    float value = 0.0f;
};

// Feeds values in batches of 1000 instants, as the live feed does.
class Feed
{
public:
    // The 1000 samples are allocated once and never resized, so the pointers taken here stay valid
    // for the Feed's life.
    explicit Feed(EventDetectionAnalysis &analysis) : analysis(analysis), samples(1000)
    {
        for (Sample &s : samples)
            pointers.push_back(&s);
    }
    // Sends the last partial batch, so a stream whose length is not a multiple of 1000 reaches the
    // analysis whole once the Feed goes out of scope.
    ~Feed() { flush(); }
    void push(float v)
    {
        // used never runs past the end: at 1000 the batch is flushed and used returns to 0.
        samples[used++].value = v;
        if (used == samples.size())
            flush();
    }
    void flush()
    {
        // An empty batch is never sent, so destroying a Feed right after a full batch adds
        // nothing.
        if (used == 0)
            return;
        // Trims the pointer list to the filled instants: 2500 pushes send two batches of 1000 from
        // push and one of 500 from the destructor.
        pointers.resize(used);
        analysis.analyzeBuffer(&pointers);
        // Growing the vector back fills the new entries with null pointers, so each entry is
        // pointed at its sample again before the next batch.
        pointers.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            pointers[i] = &samples[i];
        used = 0;
    }

private:
    // Must outlive the Feed, whose destructor still flushes into it.
    EventDetectionAnalysis &analysis;
    std::vector<Sample> samples;
    std::vector<DataWrapper *> pointers;
    // Samples filled since the last flush, from 0 to 999 between calls.
    std::size_t used = 0;
};

// Sends each value as its own one-instant, one-channel analyze call, unlike Feed's batches of
// 1000.
void feed(EventDetectionAnalysis &analysis, const QVector<float> &values)
{
    for (float v : values) {
        ValuesWrapper w({v});
        analysis.analyze(&w);
    }
}

// snapshot(n) keeps the newest n points (snapshot(1) in resetKeepsPoints yields only the last), so
// the largest std::size_t takes them all; they become QPointF so QCOMPARE can match Points rows.
Points points(EventDetectionAnalysis &analysis)
{
    Points out;
    for (const auto &p : analysis.snapshot(std::size_t(-1)).points)
        out << QPointF(p.first, p.second);
    return out;
}

// One reference file's contents, in the order readReference reads them; ok stays false unless the
// whole file parsed.
struct Reference
{
    double rate = 0, first = 0, second = 0, negative = 0, dwellBin = 0, interBin = 0, minMs = 0, maxMs = 0;
    quint64 count = 0;
    double avgInter = 0, avgDwell = 0;
    QVector<QPair<qint64, qint64>> dwell, inter;
    QVector<QPair<double, double>> points;
    bool ok = false;
};

// Reads whitespace-separated tokens, each value after a key that goes into key unchecked; a file
// that will not open returns the default Reference with ok false.
Reference readReference(const QString &name)
{
    Reference r;
    QFile file(QString(REFERENCE_DIR "/events_%1.txt").arg(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return r;
    QTextStream in(&file);
    QString key;
    // The eight settings, each a key then a number, in exactly this order.
    for (double *v : {&r.rate, &r.first, &r.second, &r.negative, &r.dwellBin, &r.interBin, &r.minMs, &r.maxMs})
        in >> key >> *v;
    in >> key >> r.count >> key >> r.avgInter >> key >> r.avgDwell;
    // Dwell bins, then inter-event bins: a key, a count n, then n pairs of bin index and entry
    // count.
    for (QVector<QPair<qint64, qint64>> *bins : {&r.dwell, &r.inter}) {
        int n = 0;
        in >> key >> n;
        bins->resize(n);
        for (auto &b : *bins)
            in >> b.first >> b.second;
    }
    int n = 0;
    in >> key >> n;
    r.points.resize(n);
    for (auto &p : r.points)
        in >> p.first >> p.second;
    // A stream error, or a last key other than points, leaves ok false, so a truncated or
    // reordered file fails the test instead of comparing partial data.
    r.ok = in.status() == QTextStream::Ok && key == "points";
    return r;
}

// Lists (bin, count) for each non-empty bin, shifted by getMinIdx into a bin index: the 2 ms
// interval of exampleHistograms at 0.01 ms bins gives {200, 1}.
QVector<QPair<qint64, qint64>> nonZeroBins(const Histogram &h)
{
    QVector<QPair<qint64, qint64>> bins;
    const std::vector<qint64> counts = h.getCounts();
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] != 0)
            bins << qMakePair(qint64(i) + h.getMinIdx(), counts[i]);
    return bins;
}

// Relative tolerance of 1e-12 of the larger magnitude; two zeros match, but zero against any
// nonzero value fails.
bool closeTo(double a, double b)
{
    return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

// The hash noise of the reference generator, bit for bit.
float segmentValue(qint64 index, double level, double noise)
{
    // The product wraps in 64 bits, keeps its low 32, and the shift leaves the top 24 of those, a
    // value from 0 to 2^24 - 1.
    const quint32 h = quint32(quint64(index) * 2654435761ull) >> 8;
    // h / 2^24 lies in [0, 1), so the sample lies in [level - noise/2, level + noise/2); it is
    // computed in double and rounded to float once.
    return float(level + (double(h) / 16777216.0 - 0.5) * noise);
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name, which runs once per row.
class TestEventDetection : public QObject
{
    Q_OBJECT
private slots:
    void construction()
    {
        // The tests pass, in order, two channel arguments, the start and end thresholds, negative
        // polarity, the dwell bin in ms, the dwell window's minimum and maximum in ms and the
        // inter-event bin in ms.
        EventDetectionAnalysis analysis(2, 1, 10, 5, false, 0.01f, 0, 10, 0.02f);
        QCOMPARE(analysis.getName(), QString("Event Detection"));
        // Before any frequencyChanged the rate is 200 kHz.
        QCOMPARE(analysis.getSamplingRate(), 200000.0);
        EventDetectionResult *r = analysis.getResult();
        QCOMPARE(r->eventsCount, quint64(0));
        QCOMPARE(r->avgDwellTime, 0.0);
        QCOMPARE(r->avgInterEventTime, 0.0);
        QVERIFY(r->amplitudeDwellPoints->empty());
        // Both span 1.1 x 10 ms, each with its own bin.
        QCOMPARE(r->dwellHistogram->getMaxIdx(), qint64(1100));
        QCOMPARE(r->interEventHistogram->getMaxIdx(), qint64(550));
        // The accessor returns the very histogram the result points to.
        QCOMPARE(analysis.dwellHistogram(), r->dwellHistogram);
    }

    // Sequences at 1 kHz, one instant each millisecond: instant k is at k ms.
    void detect_data()
    {
        QTest::addColumn<QVector<float>>("values");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<float>("first");
        QTest::addColumn<float>("second");
        QTest::addColumn<double>("minMs");
        QTest::addColumn<double>("maxMs");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("avgInterMs");
        QTest::addColumn<double>("avgDwellMs");
        QTest::addColumn<Points>("points");
        // At 1 kHz, 12 > 10 starts an event at instant 1, the 12s keep it, 4 < 5 ends it at
        // instant 4: a 3 ms dwell at mean 12. The first interval is the start index plus one
        // instant, 2 ms here; a start at instant 3 reads 4 ms below.
        const QVector<float> example{0, 12, 12, 12, 4, 0};
        QTest::newRow("example") << example << false << 10.0f << 5.0f << 0.0 << 10.0 << 1 << 2.0 << 3.0
                                 << Points{{12, 3}};
        // The 3 ms dwell lies outside 0 to 2 ms, so there is no point and no count, yet the 2 ms
        // interval still sets the average.
        QTest::newRow("example, window to 2 ms: discarded")
            << example << false << 10.0f << 5.0f << 0.0 << 2.0 << 0 << 2.0 << 0.0 << Points{};
        // A minimum equal to the 3 ms dwell keeps the event: both window ends are inclusive.
        QTest::newRow("minimum inclusive") << example << false << 10.0f << 5.0f << 3.0 << 10.0 << 1 << 2.0 << 3.0
                                           << Points{{12, 3}};
        QTest::newRow("maximum inclusive") << example << false << 10.0f << 5.0f << 0.0 << 3.0 << 1 << 2.0 << 3.0
                                           << Points{{12, 3}};
        // A thousandth of a millisecond beyond the 3 ms dwell on either side discards it, here and
        // in the next row.
        QTest::newRow("just above the maximum")
            << example << false << 10.0f << 5.0f << 0.0 << 2.999 << 0 << 2.0 << 0.0 << Points{};
        QTest::newRow("just below the minimum")
            << example << false << 10.0f << 5.0f << 3.001 << 10.0 << 0 << 2.0 << 0.0 << Points{};
        // -12 starts, -7 keeps it going (not beyond -5), -4 ends it.
        QTest::newRow("negative pulse") << QVector<float>{0, -12, -7, -4, 0} << true << -10.0f << -5.0f << 0.0
                                        << 10.0 << 1 << 2.0 << 2.0 << Points{{-9.5, 2}};
        // Thresholds equal to the value: strict comparisons neither start nor end.
        QTest::newRow("at the thresholds") << QVector<float>{10, 12, 5, 5, 4} << false << 10.0f << 5.0f << 0.0
                                           << 10.0 << 1 << 2.0 << 3.0 << Points{{(12 + 5 + 5) / 3.0, 3}};
        // 12 passes both tests: it starts an event and, on the next instant, ends it.
        QTest::newRow("a value meeting both tests") << QVector<float>{0, 12, 12, 0} << false << 10.0f << 15.0f
                                                    << 0.0 << 10.0 << 1 << 2.0 << 1.0 << Points{{12, 1}};
        // Intervals 2 and 3 ms, dwells 1 and 2 ms.
        QTest::newRow("two events") << QVector<float>{0, 12, 4, 0, 0, 11, 13, 4} << false << 10.0f << 5.0f << 0.0
                                    << 10.0 << 2 << 2.5 << 1.5 << Points{{12, 1}, {12, 2}};
        // Five starts 2 ms after the previous end, the first and the third
        // (1 ms) discarded: the average of five 2 ms intervals is 2 ms (over
        // the three events left it would read 3.3 ms).
        QTest::newRow("discarded events in the average")
            << QVector<float>{0, 12, 4, 0, 12, 12, 4, 0, 12, 4, 0, 12, 12, 4, 0, 12, 12, 4} << false << 10.0f
            << 5.0f << 2.0 << 10.0 << 3 << 2.0 << 2.0 << Points{{12, 2}, {12, 2}, {12, 2}};
        // The start at instant 3 counts at once, in the count and as a 4 ms interval, but without
        // an end there is no dwell and no point.
        QTest::newRow("an event still in progress") << QVector<float>{0, 0, 0, 12, 12} << false << 10.0f << 5.0f
                                                    << 0.0 << 10.0 << 1 << 4.0 << 0.0 << Points{};
    }
    void detect()
    {
        QFETCH(QVector<float>, values);
        QFETCH(bool, negative);
        QFETCH(float, first);
        QFETCH(float, second);
        QFETCH(double, minMs);
        QFETCH(double, maxMs);
        QFETCH(int, count);
        QFETCH(double, avgInterMs);
        QFETCH(double, avgDwellMs);
        QFETCH(Points, points);
        // Both bins are 0.01 ms; only thresholds, polarity and window vary by row.
        EventDetectionAnalysis analysis(1, 0, first, second, negative, 0.01f, minMs, maxMs, 0.01f);
        // At 1 kHz instant k falls at k ms, so the seconds below times 1000 read in milliseconds.
        analysis.frequencyChanged(1000);
        feed(analysis, values);
        // Count and averages come from the snapshot in seconds; 100 only caps its points, which
        // are compared through ::points instead.
        const EventDetectionAnalysis::Snapshot s = analysis.snapshot(100);
        QCOMPARE(s.eventsCount, quint64(count));
        QCOMPARE(s.avgInterEventTime * 1000, avgInterMs);
        QCOMPARE(s.avgDwellTime * 1000, avgDwellMs);
        // ::points names the namespace helper, since the fetched local points hides it.
        QCOMPARE(::points(analysis), points);
    }

    // The first example's histograms: the dwell of 3 ms in bin 300 of 0.01 ms
    // bins, one inter-event entry of 2 ms; discarded, only the latter stays.
    void exampleHistograms_data()
    {
        QTest::addColumn<double>("maxMs");
        QTest::addColumn<qint64>("dwellCount");
        QTest::newRow("window 0-10 ms") << 10.0 << qint64(1);
        QTest::newRow("window 0-2 ms") << 2.0 << qint64(0);
    }
    void exampleHistograms()
    {
        QFETCH(double, maxMs);
        QFETCH(qint64, dwellCount);
        EventDetectionAnalysis analysis(1, 0, 10, 5, false, 0.01f, 0, maxMs, 0.01f);
        analysis.frequencyChanged(1000);
        feed(analysis, {0, 12, 12, 12, 4, 0});
        const EventDetectionResult *r = analysis.getResult();
        // 3 ms / 0.01 ms = bin 300.
        QCOMPARE(r->dwellHistogram->getValueAt(300), dwellCount);
        QCOMPARE(nonZeroBins(*r->dwellHistogram).size(), int(dwellCount));
        // The 2 ms interval lands in bin 200 in both rows, whether the event is discarded or not.
        QCOMPARE(nonZeroBins(*r->interEventHistogram), (QVector<QPair<qint64, qint64>>{{200, 1}}));
        const std::vector<qint64> counts = analysis.nonNegativeDwellCounts();
        // One count per bin from 0 to the maximum index, indexed by bin directly: counts[300] is
        // the 3 ms bin.
        QCOMPARE(qint64(counts.size()), r->dwellHistogram->getMaxIdx() + 1);
        QCOMPARE(counts[300], dwellCount);
    }

    // Thresholds change at once; an event in progress continues under them.
    void thresholdsChangeDuringAnEvent()
    {
        EventDetectionAnalysis analysis(1, 0, 10, 5, false, 0.01f, 0, 10, 0.01f);
        analysis.frequencyChanged(1000);
        // 12 starts an event at instant 1; 8 is not below 5, so it continues.
        feed(analysis, {0, 12, 8});
        analysis.setThresholds(20, 9, false);
        // Under the new end threshold 9, the first 8 ends the event (dwell 2 ms, mean 10); 15 and
        // 12 do not exceed the new start 20.
        feed(analysis, {8, 15, 12});
        QCOMPARE(analysis.getResult()->eventsCount, quint64(1));
        QCOMPARE(points(analysis), (Points{{(12 + 8) / 2.0, 2}}));
        // 21 starts, 20 and 25 stay at or above 9, 3 ends: dwell 3 ms, mean 22.
        feed(analysis, {21, 20, 25, 3});
        QCOMPARE(points(analysis), (Points{{(12 + 8) / 2.0, 2}, {(21 + 20 + 25) / 3.0, 3}}));
    }

    // A rate change drops an event in progress and its partial amplitude; the
    // next event's inter-event time counts from the change.
    void frequencyChangeDropsTheEventInProgress()
    {
        EventDetectionAnalysis analysis(1, 0, 10, 5, false, 0.01f, 0, 10, 0.01f);
        analysis.frequencyChanged(1000);
        feed(analysis, {0, 20, 20});
        analysis.frequencyChanged(500);
        QCOMPARE(analysis.getSamplingRate(), 500.0);
        // After the change bin 200, where the open event's 2 ms interval would fall, is empty.
        QCOMPARE(analysis.getResult()->interEventHistogram->getValueAt(200), qint64(0));
        // At 500 Hz an instant is 2 ms: 12 starts at the new stream's instant 1, giving (1 + 1) ×
        // 2 = 4 ms from the change, and 4 ends it two instants later, a 4 ms dwell at 12.
        feed(analysis, {6, 12, 12, 4});
        const EventDetectionAnalysis::Snapshot s = analysis.snapshot(10);
        QCOMPARE(s.eventsCount, quint64(1));
        QCOMPARE(s.avgInterEventTime, 0.004);
        QCOMPARE(::points(analysis), (Points{{12, 4}}));
    }

    // Points and averages survive a reset; the count follows at the next instant.
    void resetKeepsPoints()
    {
        EventDetectionAnalysis analysis(1, 0, 10, 5, false, 0.01f, 0, 10, 0.01f);
        analysis.frequencyChanged(1000);
        feed(analysis, {0, 12, 12, 12, 4, 0});
        const Histogram *before = analysis.dwellHistogram();
        analysis.reset();
        // reset swaps in a new histogram object rather than clearing the old one.
        QVERIFY(analysis.dwellHistogram() != before);
        QCOMPARE(analysis.dwellHistogram()->getValueAt(300), qint64(0));
        // Until an instant arrives, the result still shows the count and average from before the
        // reset.
        QCOMPARE(analysis.getResult()->eventsCount, quint64(1));
        QCOMPARE(analysis.getResult()->avgDwellTime, 0.003);
        feed(analysis, {0});
        // The count restarts at the first instant; with no event since, the dwell average stays as
        // it was.
        QCOMPARE(analysis.getResult()->eventsCount, quint64(0));
        QCOMPARE(analysis.getResult()->avgDwellTime, 0.003);
        // Counting from the reset, 12 is at instant 2, so the interval is 3 ms; the 1 ms dwell
        // alone sets the new average.
        feed(analysis, {0, 12, 4});
        QCOMPARE(points(analysis), (Points{{12, 3}, {12, 1}}));
        QCOMPARE(analysis.getResult()->avgInterEventTime, 0.003);
        QCOMPARE(analysis.getResult()->avgDwellTime, 0.001);
        QCOMPARE(analysis.snapshot(1).points.size(), std::size_t(1));
        QCOMPARE(analysis.snapshot(1).points.front().second, 1.0);
    }

    // The chosen channel is read; a batch whose instants lack it is skipped
    // whole and its instants do not count as time.
    void channelAndShortBatches()
    {
        EventDetectionAnalysis analysis(2, 1, 10, 5, false, 0.01f, 0, 10, 0.01f);
        analysis.frequencyChanged(1000);
        // Three instants carry one value, lacking channel 1; the fourth has it, at 50.
        Batch shortBatch;
        for (int i = 0; i < 3; ++i)
            shortBatch.add({50.0f});
        shortBatch.add({0.0f, 50.0f});
        // The whole batch is skipped, its fourth instant included, although 50 would start an
        // event.
        analysis.analyzeBuffer(&shortBatch.pointers);
        QCOMPARE(analysis.getResult()->eventsCount, quint64(0));
        Batch batch;
        for (float v : {0.0f, 12.0f, 12.0f, 12.0f, 4.0f, 0.0f})
            batch.add({100.0f, v});
        analysis.analyzeBuffer(&batch.pointers);
        const EventDetectionAnalysis::Snapshot s = analysis.snapshot(10);
        QCOMPARE(s.eventsCount, quint64(1));
        // The skipped instants add no time: a start at this batch's instant 1 gives 2 ms.
        QCOMPARE(s.avgInterEventTime, 0.002);
        QCOMPARE(::points(analysis), (Points{{12, 3}}));
    }

    // Both histograms together stay below 2^24 bins, or the detector is refused.
    void histogramSizeLimit_data()
    {
        QTest::addColumn<double>("maxMs");
        QTest::addColumn<float>("dwellBin");
        QTest::addColumn<float>("interBin");
        QTest::addColumn<qint64>("bins");
        // With a 10 ms maximum each histogram has 2 × 1100 + 1 = 2201 bins at 0.01 ms, and 2 × 110
        // + 1 = 221 at 0.1 ms.
        QTest::newRow("defaults") << 10.0 << 0.01f << 0.01f << qint64(2 * 2201);
        QTest::newRow("two bins") << 10.0 << 0.01f << 0.1f << qint64(2201 + 221);
        // This row and the next straddle the limit: 16777214 bins are accepted, 16777222 exceed
        // 2^24 = 16777216.
        QTest::newRow("largest accepted") << 3813003.0 << 1.0f << 1.0f << qint64(2 * 8388607);
        QTest::newRow("smallest refused") << 3813004.0 << 1.0f << 1.0f << qint64(2 * 8388611);
        // 1.1 × 1e6 ms is 1.1e8 bins of 0.01 ms, so 2 × 1.1e8 + 1 per histogram, as in the
        // defaults.
        QTest::newRow("upper 1e6, bin 0.01") << 1e6 << 0.01f << 0.01f << qint64(2 * 220000001);
    }
    void histogramSizeLimit()
    {
        QFETCH(double, maxMs);
        QFETCH(float, dwellBin);
        QFETCH(float, interBin);
        QFETCH(qint64, bins);
        QCOMPARE(EventDetectionAnalysis::histogramBins(maxMs, dwellBin, interBin), bins);
        // create logs a critical message, which must match word for word, and returns null.
        if (bins > EventDetectionAnalysis::MaxHistogramBins) {
            QTest::ignoreMessage(QtCriticalMsg,
                                 qPrintable(QString("Event detection not started: its histograms would need %1 bins, "
                                                    "more than 16777216 (raise the histogram bin or lower the "
                                                    "upper duration limit)")
                                                .arg(bins)));
            QVERIFY(!EventDetectionAnalysis::create(1, 0, 10, 5, false, dwellBin, 0, maxMs, interBin));
        } else if (bins < 10000) {
            std::unique_ptr<EventDetectionAnalysis> analysis(
                EventDetectionAnalysis::create(1, 0, 10, 5, false, dwellBin, 0, maxMs, interBin));
            QVERIFY(analysis);
            const EventDetectionResult *r = analysis->getResult();
            QCOMPARE(r->dwellHistogram->getBinsCount() + r->interEventHistogram->getBinsCount(), bins);
        }
    }

    // Noisy pulse trains against the numpy transcription: counts and bins
    // exactly, averages and points within 1e-12. The long train's events come
    // after 2^26 instants (335 s at 200 kHz), where a float clock steps 16 us.
    void matchesReference_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("10 kHz, positive") << "10k";
        QTest::newRow("200 kHz, negative") << "200k";
        QTest::newRow("200 kHz, after 2^26 instants") << "long";
    }
    void matchesReference()
    {
        QFETCH(QString, name);
        const Reference r = readReference(name);
        QVERIFY2(r.ok, qPrintable(name));
        // The file stores polarity as a number, nonzero meaning negative.
        EventDetectionAnalysis analysis(1, 0, float(r.first), float(r.second), r.negative != 0, float(r.dwellBin),
                                        r.minMs, r.maxMs, float(r.interBin));
        analysis.frequencyChanged(r.rate);
        {
            Feed feed(analysis);
            // The long train is rebuilt from a segment list: a header with the total instant count
            // and the noise, then start, length and level per pulse.
            if (name == "long") {
                QFile file(REFERENCE_DIR "/events_long_segments.txt");
                QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
                QTextStream in(&file);
                QString key;
                qint64 total = 0;
                double noise = 0;
                in >> key >> total >> key >> noise;
                qint64 i = 0;
                while (!in.atEnd()) {
                    qint64 start = -1, length = 0;
                    double level = 0;
                    in >> start >> length >> level;
                    // A failed read or a negative start ends the list; start begins at -1, so a
                    // read that sets nothing also stops here.
                    if (in.status() != QTextStream::Ok || start < 0)
                        break;
                    // Baseline noise around 0 up to the pulse, then the pulse at its level; i only
                    // moves forward, so segments must come in increasing order.
                    for (; i < start; ++i)
                        feed.push(segmentValue(i, 0.0, noise));
                    for (; i < start + length; ++i)
                        feed.push(segmentValue(i, level, noise));
                }
                // The last pulse must end past 2^26 instants, or the float-clock case goes
                // untested.
                QVERIFY(i > (qint64(1) << 26));
                for (; i < total; ++i)
                    feed.push(segmentValue(i, 0.0, noise));
            } else {
                // The shorter trains come as raw float32 samples.
                const std::vector<float> values = referenceRaw<float>("events_" + name + ".f32");
                QVERIFY(!values.empty());
                for (float v : values)
                    feed.push(v);
            }
        }
        const EventDetectionResult *result = analysis.getResult();
        QCOMPARE(result->eventsCount, r.count);
        // On failure the value is printed with 17 significant digits.
        QVERIFY2(closeTo(result->avgInterEventTime, r.avgInter), qPrintable(QString::number(result->avgInterEventTime, 'g', 17)));
        QVERIFY2(closeTo(result->avgDwellTime, r.avgDwell), qPrintable(QString::number(result->avgDwellTime, 'g', 17)));
        QCOMPARE(nonZeroBins(*result->dwellHistogram), r.dwell);
        QCOMPARE(nonZeroBins(*result->interEventHistogram), r.inter);
        const std::vector<std::pair<double, double>> &points = *result->amplitudeDwellPoints;
        QCOMPARE(int(points.size()), r.points.size());
        for (int i = 0; i < r.points.size(); ++i) {
            const auto &p = points[std::size_t(i)];
            QVERIFY2(closeTo(p.first, r.points[i].first) && closeTo(p.second, r.points[i].second),
                     qPrintable(QString("point %1: %2 %3").arg(i).arg(p.first, 0, 'g', 17).arg(p.second, 0, 'g', 17)));
        }
    }

    // A worker detecting while the GUI thread reads, resets and retunes: the
    // sanitizers watch that replaced histograms are never touched after release.
    void resetWhileDetecting()
    {
        EventDetectionAnalysis analysis(1, 0, 10, 5, false, 0.01f, 0, 10, 0.01f);
        Batch batch;
        for (int i = 0; i < 1000; ++i)
            batch.add({i % 10 < 3 ? 12.0f : 0.0f});
        BusyWorker worker([&] { analysis.analyzeBuffer(&batch.pointers); });
        // At least 200 rounds, and on until worker.count() reaches 20, so reads and changes
        // overlap the detection.
        for (int round = 0; round < 200 || worker.count() < 20; ++round) {
            const EventDetectionAnalysis::Snapshot s = analysis.snapshot(65536);
            QVERIFY(s.points.size() <= 65536);
            for (const auto &p : s.points)
                QCOMPARE(p.first, 12.0);
            QVERIFY(analysis.dwellHistogram()->getValueAt(0) >= 0);
            // Reset every 10th round, rate change at rounds 5, 30, 55 and so on (1000 Hz when
            // round % 50 == 5, else 2000), thresholds every 7th.
            if (round % 10 == 0)
                analysis.reset();
            if (round % 25 == 5)
                analysis.frequencyChanged(round % 50 == 5 ? 1000 : 2000);
            if (round % 7 == 0)
                analysis.setThresholds(10, 5, false);
        }
    }
};

// Builds main without a GUI application; the moc include after it compiles the meta-object code
// for this file's Q_OBJECT class.
QTEST_GUILESS_MAIN(TestEventDetection)
#include "tst_eventdetection.moc"
