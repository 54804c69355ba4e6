// Window states as real windows save them pass the check; cut or damaged ones
// do not; and whatever damaged state passes, the window restores it safely.
#include "common/widgets/WindowStateCheck.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QToolBar>
#include <QtEndian>
#include <QtTest>
#include <memory>

namespace {

// A window with three docks and a toolbar, arranged as the row says.
struct Window {
    // The docks and the toolbar are created with the window as parent and are freed along with it.
    QMainWindow window;
    QDockWidget *docks[3];
    QToolBar *bar;

    Window()
    {
        const char *names[3] = {"configView", "configDialog", "labBookDock"};
        for (int i = 0; i < 3; ++i) {
            docks[i] = new QDockWidget(names[i], &window);
            // saveState and restoreState match docks and toolbars by object name, so each one
            // needs a distinct name.
            docks[i]->setObjectName(names[i]);
        }
        bar = new QToolBar("bar", &window);
        bar->setObjectName("bar");
        window.resize(800, 600);
    }
};

// Each call builds a fresh window. Names that no branch matches, such as "empty", save a window
// with no docks placed.
QByteArray stateOf(const QString &arrangement)
{
    Window w;
    if (arrangement == "sides") {
        w.window.addDockWidget(Qt::TopDockWidgetArea, w.docks[0]);
        w.window.addDockWidget(Qt::LeftDockWidgetArea, w.docks[1]);
        w.window.addDockWidget(Qt::RightDockWidgetArea, w.docks[2]);
    } else if (arrangement == "tabbed") {
        w.window.addDockWidget(Qt::LeftDockWidgetArea, w.docks[0]);
        w.window.addDockWidget(Qt::LeftDockWidgetArea, w.docks[1]);
        w.window.tabifyDockWidget(w.docks[0], w.docks[1]);
        w.window.addDockWidget(Qt::BottomDockWidgetArea, w.docks[2]);
    } else if (arrangement == "nested") {
        w.window.addDockWidget(Qt::RightDockWidgetArea, w.docks[0]);
        w.window.addDockWidget(Qt::RightDockWidgetArea, w.docks[1]);
        w.window.splitDockWidget(w.docks[0], w.docks[2], Qt::Horizontal);
    } else if (arrangement == "floating and toolbar") {
        w.window.addDockWidget(Qt::TopDockWidgetArea, w.docks[0]);
        w.window.addDockWidget(Qt::TopDockWidgetArea, w.docks[1]);
        w.docks[1]->setFloating(true);
        w.window.addDockWidget(Qt::LeftDockWidgetArea, w.docks[2]);
        w.docks[2]->hide();
        w.window.addToolBar(Qt::LeftToolBarArea, w.bar);
    }
    w.window.show();
    // The window is shown and events are processed so that the layout has been done before the
    // state is saved. Version 3 here matches the version every check in this test passes.
    QCoreApplication::processEvents();
    return w.window.saveState(3);
}

const QStringList Arrangements = {"empty", "sides", "tabbed", "nested", "floating and toolbar"};

// Offset of the first dock area's index in a state that has one.
constexpr int FirstAreaAt = 13;

// Writes value as a big-endian 32-bit integer at byte at of a copy, leaving the caller's state
// untouched. The caller keeps at + 4 within the state.
QByteArray withInt(QByteArray state, int at, qint32 value)
{
    qToBigEndian(value, state.data() + at);
    return state;
}

} // namespace

class TestWindowStateCheck : public QObject
{
    Q_OBJECT

private slots:
    void savedStatesPass()
    {
        for (const QString &a : Arrangements) {
            const QByteArray state = stateOf(a);
            // damage returns an empty string for a state it accepts, and otherwise a description
            // that is printed if the check fails.
            QVERIFY2(windowstate::damage(state, 3).isEmpty(), qPrintable(a + ": " + windowstate::damage(state, 3)));
            QVERIFY(windowstate::hasHeader(state, 3));
            // The same bytes are refused when the version asked for differs from the one the state
            // was saved with.
            QCOMPARE(windowstate::damage(state, 0), QString("window state of version 3, not 0"));
            QVERIFY(!windowstate::hasHeader(state, 0));
        }
    }

