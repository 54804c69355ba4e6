/*
 * Checks the step detection on synthetic one-channel traces at 1 kHz. It covers recorded and
 * merged levels, end-of-run handling, statistics and histograms, the merge rule on its own, the
 * hand-over of the result, and the texts and saved body of the report.
 */
#include "analysis/offline/steps/CurrentStepDetectionAnalysis.h"
#include "analysis/offline/steps/CurrentStepReport.h"

#include "common/testsupport/Wrappers.h"

#include <QFile>
#include <QtTest>

#include <cmath>
#include <memory>
#include <numeric>
#include <type_traits>

using pnq::CurrentStepDetectionAnalysis;
using pnq::StepLevel;

// Lets QTest columns hold level lists.
Q_DECLARE_METATYPE(std::vector<StepLevel>)

namespace {

// A trace of (samples, level) segments, one channel.
std::vector<float> trace(std::initializer_list<std::pair<int, float>> segments)
{
    std::vector<float> values;
    for (const auto &s : segments)
        values.insert(values.end(), std::size_t(s.first), s.second);
    return values;
}

// Runs the analysis at 1 kHz, T = 1, D = 5 ms, as the window does: every
// sample, then the end check and the statistics.
std::unique_ptr<CurrentStepDetectionAnalysis> run(const std::vector<float> &values, double range = 50.0)
{
    // The arguments are channel 0 of 1, threshold 1, minimum 5 ms, start 0 and 1000 samples per
    // second, so one sample is one millisecond.
    auto analysis = std::make_unique<CurrentStepDetectionAnalysis>(0, 1, 1.0, 5.0, 0.0, 1000.0, range);
    Batch batch = batchOf(int(values.size()), 1, [&](int i, int) { return values[std::size_t(i)]; });
    // The whole trace goes in as one batch.
    analysis->analyzeBuffer(&batch.pointers);
    analysis->checkLastStep();
    analysis->computeAverages();
    return analysis;
}

void compareLevels(const std::vector<StepLevel> &actual, const std::vector<StepLevel> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual[i].start, expected[i].start);
        QCOMPARE(actual[i].end, expected[i].end);
        QCOMPARE(actual[i].mean, expected[i].mean);
    }
}

} // namespace

class TestCurrentStepDetection : public QObject
{
    Q_OBJECT

private slots:
    void oneUpwardStep()
    {
        // The candidate starts at 100 ms and is accepted at 106 ms, so the zero level ends at 101
        // and starts at 6 - 5 = 1. The end check at 199 ms closes the ten level at 194.
        const auto analysis = run(trace({{100, 0.0f}, {100, 10.0f}}));
        compareLevels(analysis->recordedLevels(), {{1, 101, 0}, {101, 194, 10}});
        const pnq::CurrentStepDetectionResult *r = analysis->getResult();
        compareLevels(r->steps, {{1, 101, 0}, {101, 194, 10}});
        QCOMPARE(r->upwardSteps, 1);
        QCOMPARE(r->averageAmplitude, 10.0);
        QVERIFY(std::isnan(r->averageDuration)); // no inner level
        // A step of 10, with bins of T/10 = 0.1, lands in bin 100.
        QCOMPARE(r->amplitudeHistogram->getValueAt(100), qint64(1));
        const std::vector<qint64> durations = r->durationHistogram->getCounts();
        // With only two levels neither level is inner, so the duration histogram stays empty.
        QCOMPARE(std::accumulate(durations.begin(), durations.end(), qint64(0)), qint64(0));
    }

    void traces_data()
    {
        QTest::addColumn<std::vector<float>>("values");
        QTest::addColumn<std::vector<StepLevel>>("recorded");
        QTest::addColumn<std::vector<StepLevel>>("steps");

        // The excursion starts a candidate, the next sample is back at the
        // level: nothing is recorded and the level's mean stays 0.
        const std::vector<StepLevel> flat{{1, 194, 0}};
        // Sample 101 is kind 1, so the level resumes and the end check records it whole.
        QTest::newRow("one-sample excursion")
            << trace({{100, 0.0f}, {1, 10.0f}, {99, 0.0f}}) << flat << flat;
        // The first sample never starts a candidate; the end check records.
        QTest::newRow("constant") << trace({{200, 0.0f}}) << flat << flat;
        // Accepted at 6 ms; the end check needs strictly more than D after it.
        QTest::newRow("constant, ending D after acceptance") << trace({{12, 3.0f}}) << std::vector<StepLevel>()
                                                              << std::vector<StepLevel>();
        // Thirteen samples end at 12 ms, 6 past acceptance, giving {6 - 5, 12 - 5} = {1, 7}.
        // Twelve samples end at 11 ms, only 5 past acceptance.
        QTest::newRow("constant, ending past D after acceptance") << trace({{13, 3.0f}})
                                                                  << std::vector<StepLevel>{{1, 7, 3}}
                                                                  << std::vector<StepLevel>{{1, 7, 3}};
        // Acceptance keeps the old reference: a dip to the old level just
        // after it starts a candidate instead of joining the new level.
        QTest::newRow("dip right after acceptance")
            << trace({{100, 0.0f}, {7, 10.0f}, {1, 0.0f}, {192, 10.0f}})
            << std::vector<StepLevel>{{1, 101, 0}, {101, 109, 10}, {109, 294, 10}}
            << std::vector<StepLevel>{{1, 101, 0}, {101, 294, 10}};
        // A run that ends searching records neither level nor candidate.
        QTest::newRow("ends searching") << trace({{100, 0.0f}, {3, 10.0f}}) << std::vector<StepLevel>()
                                        << std::vector<StepLevel>();
        // Without samples the end check returns at once and nothing is recorded.
        QTest::newRow("no samples") << std::vector<float>() << std::vector<StepLevel>() << std::vector<StepLevel>();
    }

