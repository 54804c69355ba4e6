// How the window waits while a recording stops: one step of the wait, the
// progress it shows, what is asked meanwhile, kept for after the stop, and
// the one box the stop shows.
#include "acquisition/shell/AfterStop.h"
#include "acquisition/shell/StopBoxes.h"
#include "acquisition/shell/StopProgress.h"
#include "acquisition/shell/StopStep.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGesture>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOption>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A main window that refuses its close, and counts the requests.
class Window : public QWidget
{
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closes;
        event->ignore();
    }
};

// Stands for what a window's input reaches besides its widgets (a
// shortcut's action): the events that came through.
class Probe : public QObject
{
public:
    using QObject::QObject;
    QList<QEvent::Type> seen;

protected:
    bool event(QEvent *event) override
    {
        seen << event->type();
        return true;
    }
};

// The events of one kind of input, in the order the toolkit sends them.
std::vector<std::unique_ptr<QEvent>> inputOf(const QString &kind)
{
    static QMimeData dragged;
    const QPointF at(5, 5);
    std::vector<std::unique_ptr<QEvent>> events;
    auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        events.push_back(std::make_unique<QMouseEvent>(type, at, button, buttons, Qt::NoModifier));
    };
    auto key = [&](QEvent::Type type, bool repeated) {
        events.push_back(std::make_unique<QKeyEvent>(type, Qt::Key_Up, Qt::NoModifier, QString(), repeated));
    };
    auto touch = [&](QEvent::Type type) { events.push_back(std::make_unique<QTouchEvent>(type)); };
    auto tablet = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        events.push_back(std::make_unique<QTabletEvent>(type, at, at, int(QTabletEvent::Stylus), int(QTabletEvent::Pen),
                                                        0.5, 0, 0, 0.0, 0.0, 0, Qt::NoModifier, 1, button, buttons));
    };
    if (kind == "click") {
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    } else if (kind == "double click") {
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
        mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    } else if (kind == "release of an earlier press") {
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    } else if (kind == "drag with a button held") {
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    } else if (kind == "hovering") {
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
    } else if (kind == "wheel") {
        events.push_back(std::make_unique<QWheelEvent>(at, at, QPoint(), QPoint(0, 120), Qt::NoButton,
                                                       Qt::NoModifier, Qt::NoScrollPhase, false));
    } else if (kind == "key") {
        key(QEvent::KeyPress, false);
        key(QEvent::KeyRelease, false);
    } else if (kind == "key held down since before") {
        key(QEvent::KeyRelease, true);
        key(QEvent::KeyPress, true);
        key(QEvent::KeyRelease, false);
    } else if (kind == "shortcut") {
        events.push_back(std::make_unique<QKeyEvent>(QEvent::ShortcutOverride, Qt::Key_G, Qt::ControlModifier));
        events.push_back(std::make_unique<QShortcutEvent>(QKeySequence("Ctrl+G"), 1));
    } else if (kind == "context menu") {
        events.push_back(std::make_unique<QContextMenuEvent>(QContextMenuEvent::Keyboard, at.toPoint()));
    } else if (kind == "input method's text") {
        auto commit = std::make_unique<QInputMethodEvent>();
        commit->setCommitString("typed");
        events.push_back(std::move(commit));
    } else if (kind == "touch") {
        touch(QEvent::TouchBegin);
        touch(QEvent::TouchUpdate);
        touch(QEvent::TouchEnd);
    } else if (kind == "touch begun before") {
        touch(QEvent::TouchUpdate);
        touch(QEvent::TouchEnd);
    } else if (kind == "tablet") {
        tablet(QEvent::TabletPress, Qt::LeftButton, Qt::LeftButton);
        tablet(QEvent::TabletMove, Qt::NoButton, Qt::LeftButton);
        tablet(QEvent::TabletRelease, Qt::LeftButton, Qt::NoButton);
    } else if (kind == "gestures") {
        events.push_back(std::make_unique<QGestureEvent>(QList<QGesture *>()));
        events.push_back(std::make_unique<QNativeGestureEvent>(Qt::ZoomNativeGesture, nullptr, at, at, at, 0.1, 1, 0));
    } else if (kind == "drag and drop") {
        events.push_back(std::make_unique<QDragEnterEvent>(at.toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton,
                                                           Qt::NoModifier));
        events.push_back(std::make_unique<QDragMoveEvent>(at.toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton,
                                                          Qt::NoModifier));
        events.push_back(std::make_unique<QDropEvent>(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier));
        events.push_back(std::make_unique<QDragLeaveEvent>());
    }
    return events;
}