    void everyCutIsRefused()
    {
        for (const QString &a : Arrangements) {
            const QByteArray state = stateOf(a);
            // Every proper prefix is refused, from the empty one up to the state less its last
            // byte, and so is the state with one byte appended.
            for (int n = 0; n < state.size(); ++n)
                QVERIFY2(!windowstate::damage(state.left(n), 3).isEmpty(), qPrintable(QString("%1 cut at %2").arg(a).arg(n)));
            QVERIFY(!windowstate::damage(state + char(0xfd), 3).isEmpty());
        }
    }

    // Each row pairs a damaged copy of the "sides" state with text the damage message must
    // contain. Offsets relative to FirstAreaAt reach fields of the first dock area: four bytes
    // before it is the area count, and past its twelve bytes come the orientation, the item count
    // and a name length.
    void damaged_data()
    {
        const QByteArray sides = stateOf("sides");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("why");
        QTest::newRow("dock area 77") << withInt(sides, FirstAreaAt, 77) << "dock area 77";
        QTest::newRow("dock area -1") << withInt(sides, FirstAreaAt, -1) << "dock area -1";
        QTest::newRow("five dock areas") << withInt(sides, FirstAreaAt - 4, 5) << "5 dock areas";
        QByteArray orientation = sides;
        orientation[FirstAreaAt + 12 + 1] = char(9);
        QTest::newRow("orientation 9") << orientation << "a dock group with orientation 9";
        QTest::newRow("huge item count") << withInt(sides, FirstAreaAt + 12 + 2, 0x7fffffff) << "items";
        QTest::newRow("odd name length") << withInt(sides, FirstAreaAt + 12 + 7, 0x17) << "cut short";
        QTest::newRow("corner of area 3") << withInt(sides, sides.size() - 9, 3) << "a dock corner owned by area 3";
        QByteArray unknown = sides;
        // 0x42 is 66, and the message gives the marker in decimal.
        unknown[sides.size() - 5] = char(0x42);
        QTest::newRow("unknown section") << unknown << "a window state section with marker 66";
        QTest::newRow("bytes after the end") << sides + char(0x42) << "1 bytes after the toolbars";
        // The first 8 bytes are joined to the last 5, which keeps the ends of the state and drops
        // the dock areas between them.
        QTest::newRow("no dock areas") << sides.left(8) + sides.right(5) << "without its dock areas";
        QTest::newRow("not a state") << QByteArray("abcdefgh") << "not a window state";
        QTest::newRow("empty") << QByteArray() << "too short";
    }
    void damaged()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, why);
        const QString found = windowstate::damage(state, 3);
        // contains rather than equality, so the message may carry more detail than the row asks
        // for.
        QVERIFY2(found.contains(why), qPrintable(found));
    }

    // Random changes to saved states: every one the check lets through is
    // restored by a window without a fault (the sanitizers watch).
    void passingMutationsRestoreSafely()
    {
        // A fixed seed makes every run try the same mutations.
        QRandomGenerator random(20240305);
        int passed = 0;
        for (const QString &a : Arrangements) {
            const QByteArray state = stateOf(a);
            for (int round = 0; round < 300; ++round) {
                QByteArray m = state;
                // bounded(4) gives 0 to 3, so each copy gets 1 to 4 random bytes.
                const int changes = 1 + int(random.bounded(4));
                for (int c = 0; c < changes; ++c)
                    m[int(random.bounded(m.size()))] = char(random.bounded(256));
                if (!windowstate::damage(m, 3).isEmpty())
                    continue;
                ++passed;
                Window w;
                w.window.restoreState(m, 3);
            }
        }
        // Out of 5 arrangements × 300 rounds = 1500 copies, more than 100 must pass, so the
        // restore path really runs.
        QVERIFY(passed > 100);
    }
};

QTEST_MAIN(TestWindowStateCheck)
#include "tst_windowstatecheck.moc"