    void traces()
    {
        QFETCH(std::vector<float>, values);
        QFETCH(std::vector<StepLevel>, recorded);
        QFETCH(std::vector<StepLevel>, steps);
        // Checks both the raw levels and those left after merging.
        const auto analysis = run(values);
        compareLevels(analysis->recordedLevels(), recorded);
        compareLevels(analysis->getResult()->steps, steps);
    }

    void staircase()
    {
        const auto analysis = run(trace({{100, 0.0f}, {200, 10.0f}, {300, 20.0f}, {100, 5.0f}}));
        const pnq::CurrentStepDetectionResult *r = analysis->getResult();
        // Each boundary is one millisecond past the step, since acceptance at step + 6 ms is
        // shifted back by 5.
        compareLevels(r->steps, {{1, 101, 0}, {101, 301, 10}, {301, 601, 20}, {601, 694, 5}});
        QCOMPARE(r->upwardSteps, 2);
        // Absolute steps of 10, 10 and 15 over three steps.
        QCOMPARE(r->averageAmplitude, 35.0 / 3.0);
        QCOMPARE(r->averageDuration, 250.0); // inner levels only
        // Steps of +10 fall in bin 100 twice and -15 in bin -150. Durations of 200 and 300 ms,
        // with bins of 0.5, fall in bins 400 and 600.
        QCOMPARE(r->amplitudeHistogram->getValueAt(100), qint64(2));
        QCOMPARE(r->amplitudeHistogram->getValueAt(-150), qint64(1));
        QCOMPARE(r->durationHistogram->getValueAt(400), qint64(1));
        QCOMPARE(r->durationHistogram->getValueAt(600), qint64(1));
        QCOMPARE(r->durationHistogram->getValueAt(2), qint64(0)); // the edge levels give no duration

        const QVector<QPointF> line = pnq::stepLine(r->steps);
        // The first level contributes only its end and the last only its start; shared times give
        // the vertical joins.
        const QVector<QPointF> expected{{0.101, 0},  {0.101, 10}, {0.301, 10},
                                        {0.301, 20}, {0.601, 20}, {0.601, 5}};
        QCOMPARE(line, expected);
    }

    void merging_data()
    {
        QTest::addColumn<std::vector<StepLevel>>("levels");
        QTest::addColumn<std::vector<StepLevel>>("steps");
        // Weighted by duration: (10 × 1.0 + 20 × 1.5) / 30 = 4/3.
        QTest::newRow("within T") << std::vector<StepLevel>{{0, 10, 1.0}, {10, 30, 1.5}}
                                  << std::vector<StepLevel>{{0, 30, 4.0 / 3.0}};
        // A difference equal to T still merges, since only more than T keeps levels apart: (10 +
        // 40) / 30 = 5/3.
        QTest::newRow("exactly T") << std::vector<StepLevel>{{0, 10, 1.0}, {10, 30, 2.0}}
                                   << std::vector<StepLevel>{{0, 30, 5.0 / 3.0}};
        QTest::newRow("beyond T") << std::vector<StepLevel>{{0, 10, 1.0}, {10, 30, 2.5}}
                                  << std::vector<StepLevel>{{0, 10, 1.0}, {10, 30, 2.5}};
        // The merged level is compared with the next one.
        // The next level is compared with the merged one (0.5), not with 1.0.
        QTest::newRow("merged, then apart") << std::vector<StepLevel>{{0, 10, 0.0}, {10, 20, 1.0}, {20, 30, 1.9}}
                                            << std::vector<StepLevel>{{0, 20, 0.5}, {20, 30, 1.9}};
        QTest::newRow("none") << std::vector<StepLevel>() << std::vector<StepLevel>();
    }

