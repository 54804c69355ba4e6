// A signal that comes while the handlers are in place but not listened to
// (the window is still being made) is neither lost nor fatal: it is read,
// once, as soon as the program listens.
#include "common/widgets/QuitSignals.h"

#include <QtTest>

#include <csignal>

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
        {
            QuitSignals handlers([&seen](int s) { seen << s; });
            QVERIFY(handlers.isInstalled());
            handlers.setListening(false);
            QCOMPARE(::raise(signal), 0);
            QTest::qWait(200);
            QVERIFY(seen.isEmpty());
            handlers.setListening(true);
            QTRY_COMPARE(seen, QList<int>{signal});
            QTest::qWait(50);
            QCOMPARE(seen, QList<int>{signal});
        }
        // Gone: the default actions are back.
        struct sigaction now = {};
        QCOMPARE(sigaction(signal, nullptr, &now), 0);
        QVERIFY(now.sa_handler == SIG_DFL);
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
