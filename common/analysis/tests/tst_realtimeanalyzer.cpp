// The analysis base: the default batch feed and the ownership of the result.
#include "common/analysis/RealTimeAnalyzer.h"

#include "common/testsupport/Wrappers.h"

#include <QtTest>

namespace {

// Records each value analyzed, and flags its own deletion through resultDeleted so a test can see
// when its owner deletes it.
struct Trace
{
    std::vector<float> seen;
    bool *resultDeleted = nullptr;
    ~Trace()
    {
        if (resultDeleted)
            *resultDeleted = true;
    }
};

// Overrides neither analyzeBuffer() nor getName().
class Plain : public RealTimeAnalyzer<Trace>
{
public:
    Plain() : RealTimeAnalyzer(2, 1) { result = new Trace(); }
    // Each instant is added as {0, i}, so reading channel 1 records i.
    void analyze(DataWrapper *instant) override { result->seen.push_back(instant->getValue(channelIndex)); }
};

} // namespace

class TestRealTimeAnalyzer : public QObject
{
    Q_OBJECT
private slots:
    void analyzeOncePerInstantInOrder()
    {
        Plain analysis;
        IRealTimeAnalyzer *feed = &analysis;
        Batch first, second;
        for (int i = 0; i < 5; ++i)
            first.add({0.0f, float(i)});
        for (int i = 5; i < 8; ++i)
            second.add({0.0f, float(i)});
        // Two batches of 5 and 3 instants go through the base interface; the expected result 0 to
        // 7 means one analyze() call per instant, in feed order, across batches.
        feed->analyzeBuffer(&first.pointers);
        feed->analyzeBuffer(&second.pointers);
        feed->finishConsuming();
        QCOMPARE(analysis.getResult()->seen, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
        // Without an override, the name is an empty string.
        QCOMPARE(feed->getName(), QString());
        QCOMPARE(analysis.getChannelsCount(), 2);
        QCOMPARE(analysis.getChannelIndex(), 1);
    }

    void resultGoesWithTheAnalysis()
    {
        bool deleted = false;
        {
            Plain analysis;
            Trace *result = analysis.getResult();
            QCOMPARE(analysis.getResult(), result); // never a copy
            // Set on the very object the analysis holds, so its destruction at the closing brace
            // sets deleted.
            result->resultDeleted = &deleted;
        }
        QVERIFY(deleted);
    }
};

QTEST_GUILESS_MAIN(TestRealTimeAnalyzer)
#include "tst_realtimeanalyzer.moc"