    void merging()
    {
        QFETCH(std::vector<StepLevel>, levels);
        QFETCH(std::vector<StepLevel>, steps);
        const std::vector<StepLevel> merged = CurrentStepDetectionAnalysis::mergeLevels(levels, 1.0);
        QCOMPARE(merged.size(), steps.size());
        for (std::size_t i = 0; i < merged.size(); ++i) {
            QCOMPARE(merged[i].start, steps[i].start);
            QCOMPARE(merged[i].end, steps[i].end);
            // Weighted means such as 4/3 are compared within 1e-12 rather than exactly.
            QVERIFY2(std::fabs(merged[i].mean - steps[i].mean) < 1e-12, qPrintable(QString::number(merged[i].mean)));
        }
    }

    void endCheckWithoutSamples()
    {
        CurrentStepDetectionAnalysis analysis(0, 1, 1.0, 5.0, 0.0, 1000.0, 200.0);
        // Counts past 2^32 samples of a long run.
        static_assert(std::is_same_v<decltype(analysis.sampleCount()), std::uint64_t>);
        analysis.checkLastStep();
        QCOMPARE(analysis.sampleCount(), std::uint64_t(0));
        // With no levels the averages stay NaN, which shows as "---".
        analysis.computeAverages();
        QVERIFY(analysis.getResult()->steps.empty());
        QCOMPARE(pnq::stepAverageText(analysis.getResult()->averageAmplitude), QStringLiteral("---"));
    }

    void handOver()
    {
        auto analysis = run(trace({{100, 0.0f}, {100, 10.0f}}));
        // The unique_ptr takes over the pointer and frees it at the end of the test.
        std::unique_ptr<pnq::CurrentStepDetectionResult> taken(analysis->takeResult());
        QVERIFY(taken);
        QCOMPARE(taken->steps.size(), std::size_t(2));
        // After the hand-over the analysis reports no result.
        QVERIFY(!analysis->getResult());
        analysis.reset(); // must not free what was handed over
        // The histogram is still readable after the analysis is gone.
        QCOMPARE(taken->amplitudeHistogram->getValueAt(100), qint64(1));
    }

    void texts_data()
    {
        QTest::addColumn<double>("ms");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        QTest::newRow("1500 ms") << 1500.0 << "1.5" << "[s]";
        // 1000 ms is the largest value kept in ms.
        QTest::newRow("1000 ms") << 1000.0 << "1000" << "[ms]";
        // Six significant digits.
        QTest::newRow("2/3 ms") << 2.0 / 3.0 << "0.666667" << "[ms]";
        // NaN keeps the seconds unit.
        QTest::newRow("undefined") << std::nan("") << "---" << "[s]";
    }

    void texts()
    {
        QFETCH(double, ms);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        const auto text = pnq::stepDurationText(ms);
        QCOMPARE(text.first, value);
        QCOMPARE(text.second, unit);
        // The average text uses the same six-digit format and the same "---".
        QCOMPARE(pnq::stepAverageText(ms), std::isnan(ms) ? QStringLiteral("---") : QString::number(ms, 'g', 6));
    }

    void body()
    {
        // Uses the same two-level trace as oneUpwardStep, with range 50 and the C locale, so the
        // numbers match the golden file on any system.
        const auto analysis = run(trace({{100, 0.0f}, {100, 10.0f}}), 50.0);
        const pnq::CurrentStepBodyInfo info{0, 50.0, QStringLiteral("[pA]"), 1.0, 5.0};
        const QString body = pnq::currentStepBody(*analysis->getResult(), info, QStringLiteral(";"), QLocale::c());
        QFile golden(QStringLiteral(TEST_DATA_DIR "/currentstep_body.csv"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        // Both sides are split on newlines, so the file must end with one newline as the body
        // does.
        const QStringList expected = QString::fromUtf8(golden.readAll()).split(QLatin1Char('\n'));
        const QStringList actual = body.split(QLatin1Char('\n'));
        QCOMPARE(actual.size(), expected.size());
        for (int i = 0; i < actual.size(); ++i)
            QCOMPARE(actual[i], expected[i]);
        // Skips the six head lines and the empty string after the final newline.
        for (int i = 6; i < actual.size() - 1; ++i)
            QCOMPARE(actual[i].count(QLatin1Char(';')), 6);
    }

    void bodyWithoutHistograms()
    {
        pnq::CurrentStepDetectionResult empty; // as a saved file rebuilds it
        // An empty result has no steps and null histograms, so only the six head lines are
        // written.
        const QString body = pnq::currentStepBody(empty, {}, QStringLiteral(","), QLocale::c());
        QCOMPARE(body.count(QLatin1Char('\n')), 6);
    }
};

// Runs the tests without a QApplication.
QTEST_APPLESS_MAIN(TestCurrentStepDetection)
#include "tst_currentstepdetection.moc"
