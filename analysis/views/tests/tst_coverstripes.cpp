#include "analysis/views/CoverStripes.h"

#include <QtTest>

#include <algorithm>
#include <thread>
#include <vector>

// The stripes of the trace covers are claimed from one counter by the
// calling thread and the pool's helpers at once. A claim in two steps (read,
// then move on) lets two threads take one stripe, or a stripe past the last,
// and miscounts the stripes done, so the run may never end. The stripes here
// are many and short, so the threads claim against each other all the time.
// Meant for the thread sanitizer too, which also reports two threads taking
// one stripe at once.
class TestCoverStripes : public QObject
{
    Q_OBJECT

private slots:
    void eachStripeIsTakenOnceOnSeveralThreads()
    {
        constexpr size_t Count = 20000;
        QString wrong;
        int mostThreads = 0;
        // The rounds on a thread of their own, as the GUI thread runs them
        // beside the pool's (and apart from the test runner's thread, whose
        // races the sanitizer's rules leave out).
        std::thread caller([&] {
            // Twenty rounds at least, more until a helper has joined one (a
            // loaded machine may start none before the caller is through).
            for (int round = 0; wrong.isEmpty() && round < 500 && (round < 20 || mostThreads < 2); ++round) {
                // Plain slots: two threads writing one are a race the sanitizer sees.
                std::vector<int> taken(Count, 0);
                std::vector<std::thread::id> by(Count);
                CoverStripes::run(Count, [&](size_t i) {
                    // Told at once on the thread that finds it: a run whose
                    // stripes were miscounted may never come back.
                    if (i >= Count)
                        qFatal("stripe %zu claimed, past the last (%zu)", i, Count - 1);
                    if (taken[i]++ != 0)
                        qFatal("stripe %zu taken twice", i);
                    by[i] = std::this_thread::get_id();
                });
                for (size_t i = 0; i < Count && wrong.isEmpty(); ++i)
                    if (taken[i] != 1)
                        wrong = QString("round %1: stripe %2 taken %3 times").arg(round).arg(i).arg(taken[i]);
                std::sort(by.begin(), by.end());
                mostThreads = std::max(mostThreads, int(std::unique(by.begin(), by.end()) - by.begin()));
            }
        });
        caller.join();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // Else the counter was never shared and the test proved nothing.
        if (mostThreads < 2)
            QSKIP("no helper joined a round: the pool had no thread free in time");
    }
};

QTEST_MAIN(TestCoverStripes)
#include "tst_coverstripes.moc"
