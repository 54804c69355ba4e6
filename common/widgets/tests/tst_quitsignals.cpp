// A signal that comes while the handlers are in place but not listened to
// (the window is still being made) is neither lost nor fatal: it is read,
// once, as soon as the program listens. One read before the window stands
// (a box of the start open) closes the box, and the window once it stands.
#include "common/widgets/QuitSignals.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>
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
};

QTEST_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