// A spin box that says where its up arrow is.
class SpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;
    QPoint upArrow() const
    {
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, this).center();
    }
};

// A box's event loop for the AfterStop tests: noted as it opens and closes.
std::function<void()> box(QStringList &ran, const QString &name)
{
    return [&ran, name] {
        ran << name + " opens";
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        ran << name + " closed";
    };
}

} // namespace

class TestStopWait : public QObject
{
    Q_OBJECT

private slots:
    // With nothing else happening, each step returns on its own tick: the
    // progress is renewed although no event comes. A watchdog posts one,
    // late, so that a step that waits for it fails instead of hanging.
    void aStepEndsWithoutEvents()
    {
        StopStep step;
        QCoreApplication::processEvents();
        QObject target;
        std::atomic<bool> done{false};
        std::atomic<int> woken{0};
        std::thread watchdog([&] {
            while (!done.load()) {
                for (int i = 0; i < 100 && !done.load(); ++i)
                    QThread::msleep(10);
                if (!done.load()) {
                    woken.fetch_add(1);
                    QMetaObject::invokeMethod(&target, [] {}, Qt::QueuedConnection);
                }
            }
        });
        for (int i = 0; i < 5; ++i)
            step.step();
        done = true;
        watchdog.join();
        QCOMPARE(woken.load(), 0);
    }

    // The user's input reaches no window but the progress once it is
    // allowed, and none before; a close of the main window still arrives
    // (a modal progress would have the toolkit drop it).
    void inputReachesOnlyTheProgress()
    {
        Window main;
        auto *edit = new QLineEdit(&main);
        auto *button = new QPushButton("button", &main);
        button->move(0, 40);
        main.resize(200, 100);
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        edit->setFocus();
        QSignalSpy clicked(button, &QPushButton::clicked);

        auto step = std::make_unique<StopStep>();
        // Before the progress shows.
        QTest::keyClicks(edit, "ab");
        QTest::mouseClick(button, Qt::LeftButton);
        step->step();
        QCOMPARE(edit->text(), QString());
        QCOMPARE(clicked.count(), 0);

        StopProgress progress(&main);
        progress.show();
        step->allow(&progress);
        step->step();
        QTest::keyClicks(edit, "cd");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(clicked.count(), 0);
        progress.showLeft(1000, 100);
        progress.showStalled("/data/rec/", 12, 1000, 100);
        QSignalSpy ended(&progress, &StopProgress::endRequested);
        QTest::mouseClick(progress.endButton(), Qt::LeftButton);
        QCOMPARE(ended.count(), 1);

        // As the window system asks for it.
        QVERIFY(main.windowHandle());
        main.windowHandle()->close();
        QCOMPARE(main.closes, 1);

        // Once the stop is over, input acts again.
        step.reset();
        progress.end();
        QTest::keyClicks(edit, "e");
        QCOMPARE(edit->text(), QString("e"));
    }

