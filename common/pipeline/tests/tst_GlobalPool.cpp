// The pool the programs' runnables go to, and the tracker that waits for
// them: a wait for the run sees it done even when asked for at once, and
// the pool is there to use after an application has gone (Qt's is not).
#include "common/pipeline/GlobalPool.h"
#include "common/pipeline/PoolRoom.h"
#include "common/pipeline/RunTracker.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

namespace {

// Counts its runs; never deleted by the pool.
class Tracked : public QRunnable
{
public:
    Tracked() { setAutoDelete(false); }
    void run() override
    {
        const RunTracker::Scope scope = tracker.enter();
        ++runs;
    }

    RunTracker tracker;
    std::atomic<int> runs{0};
};

} // namespace

class TestGlobalPool : public QObject
{
    Q_OBJECT

private slots:
    // From the second round on an idle pool thread is woken for the queued
    // run; a wait that took it back would return before it ran.
    void waitForRunSeesTheRunDone()
    {
        for (int round = 0; round < 500; ++round) {
            Tracked tracked;
            tracked.tracker.start(&tracked, 0);
            tracked.tracker.waitForRun();
            QCOMPARE(tracked.runs.load(), 1);
            QVERIFY(!tracked.tracker.isBusy());
        }
    }

    // Last: once its application has gone, Qt gives no pool to the tests after it.
    void usableAfterAnApplicationEnded()
    {
        {
            int argc = 1;
            char name[] = "tst_GlobalPool";
            char *argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            QCOMPARE(utils::globalPool(), QThreadPool::globalInstance());
            utils::makePoolRoom(1);
        }
        if (QThreadPool::globalInstance())
            QSKIP("this Qt keeps its global pool after its application");
        QThreadPool *pool = utils::globalPool();
        QVERIFY(pool);
        QCOMPARE(utils::globalPool(), pool);
        utils::makePoolRoom(2);
        QVERIFY(pool->maxThreadCount() >= 2);

        Tracked ran, taken;
        ran.tracker.start(&ran, 0);
        ran.tracker.waitForRun();
        QCOMPARE(ran.runs.load(), 1);
        // A run taken back before it started, or waited for: either way over.
        taken.tracker.start(&taken, 0);
        taken.tracker.wait(&taken);
        QVERIFY(!taken.tracker.isBusy());
        QVERIFY(taken.runs.load() <= 1);
    }
};

QTEST_APPLESS_MAIN(TestGlobalPool)
#include "tst_GlobalPool.moc"
