// Room in the global pool: long runnables already holding every thread do
// not keep the next one queued.
#include "common/pipeline/PoolRoom.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

namespace {

// Holds its thread until released.
class Holder : public QRunnable
{
public:
    // Signals `started` once it holds a pool thread, then blocks until `release` is given.
    explicit Holder(QSemaphore &started, QSemaphore &release) : started(started), release(release) {}
    void run() override
    {
        started.release();
        release.acquire();
    }

private:
    QSemaphore &started;
    QSemaphore &release;
};

} // namespace

class TestPoolRoom : public QObject
{
    Q_OBJECT

private slots:
    void room_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("expected");
        // The maximum becomes held plus threads when that sum exceeds it: 2 held and 3 more need
        // 5. With a maximum of 8 there is room already, so it stays. With 1 held and 2 more, 3 are
        // needed.
        QTest::newRow("full pool grows") << 2 << 2 << 3 << 5;
        QTest::newRow("room enough stays") << 8 << 2 << 3 << 8;
        QTest::newRow("just enough grows") << 2 << 1 << 2 << 3;
    }
    void room()
    {
        QFETCH(int, maximum);
        QFETCH(int, held);
        QFETCH(int, threads);
        QFETCH(int, expected);
        // Changes the shared global pool, so the previous maximum is restored at the end.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int before = pool->maxThreadCount();
        pool->setMaxThreadCount(maximum);
        QSemaphore started, release;
        for (int i = 0; i < held; ++i)
            pool->start(new Holder(started, release));
        // All held runnables must really occupy threads before makePoolRoom counts the busy ones.
        QVERIFY(started.tryAcquire(held, 10000));
        utils::makePoolRoom(threads);
        QCOMPARE(pool->maxThreadCount(), expected);
        // What the room was made for starts at once.
        for (int i = 0; i < threads; ++i)
            pool->start(new Holder(started, release));
        QVERIFY(started.tryAcquire(threads, 10000));
        // All Holders wait on one semaphore, so one release covers the held runnables and the new
        // ones.
        release.release(held + threads);
        QVERIFY(pool->waitForDone(10000));
        pool->setMaxThreadCount(before);
    }
};

QTEST_MAIN(TestPoolRoom)
#include "tst_PoolRoom.moc"
