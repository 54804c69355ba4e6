#include "common/testsupport/Consumers.h"
#include "common/testsupport/FakeProducer.h"
#include "common/testsupport/MessageLog.h"

#include <QtTest>

#include <QSemaphore>
#include <QVector>

#include <mutex>
#include <thread>

namespace {

// Blocks the producer's thread inside a link call until the test lets it go.
struct Gate
{
    QSemaphore entered;
    QSemaphore release;
    void pass()
    {
        entered.release();
        release.acquire();
    }
};

// A clock that only notes the waits asked of it, from any thread.
class NotingClock : public SeamClock
{
public:
    NotingClock() { SeamClock::install(this); }
    ~NotingClock() override { SeamClock::install(nullptr); }
    void waitMs(int ms) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        waits.append(ms);
    }
    QVector<int> noted() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return waits;
    }

private:
    mutable std::mutex mutex;
    QVector<int> waits;
};

} // namespace

class TestProducer : public QObject
{
    Q_OBJECT
private slots:
    void startFailsWhenTheLinkDoesNotOpen()
    {
        MessageLog log;
        FakeProducer producer;
        producer.openSucceeds = false;
        QVERIFY(!producer.start());
        QVERIFY(!producer.isRunning());
        QVERIFY(!producer.isLoopActive());
        QCOMPARE(log.texts(QtDebugMsg), QStringList{"Error connecting a producer"});
        QCOMPARE(producer.events(), QStringList{"open"});
    }

    // A second start leaves the running producer and its ring alone.
    void startTwice()
    {
        FakeProducer producer;
        QVERIFY(producer.start());
        std::vector<DataPacket> block(128);
        QVERIFY(producer.getBuffer().putBlock(block.data()));
        QVERIFY(producer.start());
        QCOMPARE(producer.getBuffer().filledCount(), 128);
        QCOMPARE(producer.events(), QStringList{"open"});
        producer.stop();
    }

    // stop() closes the link and returns once the loop has ended; the
    // producer can be started again, on a fresh ring.
    void stopEndsTheLoopAndRestarts()
    {
        MessageLog log;
        FakeProducer producer;
        producer.packetsToSend = 1280;
        QVERIFY(producer.start());
        QTRY_COMPARE(producer.sent.load(), 1280);
        producer.stop();
        QVERIFY(!producer.isLoopActive());
        QVERIFY(!producer.linkOpen.load());
        QCOMPARE(log.texts(QtInfoMsg), QStringList{"Producer terminated"});
        QCOMPARE(producer.getBuffer().filledCount(), 1280);

        QVERIFY(producer.start());
        QCOMPARE(producer.getBuffer().filledCount(), 0);
        producer.packetsToSend = 128;
        QTRY_COMPARE(producer.getBuffer().filledCount(), 128);
        producer.stop();
        QCOMPARE(producer.events(), (QStringList{"open", "close", "open", "close"}));
        QCOMPARE(log.count("Producer terminated"), 2);
    }

    // Loss and recovery with every outcome of the close and the reopen; the
    // producer reads on once the link is back.
    void recovery_data()
    {
        QTest::addColumn<bool>("closeSucceeds");
        QTest::addColumn<int>("reopenFailures");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("lost");
        QTest::addColumn<int>("pauses");

        QTest::newRow("close and reopen succeed")
            << true << 0
            << QStringList{"Connestion lost", "Connection closed", "Connection re-established"} << 1 << 0;
        QTest::newRow("close fails")
            << false << 0
            << QStringList{"Connestion lost", "Failed closing connection", "Connection re-established"} << 1 << 1;
        QTest::newRow("reopen fails once")
            << true << 1
            << QStringList{"Connestion lost", "Connection closed", "Failed re-establishing connection",
                           "Connestion lost", "Connection closed", "Connection re-established"}
            << 2 << 1;
    }
    void recovery()
    {
        QFETCH(bool, closeSucceeds);
        QFETCH(int, reopenFailures);
        QFETCH(QStringList, messages);
        QFETCH(int, lost);
        QFETCH(int, pauses);

        // The pauses after a failed step go through the clock, so none is waited here.
        NotingClock clock;
        MessageLog log;
        FakeProducer producer;
        producer.closeSucceeds = closeSucceeds;
        producer.reopenFailures = reopenFailures;
        producer.readFailures = 1;
        QVERIFY(producer.start());
        QTRY_COMPARE(producer.restored.load(), 1);
        producer.packetsToSend = 256;
        QTRY_COMPARE(producer.getBuffer().filledCount(), 256);
        QCOMPARE(producer.lost.load(), lost);
        QCOMPARE(producer.restored.load(), 1);
        QCOMPARE(log.texts(QtDebugMsg), messages);
        const QStringList events = producer.events();
        QCOMPARE(events.count("lost"), lost);
        QCOMPARE(events.last(), QString("restored"));
        producer.stop();
        QCOMPARE(log.texts(QtInfoMsg), QStringList{"Producer terminated"});
        QCOMPARE(clock.noted(), QVector<int>(pauses, FakeProducer::RecoveryPauseMs));
    }