    // Every kind of input is held from the windows but the progress, and
    // reaches the progress; what only ends an earlier press (its release)
    // or acts on nothing (hovering, a drag leaving) comes through.
    void inputOfEveryKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("reachingMain"); // of its events, in the main window
        QTest::newRow("click") << "click" << 0;
        QTest::newRow("double click") << "double click" << 0;
        QTest::newRow("release of an earlier press") << "release of an earlier press" << 1;
        QTest::newRow("drag with a button held") << "drag with a button held" << 0;
        QTest::newRow("hovering") << "hovering" << 1;
        QTest::newRow("wheel") << "wheel" << 0;
        QTest::newRow("key") << "key" << 0;
        QTest::newRow("key held down since before: its last release") << "key held down since before" << 1;
        QTest::newRow("shortcut") << "shortcut" << 0;
        QTest::newRow("context menu") << "context menu" << 0;
        QTest::newRow("input method's text") << "input method's text" << 0;
        QTest::newRow("touch") << "touch" << 0;
        QTest::newRow("touch begun before: its end") << "touch begun before" << 1;
        QTest::newRow("tablet") << "tablet" << 0;
        QTest::newRow("gestures") << "gestures" << 0;
        QTest::newRow("drag and drop: its leave") << "drag and drop" << 1;
    }
    void inputOfEveryKind()
    {
        QFETCH(QString, kind);
        QFETCH(int, reachingMain);
        Window main;
        auto *inMain = new Probe(new QLineEdit(&main));
        StopProgress progress(&main);
        auto *inProgress = new Probe(progress.endButton());
        StopStep step;
        step.allow(&progress);
        for (const auto &event : inputOf(kind))
            QCoreApplication::sendEvent(inMain, event.get());
        QCOMPARE(inMain->seen.size(), reachingMain);
        const auto events = inputOf(kind);
        QVERIFY(!events.empty());
        for (const auto &event : events)
            QCoreApplication::sendEvent(inProgress, event.get());
        QCOMPARE(inProgress->seen.size(), int(events.size()));
    }

    // A spin box's arrow pressed before the stop and released during it:
    // the release reaches it, and its repeat ends there.
    void aPressBeforeTheStopGetsItsRelease()
    {
        Window main;
        auto *spin = new SpinBox(&main);
        spin->setRange(0, 1000);
        main.resize(200, 100);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QTest::mousePress(spin, Qt::LeftButton, {}, spin->upArrow());
        QCOMPARE(spin->value(), 1);

        auto step = std::make_unique<StopStep>();
        // Not shown: taking the activation, it would end the repeat itself
        // (not every desktop gives it).
        StopProgress progress(&main);
        step->allow(&progress);
        step->step();
        QTest::mouseRelease(spin, Qt::LeftButton, {}, spin->upArrow());
        step.reset();
        // Past the repeat's start, and several of its steps.
        QTest::qWait(1200);
        QCOMPARE(spin->value(), 1);
    }

    // A button pressed before the stop and released over it during the
    // stop: the press ends there, without the click (a note saved then
    // would be outside the recording).
    void aPressBeforeTheStopEndsWithoutActing_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("mouse") << false;
        QTest::newRow("space key") << true;
    }
    void aPressBeforeTheStopEndsWithoutActing()
    {
        QFETCH(bool, byKey);
        Window main;
        auto *button = new QPushButton("Save", &main);
        main.resize(200, 100);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QSignalSpy clicked(button, &QPushButton::clicked);
        if (byKey)
            QTest::keyPress(button, Qt::Key_Space);
        else
            QTest::mousePress(button, Qt::LeftButton);
        QVERIFY(button->isDown());

        auto step = std::make_unique<StopStep>();
        StopProgress progress(&main);
        step->allow(&progress);
        step->step();
        if (byKey)
            QTest::keyRelease(button, Qt::Key_Space);
        else
            QTest::mouseRelease(button, Qt::LeftButton);
        QVERIFY(!button->isDown());
        step.reset();
        QCoreApplication::processEvents();
        QCOMPARE(clicked.count(), 0);
    }

    // The figure counts down and never goes up (packets move into the
    // writer's queue before they count there).
    void progressNeverRises_data()
    {
        QTest::addColumn<QVector<quint64>>("left");
        QTest::addColumn<QVector<int>>("seconds");
        QTest::newRow("down") << QVector<quint64>{5000, 3200, 0} << QVector<int>{5, 4, 0};
        QTest::newRow("a rise is not shown") << QVector<quint64>{5000, 6000, 2500, 2600} << QVector<int>{5, 5, 3, 3};
    }
    void progressNeverRises()
    {
        QFETCH(QVector<quint64>, left);
        QFETCH(QVector<int>, seconds);
        StopProgress progress(nullptr);
        for (int i = 0; i < left.size(); ++i) {
            progress.showLeft(left[i], 1000);
            QCOMPARE(progress.text(),
                     QString("Writing the recording's last seconds to disk.\nLeft to write: %1 s").arg(seconds[i]));
        }
        QCOMPARE(progress.findChild<QProgressBar *>()->value(), left.last() == 0 ? 1000 : 500);
    }

    // While the stop waits for the amplifier's last data with nothing left
    // to write, the progress says so, not "Left to write: 0 s"; what the
    // amplifier then delivers is counted down from its own figure, not held
    // to the figure shown before the wait.
    void progressWhileWaitingForTheAmplifier()
    {
        StopProgress progress(nullptr);
        auto *bar = progress.findChild<QProgressBar *>();
        progress.showLeft(2000, 1000);
        progress.showLeft(0, 1000);
        progress.showWaiting();
        QCOMPARE(progress.text(), QString("Writing the recording's last seconds to disk.\n"
                                          "Waiting for the amplifier's last data."));
        QCOMPARE(progress.text(), stopWaitingText());
        progress.showLeft(3000, 1000);
        QCOMPARE(progress.text(), QString("Writing the recording's last seconds to disk.\nLeft to write: 3 s"));
        QCOMPARE(bar->value(), 0);
        progress.showLeft(1500, 1000);
        QCOMPARE(progress.text(), QString("Writing the recording's last seconds to disk.\nLeft to write: 2 s"));
        QCOMPARE(bar->value(), 500);
    }

    // Nothing written for a while: the folder, the seconds left, and what
    // ending now loses; the figure when writing goes on again.
    void stalledProgressOffersTheEnd()
    {
        StopProgress progress(nullptr);
        progress.show();
        progress.showLeft(7000, 1000);
        QVERIFY(!progress.endButton()->isVisible());
        progress.showStalled("/data/rec/", 10, 7000, 1000);
        QVERIFY(progress.isStalled());
        QVERIFY(progress.endButton()->isVisible());
        QCOMPARE(progress.text(), QString("Nothing has been written to \"/data/rec/\" for 10 s: its disk does not "
                                          "answer.\nLeft to write: 7 s\nThe stop goes on waiting for it. Ending the "
                                          "program now loses the last 7 s of the recording, and its files stay "
                                          "unfinished."));
        progress.showLeft(6000, 1000);
        QVERIFY(!progress.isStalled());
        QVERIFY(!progress.endButton()->isVisible());
    }

    // Escape and a close are refused until the stop ends it.
    void progressClosesOnlyAtTheEnd()
    {
        StopProgress progress(nullptr);
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
        progress.close();
        QTest::keyClick(&progress, Qt::Key_Escape);
        QVERIFY(progress.isVisible());
        progress.end();
        QVERIFY(!progress.isVisible());
    }

    // Kept during the stop, run after it from the event loop (not inside
    // the code that ended it), in order.
    void requestsRunAfterTheStopInOrder()
    {
        AfterStop &gate = AfterStop::instance();
        QObject context;
        QStringList ran;
        {
            const AfterStop::Stopping stop;
            QVERIFY(gate.deferWhileStopping(&context, [&] { ran << "a"; }));
            QVERIFY(gate.deferWhileStopping(nullptr, [&] { ran << "b"; }));
            QCoreApplication::processEvents();
            QVERIFY(ran.isEmpty());
        }
        QVERIFY(ran.isEmpty());
        QTRY_COMPARE(ran, QStringList({"a", "b"}));
        QCOMPARE(gate.waiting(), 0);
    }

    // A request that opens its own loop (a box) is over before the next
    // one runs; what the stop's own code shows once it returned comes
    // first; the close comes last, whenever it was asked.
    void eachRequestAfterTheOneBefore()
    {
        AfterStop &gate = AfterStop::instance();
        QObject context;
        QStringList ran;
        {
            const AfterStop::Showing showing;
            {
                const AfterStop::Stopping stop;
                QVERIFY(gate.deferCloseWhileStopping(&context, [&] { ran << "close"; }));
                QVERIFY(gate.deferWhileStopping(&context, box(ran, "error box")));
                QVERIFY(gate.deferWhileStopping(&context, box(ran, "link-loss dialog")));
            }
            QVERIFY(gate.isCloseWaiting());
            box(ran, "the stop's own box")();
        }
        QTRY_COMPARE(gate.waiting(), 0);
        QCOMPARE(ran, QStringList({"the stop's own box opens", "the stop's own box closed", "error box opens",
                                   "error box closed", "link-loss dialog opens", "link-loss dialog closed", "close"}));
    }

    // The stop is over, and the code that made it shows its own box at
    // once: a request still waiting comes after that box, not inside it.
    void theStopsOwnBoxBeforeWhatWaits()
    {
        AfterStop &gate = AfterStop::instance();
        QStringList ran;
        {
            const AfterStop::Stopping stop;
            QVERIFY(gate.deferWhileStopping(nullptr, box(ran, "error box")));
        }
        {
            const AfterStop::Showing showing;
            box(ran, "the stop's own box")();
        }
        QTRY_COMPARE(gate.waiting(), 0);
        QCOMPARE(ran, QStringList({"the stop's own box opens", "the stop's own box closed", "error box opens",
                                   "error box closed"}));
    }

    // A stop that left samples out and met a write error of its recording
    // shows one box: the error's, with the figure, whichever came first,
    // unless the "missing" box has shown already.
    void oneBoxForTheStop_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("the error makes the stop")
            << QStringList{"error stops", "error box", "missing box"} << QStringList{"error, figure"};
        QTest::newRow("the error comes during the user's stop")
            << QStringList{"error waits", "stop ends", "error box", "missing box"} << QStringList{"error, figure"};
        QTest::newRow("the error comes before the missing box shows")
            << QStringList{"stop ends", "error box", "missing box"} << QStringList{"error, figure"};
        QTest::newRow("the error comes after the missing box")
            << QStringList{"stop ends", "missing box", "error box"} << QStringList{"missing", "error"};
    }
    void oneBoxForTheStop()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        const quint64 recording = 1;
        StopBoxes boxes;
        QStringList boxesShown;
        for (const QString &step : steps) {
            if (step == "error stops") {
                boxes.stopForError(recording, [&] { boxes.leftOutBoxComes(recording); });
            } else if (step == "error waits") {
                boxes.errorWaits(recording);
            } else if (step == "stop ends") {
                boxes.leftOutBoxComes(recording);
            } else if (step == "missing box") {
                if (boxes.leftOutBoxShows(recording))
                    boxesShown << "missing";
            } else {
                const StopBoxes::ErrorBox box = boxes.errorBox(recording, true);
                if (box.shown)
                    boxesShown << (box.saysLeftOut ? "error, figure" : "error");
            }
        }
        QCOMPARE(boxesShown.join("; "), shown.join("; "));
    }

    // A request whose object has gone is dropped; without a stop nothing
    // waits.
    void goneOrNoStop()
    {
        AfterStop &gate = AfterStop::instance();
        bool ran = false;
        {
            auto context = std::make_unique<QObject>();
            const AfterStop::Stopping stop;
            QVERIFY(gate.deferWhileStopping(context.get(), [&] { ran = true; }));
        }
        QTRY_COMPARE(gate.waiting(), 0);
        QVERIFY(!ran);
        QVERIFY(!gate.isStopping());
        QVERIFY(!gate.deferWhileStopping(nullptr, [&] { ran = true; }));
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }
};

QTEST_MAIN(TestStopWait)
#include "tst_stopwait.moc"
