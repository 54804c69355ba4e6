// The moment of the act being handled: an input event's stamp (X server
// time, the monotonic clock's ms cut to 32 bits) within reach before its
// handling, across the 32 bits' wrap, and only for an act that comes from
// the input; a quit signal's moment for the first act its close takes, and
// for no other.
#include "acquisition/shell/ActMoment.h"

#include "common/pipeline/SeamClock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QtTest>

class TestActMoment : public QObject
{
    Q_OBJECT

private slots:
    void stampMoment_data()
    {
        QTest::addColumn<qint64>("handledMs");
        QTest::addColumn<qint64>("stamp");
        QTest::addColumn<qint64>("expected");
        const qint64 wrap = qint64(1) << 32;
        const qint64 at = 10000000;
        QTest::newRow("half a second before") << at << at - 500 << at - 500;
        QTest::newRow("across the wrap") << wrap + 200 << wrap - 300 << wrap - 300;
        QTest::newRow("a later round of the 32 bits") << 5 * wrap + 100 << wrap - 400 << 5 * wrap - 400;
        QTest::newRow("at the reach") << at << at - ActMoment::StampReachMs << at - ActMoment::StampReachMs;
        QTest::newRow("beyond the reach") << at << at - ActMoment::StampReachMs - 1 << at;
        QTest::newRow("ahead") << at << at + 10 << at;
        QTest::newRow("another clock") << at << qint64(123) << at;
    }
    void stampMoment()
    {
        QFETCH(qint64, handledMs);
        QFETCH(qint64, stamp);
        QFETCH(qint64, expected);
        QCOMPARE(ActMoment::stampMoment(quint32(quint64(stamp)), handledMs), expected);
    }

    void eachMomentToItsOwnAct()
    {
        ActMoment::watch();
        ActMoment::useStamps(true);
        QWidget target;
        const qint64 stampMs = SeamClock::steadyMs() - 500;
        QKeyEvent key(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier);
        key.setTimestamp(ulong(quint32(quint64(stampMs))));
        QApplication::sendEvent(&target, &key);
        const qint64 handledMs = SeamClock::steadyMs();
        // An act of its own (a set length reached) is now.
        QCOMPARE(ActMoment::take(handledMs), handledMs);
        {
            const ActMoment::Input input;
            QCOMPARE(ActMoment::take(handledMs), stampMs);
            // A signal's close inside: its stop takes the signal's moment, once.
            const ActMoment::Caught caught(stampMs - 100);
            QCOMPARE(ActMoment::caughtNotTaken(), stampMs - 100);
            QCOMPARE(ActMoment::take(handledMs), stampMs - 100);
            QCOMPARE(ActMoment::caughtNotTaken(), qint64(-1));
            QCOMPARE(ActMoment::take(handledMs), stampMs);
        }
        {
            // A close put off carries no signal's moment when none came.
            const ActMoment::Caught none(-1);
            QCOMPARE(ActMoment::take(handledMs), handledMs);
        }
        ActMoment::useStamps(false);
    }

    // The last input event's moment is an act's only within reach of its
    // handling: an act handled long after it (no input since) is now.
    void anInputLongPastIsNoAct()
    {
        ActMoment::watch();
        ActMoment::useStamps(true);
        QWidget target;
        const qint64 stampMs = SeamClock::steadyMs();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier);
        key.setTimestamp(ulong(quint32(quint64(stampMs))));
        QApplication::sendEvent(&target, &key);
        const qint64 handledMs = stampMs + ActMoment::StampReachMs + 1000;
        {
            const ActMoment::Input input;
            QCOMPARE(ActMoment::take(handledMs), handledMs);
            QCOMPARE(ActMoment::take(stampMs + 100), stampMs);
        }
        ActMoment::useStamps(false);
    }
};

QTEST_MAIN(TestActMoment)
#include "tst_actmoment.moc"