    // A stop that arrives while the link is being reopened, or between the
    // close and the reopen, ends the loop with the link closed.
    void stopDuringRecovery_data()
    {
        QTest::addColumn<bool>("duringReopen");
        QTest::newRow("during the reopen") << true;
        QTest::newRow("between close and reopen") << false;
    }
    void stopDuringRecovery()
    {
        QFETCH(bool, duringReopen);
        MessageLog log;
        FakeProducer producer;
        Gate gate;
        if (duringReopen)
            producer.onReopen = [&] { gate.pass(); };
        else
            producer.onRecoveryClose = [&] { gate.pass(); };
        producer.readFailures = 1;
        QVERIFY(producer.start());
        QVERIFY(gate.entered.tryAcquire(1, 5000));

        std::thread stopper([&] { producer.stop(); });
        QTRY_VERIFY(!producer.isRunning());
        gate.release.release();
        stopper.join();

        QVERIFY(!producer.isLoopActive());
        QVERIFY(!producer.linkOpen.load());
        QCOMPARE(producer.events().last(), QString("close"));
        QCOMPARE(producer.restored.load(), 0);
        if (!duringReopen)
            QVERIFY(!producer.events().contains("reopen"));
        QCOMPARE(log.count("Producer terminated"), 1);
    }

    // stopWithin() waits for the pass under way in the caller's steps, and
    // closes the link once it has returned; a pass held past its bound is
    // left running with the link open, which the next stop() closes.
    void stopWithinAHeldPass_data()
    {
        QTest::addColumn<bool>("returnsInTime");
        QTest::newRow("the pass returns during the wait") << true;
        QTest::newRow("the pass held past the bound") << false;
    }
    void stopWithinAHeldPass()
    {
        QFETCH(bool, returnsInTime);
        FakeProducer producer;
        // A pass held at its start, as by a read held up in the driver.
        WorkerGate gate;
        const OpenAtExit opened{gate};
        producer.onPass = [&] { gate.pass(); };
        QVERIFY(producer.start());
        gate.close();
        QVERIFY(gate.entered.tryAcquire(1, 5000));
        int steps = 0;
        const bool ended = producer.stopWithin(returnsInTime ? 60000 : 200, [&] {
            if (++steps == 3 && returnsInTime)
                gate.openWide();
            QThread::msleep(10);
        });
        QCOMPARE(ended, returnsInTime);
        QVERIFY(steps > 0);
        QVERIFY(!producer.isRunning());
        QCOMPARE(producer.isLoopActive(), !returnsInTime);
        QCOMPARE(producer.linkOpen.load(), !returnsInTime);
        QCOMPARE(producer.events().count("close"), returnsInTime ? 1 : 0);
        if (!returnsInTime)
            gate.openWide();
        producer.stop();
        QVERIFY(!producer.isLoopActive());
        QVERIFY(!producer.linkOpen.load());
        QCOMPARE(producer.events(), (QStringList{"open", "close"}));
    }

    // A read that fails because a stop closed the link is no loss.
    void stopIsNoLoss()
    {
        MessageLog log;
        FakeProducer producer;
        QVERIFY(producer.start());
        QTest::qWait(20);
        producer.stop();
        QCOMPARE(producer.lost.load(), 0);
        QCOMPARE(log.count("Connestion lost"), 0);
    }

    void takeBlockAndTake()
    {
        FakeProducer producer;
        BufferManager<DataPacket> &ring = producer.getBuffer();
        std::vector<DataPacket> block;
        for (int i = 0; i < 256; ++i)
            block.push_back(FakeProducer::numbered(i));
        QVERIFY(ring.putBlock(block.data()));
        QVERIFY(ring.putBlock(block.data() + 128));
        std::vector<DataPacket> out(128);
        producer.takeBlock(out.data());
        QCOMPARE(FakeProducer::number(out.front()), 0);
        QCOMPARE(FakeProducer::number(out.back()), 127);
        QCOMPARE(FakeProducer::number(producer.take()), 128);
        DataPacket p;
        producer.take(p);
        QCOMPARE(FakeProducer::number(p), 129);
        QCOMPARE(ring.freeCount(), 2048 - 126);
    }
};

QTEST_GUILESS_MAIN(TestProducer)
#include "tst_Producer.moc"
