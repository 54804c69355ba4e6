// A signal that comes while the handlers are in place but not listened to
// (the window is still being made) is neither lost nor fatal: it is read,
// once, as soon as the program listens, with the moment it came. One read
// before the window stands (a box of the start open) closes the box, and the
// window once it stands. A program's own closing gets the window and that
// moment; its hook runs when the signal comes.
#include "common/widgets/QuitSignals.h"

#include "common/pipeline/SeamClock.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <csignal>

namespace {
std::atomic<int> hookRuns{0};
void countHookRun()
{
    ++hookRuns;
}
} // namespace

class TestQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalWaitsUntilListening_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void signalWaitsUntilListening()
    {
        QFETCH(int, signal);
        QList<int> seen;
        qint64 caughtMs = -1;
        {
            QuitSignals handlers([&](int s, qint64 ms) {
                seen << s;
                caughtMs = ms;
            });
            QVERIFY(handlers.isInstalled());
            handlers.setListening(false);
            const qint64 before = SeamClock::steadyMs();
            QCOMPARE(::raise(signal), 0);
            const qint64 after = SeamClock::steadyMs();
            QTest::qWait(200);
            QVERIFY(seen.isEmpty());
            handlers.setListening(true);
            QTRY_COMPARE(seen, QList<int>{signal});
            QTest::qWait(50);
            QCOMPARE(seen, QList<int>{signal});
            // When it came, not when it was read.
            QVERIFY2(caughtMs >= before && caughtMs <= after,
                     qPrintable(QString("caught at %1, raised within [%2, %3]").arg(caughtMs).arg(before).arg(after)));
        }
        // Gone: the default actions are back.
        struct sigaction now = {};
        QCOMPARE(sigaction(signal, nullptr, &now), 0);
        QVERIFY(now.sa_handler == SIG_DFL);
    }

    void signalBeforeTheWindowClosesItOnceItStands()
    {
        auto handlers = QuitSignals::endingAsClosed();
        QVERIFY(handlers->isInstalled());
        QMessageBox box(QMessageBox::Warning, "Start", "A box of the start");
        QTimer::singleShot(0, &box, [] { ::raise(SIGTERM); });
        // The signal is read in the box's loop: the box goes.
        box.exec();
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        handlers->windowStands(window);
        QTRY_VERIFY(!window.isVisible());
        // The quit it asked for is spent.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }

    void aProgramsClosingGetsTheWindowAndTheMoment()
    {
        QWidget *closed = nullptr;
        qint64 caughtMs = -1;
        auto handlers = QuitSignals::endingAsClosed([&](QWidget &window, qint64 ms) {
            closed = &window;
            caughtMs = ms;
            QuitSignals::endAsClosed(window);
        });
        QVERIFY(handlers->isInstalled());
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        handlers->windowStands(window);
        QuitSignals::setAtCatch(countHookRun);
        hookRuns = 0;
        handlers->setListening(false);
        const qint64 before = SeamClock::steadyMs();
        QCOMPARE(::raise(SIGTERM), 0);
        const qint64 after = SeamClock::steadyMs();
        QuitSignals::setAtCatch(nullptr);
        QCOMPARE(hookRuns.load(), 1);
        QTest::qWait(200);
        QVERIFY(!closed);
        handlers->setListening(true);
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(closed, &window);
        QVERIFY2(caughtMs >= before && caughtMs <= after,
                 qPrintable(QString("caught at %1, raised within [%2, %3]").arg(caughtMs).arg(before).arg(after)));
    }
};

QTEST_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
