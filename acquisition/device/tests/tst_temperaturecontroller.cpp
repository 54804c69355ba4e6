/*
 * Drives TemperatureWidgetController and its TemperatureWidget against a simulated unit through
 * the whole connection cycle. onStartDetecting starts a 1 s timer. Each tick either looks for the
 * unit and connects, or polls it, and a failure drops back to looking. Disconnecting stores the
 * unit's state and stops. QSignalSpy records the controller's signals, and the dock's widgets are
 * found by object name, so tests check both what is shown and that user actions become frames on
 * the wire. connectFailures scripts exact replies with a ScriptedProvider instead.
 */
#include "acquisition/device/TempControl.h"
#include "acquisition/device/TemperatureWidget.h"
#include "acquisition/device/TemperatureWidgetController.h"
#include "acquisition/device/simulator/SimulatedTemperatureController.h"
#include "tst_temp_fakes.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

// The controller is driven tick by tick: the test calls onTimerUpdate() in
// place of its 1 s timer, the simulated unit answers at once and the
// deliberate sleeps only move a virtual clock.
namespace {
// Members are built in declaration order, so the timeline seam is in place before the unit and the
// controller exist, and every spy is attached before a test emits anything.
struct Rig {
    Timeline timeline;
    TimelineSeam seam{&timeline};
    SimulatedTemperatureController unit;
    TemperatureWidget dock;
    TemperatureWidgetController controller{&dock, 4};
    QSignalSpy shown{&controller, SIGNAL(showTControlWidget(int))};
    QSignalSpy read{&controller, SIGNAL(readTemperature(double))};
    QSignalSpy enabled{&controller, SIGNAL(enableControl(double))};
    QSignalSpy disabled{&controller, SIGNAL(disableControl())};

    // Makes the simulated unit the only listed port, with channel 0 measuring 36.5, the value the
    // polling tests expect to read.
    Rig()
    {
        SerialPorts::setSystemPortsListed(false);
        SerialPorts::addProvider(&unit);
        unit.setWaitsInRealTime(false);
        unit.setClock([] { return qint64(0); });
        unit.setMeasuredTemperature(0, 36.5);
    }
    ~Rig() { SerialPorts::setSystemPortsListed(true); }

    void tick() { controller.onTimerUpdate(); }
    // One tick after onStartDetecting must connect, giving state 1. The wire log and timeline are
    // then cleared, so a test sees only what happens after connecting.
    void connect(double setTemperature = 37.0, bool regulation = true)
    {
        unit.setChannel(0, setTemperature, regulation);
        controller.onStartDetecting();
        tick();
        QCOMPARE(controller.connectionState(), 1);
        unit.clearWireLog();
        timeline = Timeline();
    }
    QList<QByteArray> hostFrames() const
    {
        QList<QByteArray> frames;
        for (const auto &e : unit.wireLog()) {
            if (e.fromHost)
                frames << e.bytes;
        }
        return frames;
    }
    // Host frames are text such as YTs or YT?50, so a prefix picks out one kind of command.
    int framesStartingWith(const QByteArray &prefix) const
    {
        int n = 0;
        for (const QByteArray &f : hostFrames())
            n += f.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Widgets are looked up by object name, so renaming them in the widget breaks these helpers.
    QDoubleSpinBox *spin() { return dock.findChild<QDoubleSpinBox *>("temperatureSetSpin"); }
    QCheckBox *check() { return dock.findChild<QCheckBox *>("tempControlCheck"); }
    QString label() { return dock.findChild<QLabel *>("currentTempLabel")->text(); }
};

// Collects the first argument of each emission. The tests expect 1 on connect, 2 after a failure
// and 0 at disconnect.
QList<int> modes(const QSignalSpy &spy)
{
    QList<int> m;
    for (const auto &args : spy)
        m << args.at(0).toInt();
    return m;
}
}

class TestTemperatureController : public QObject
{
    Q_OBJECT
private slots:
    // Before onStartDetecting, a tick sends and shows nothing. The timer exists only from start to
    // disconnect, as a repeating 1000 ms child of the controller.
    void timerMadeAtStartAndDeletedAtDisconnect()
    {
        Rig r;
        r.tick();
        QVERIFY(r.hostFrames().isEmpty());
        QVERIFY(r.shown.isEmpty());
        QVERIFY(!r.controller.findChild<QTimer *>());

        r.controller.onStartDetecting();
        QTimer *timer = r.controller.findChild<QTimer *>();
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(timer->isActive());
        QVERIFY(!timer->isSingleShot());
        QVERIFY(r.controller.polling());

        r.controller.onDisconnect();
        QVERIFY(!r.controller.findChild<QTimer *>());
        QVERIFY(!r.controller.polling());
    }

    void looksUntilPluggedIn()
    {
        Rig r;
        r.unit.unplug();
        r.unit.setChannel(0, 37.0, true);
        QSignalSpy viewChange(&r.controller, SIGNAL(enableViewChange(bool)));
        r.controller.onStartDetecting();
        r.tick();
        r.tick();
        // Ticks while unplugged leave the controller looking, in state 0, with the dock in mode 2
        // and no show signal. By now enableViewChange has been emitted twice.
        QCOMPARE(r.controller.connectionState(), 0);
        QVERIFY(!r.controller.portPresent());
        QVERIFY(r.shown.isEmpty());
        QCOMPARE(r.dock.displayMode(), 2);
        QCOMPARE(viewChange.count(), 2);

        // The first tick that finds the port connects at once. It copies the unit's set point and
        // regulation into the record, the spin box and the check box.
        r.unit.plug();
        r.tick();
        QCOMPARE(r.controller.connectionState(), 1);
        QVERIFY(r.controller.portPresent());
        QCOMPARE(modes(r.shown), QList<int>{1});
        QCOMPARE(r.dock.displayMode(), 1);
        QCOMPARE(r.enabled.first().at(0).toDouble(), 37.0);
        QCOMPARE(r.controller.currentRecord().setTemperature, 37.0);
        QVERIFY(r.controller.currentRecord().regulation);
        QVERIFY(r.spin()->isEnabled());
        QCOMPARE(r.spin()->value(), 37.0);
        QVERIFY(r.check()->isChecked());
        QVERIFY(r.read.isEmpty()); // the connecting tick reads no temperature
    }

    void connectsWithRegulationOff()
    {
        Rig r;
        // Regulation off at connect emits disableControl instead of enableControl, and the spin
        // box is disabled.
        r.connect(25.0, false);
        QCOMPARE(r.disabled.count(), 1);
        QVERIFY(r.enabled.isEmpty());
        QVERIFY(!r.spin()->isEnabled());
        QVERIFY(!r.check()->isChecked());
        QCOMPARE(r.controller.currentRecord().setTemperature, 25.0);
        QVERIFY(!r.controller.currentRecord().regulation);
    }

    void pollsEverySecondAndChecksEveryTenth()
    {
        Rig r;
        r.connect();
        QList<int> checkedTicks;
        // The status check runs on the first tick after connecting and then on every tenth, so of
        // 21 ticks only 1, 11 and 21 send a YTs frame. Every tick reads the channel 0 temperature
        // once.
        for (int i = 1; i <= 21; ++i) {
            const int before = r.framesStartingWith("YTs");
            r.tick();
            if (r.framesStartingWith("YTs") > before)
                checkedTicks << i;
        }
        QCOMPARE(checkedTicks, (QList<int>{1, 11, 21}));
        QCOMPARE(r.framesStartingWith("YT?50"), 21);
        QCOMPARE(r.read.count(), 21);
        QCOMPARE(r.read.last().at(0).toDouble(), 36.5);
        QCOMPARE(r.label(), QString("36.5°C"));
        QCOMPARE(modes(r.shown), QList<int>{1});
    }

    void failureSearchesAgain_data()
    {
        QTest::addColumn<int>("fault"); // 0 silent unit, 1 unplugged, 2 error the check cannot clear
        QTest::newRow("unit stops answering") << 0;
        QTest::newRow("cable pulled") << 1;
        QTest::newRow("error 3 at the periodic check") << 2;
    }
    void failureSearchesAgain()
    {
        QFETCH(int, fault);
        Rig r;
        r.connect();
        // Error 3 is set before the first tick, so the periodic check fails at once. For the other
        // faults, one tick passes first, so the failure is a failed read on a tick without a
        // check.
        if (fault == 2) {
            r.unit.setErrorCode(3);
        } else {
            r.tick(); // check and read pass
            if (fault == 0)
                r.unit.setSilent(true);
            else
                r.unit.unplug();
        }
        // One failing tick is enough to go back to looking and show mode 2.
        r.tick();
        QCOMPARE(modes(r.shown), (QList<int>{1, 2}));
        QCOMPARE(r.dock.displayMode(), 2);
        QCOMPARE(r.controller.connectionState(), 0);
        QVERIFY(!r.controller.portPresent());

        if (fault != 2) {
            r.tick(); // looks again, and fails again while the fault lasts
            QCOMPARE(r.controller.connectionState(), 0);
            QCOMPARE(r.dock.displayMode(), 2);
        }

        // Set at the unit meanwhile: read back when found again.
        r.unit.setErrorCode(0);
        r.unit.setSilent(false);
        r.unit.plug();
        r.unit.setChannel(0, 30.0, true);
        r.enabled.clear();
        r.tick();
        QCOMPARE(r.controller.connectionState(), 1);
        QCOMPARE(r.dock.displayMode(), 1);
        QCOMPARE(r.enabled.first().at(0).toDouble(), 30.0);
        QCOMPARE(r.controller.currentRecord().setTemperature, 30.0);
        r.tick();
        QCOMPARE(r.dock.displayMode(), 1);
        QCOMPARE(r.read.last().at(0).toDouble(), 36.5);
    }

    void checkCounterSurvivesReconnect()
    {
        Rig r;
        r.connect();
        r.tick();                 // counter 0: checked
        r.unit.setSilent(true);
        r.tick();                 // counter 1: read fails
        // The failed tick still moves the counter on, to 2.
        QCOMPARE(r.controller.checkCounter(), 2);
        r.unit.setSilent(false);
        r.tick();                 // found again
        r.unit.clearWireLog();
        r.tick();
        // The connecting tick leaves the counter at 2 instead of resetting it, so the next tick
        // moves it to 3 and sends no status frame.
        QCOMPARE(r.framesStartingWith("YTs"), 0);
        QCOMPARE(r.controller.checkCounter(), 3);
    }

    void connectFailures_data()
    {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<int>("writes");
        const QByteArray status = fromHex("59 54 73 32 30 0D") + "YTs00000\r";
        // Each reply list feeds one connect attempt. Without the status reply, only the status
        // frame is written. With it, the set-temperature read is the second write, and its silence
        // fails the connect too.
        QTest::newRow("no status reply at open") << QList<QByteArray>{QByteArray()} << 1;
        QTest::newRow("set temperature not read") << QList<QByteArray>{status, QByteArray()} << 2;
    }
    void connectFailures()
    {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, writes);
        ScriptedProvider p({{"ttyUSB0", TempControl::PortDescription}});
        TimelineSeam seam(&p.unit->timeline);
        p.unit->replies = replies;
        TemperatureWidget dock;
        TemperatureWidgetController controller(&dock, 4);
        QSignalSpy shown(&controller, SIGNAL(showTControlWidget(int)));
        controller.onStartDetecting();
        controller.onTimerUpdate();
        QCOMPARE(modes(shown), QList<int>{2});
        QCOMPARE(controller.connectionState(), 0);
        QVERIFY(!controller.portPresent());
        // Either failure must leave the port closed and the widget in mode 2.
        QVERIFY(!p.unit->isOpen);
        QCOMPARE(p.unit->written.size(), writes);
    }

    void periodicCheckRestoresRegulation_data()
    {
        QTest::addColumn<bool>("programOn");
        QTest::addColumn<QByteArray>("frame");
        // 00FA is 250 tenths, the 25.0 the test connects with. The last two digits set regulation
        // back to what the program holds.
        QTest::newRow("unit switched on, program off") << false << TempControl::frame("YTt00" "00FA" "00");
        QTest::newRow("unit switched off, program on") << true << TempControl::frame("YTt00" "00FA" "01");
    }
    void periodicCheckRestoresRegulation()
    {
        QFETCH(bool, programOn);
        QFETCH(QByteArray, frame);
        Rig r;
        r.connect(25.0, programOn);
        r.unit.setChannel(0, 25.0, !programOn); // changed at the unit's front panel
        r.tick();
        QVERIFY(r.hostFrames().contains(frame));
        QCOMPARE(r.unit.regulation(0), programOn);
    }

    void disconnectStoresAndStops_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected") << true;
        QTest::newRow("still looking") << false;
    }
    void disconnectStoresAndStops()
    {
        QFETCH(bool, connected);
        Rig r;
        if (connected) {
            r.connect();
        } else {
            r.unit.unplug();
            r.controller.onStartDetecting();
            r.tick();
            r.unit.plug();
        }
        r.controller.onDisconnect();

        // When connected, disconnecting sends only the YTd frame, with a 50 ms sleep before and
        // after its 10 ms exchange pause. While still looking, it only sleeps 50 ms.
        if (connected) {
            QCOMPARE(r.hostFrames(), QList<QByteArray>{TempControl::frame("YTd")});
            QCOMPARE(r.timeline.events, (QStringList{"sleep 50", "sleep 10", "sleep 50"}));
        } else {
            QVERIFY(r.hostFrames().isEmpty());
            QCOMPARE(r.timeline.events, QStringList{"sleep 50"});
        }
        QCOMPARE(modes(r.shown).last(), 0);
        QVERIFY(r.dock.isHidden());
        QVERIFY(!r.dock.viewChangeEnabled());
        QVERIFY(!r.controller.portPresent());
        QVERIFY(!r.controller.findChild<QTimer *>());

        // Ticks after disconnect send nothing, and the dock stays hidden even when asked to show
        // again.
        r.unit.clearWireLog();
        r.tick();
        QVERIFY(r.hostFrames().isEmpty());
        r.dock.makeVisible(1); // a late request from the controller's thread
        QVERIFY(r.dock.isHidden());
    }

    void userActionsReachTheUnit()
    {
        Rig r;
        r.connect(25.0, false);

        // Checking the box sends the current set point, 25.0 as 00FA, with regulation 01 and
        // enables the spin box.
        r.check()->setChecked(true);
        QVERIFY(r.spin()->isEnabled());
        QCOMPARE(r.spin()->value(), 25.0);
        QVERIFY(r.hostFrames().contains(TempControl::frame("YTt00" "00FA" "01")));
        QVERIFY(r.unit.regulation(0));

        // 30.5 is 305 tenths, 0x131, sent with regulation still on. Unchecking then sends 0131
        // again with 00.
        r.spin()->setValue(30.5);
        QVERIFY(r.hostFrames().contains(TempControl::frame("YTt00" "0131" "01")));
        QCOMPARE(r.unit.setTemperature(0), 30.5);
        QCOMPARE(r.controller.currentRecord().setTemperature, 30.5);

        r.unit.clearWireLog();
        r.check()->setChecked(false);
        QVERIFY(!r.spin()->isEnabled());
        QCOMPARE(r.hostFrames().last(), TempControl::frame("YTt00" "0131" "00"));
        QVERIFY(!r.unit.regulation(0));
    }

    void userActionsWithoutUnitOnlyChangeTheRecord()
    {
        Rig r;
        // With no unit found, the record still takes the check box and spin box values, and
        // nothing is written.
        r.unit.unplug();
        r.check()->setChecked(true);
        r.spin()->setValue(33.0);
        QVERIFY(r.controller.currentRecord().regulation);
        QCOMPARE(r.controller.currentRecord().setTemperature, 33.0);
        QVERIFY(r.hostFrames().isEmpty());
    }

    void limitsReachTheSpinBox()
    {
        Rig r;
        QSignalSpy limits(&r.controller, SIGNAL(setViewTemperatureLimits(int, int)));
        // The limits go out once as setViewTemperatureLimits and become the spin box's range.
        r.controller.setTemperatureLimits(15, 40);
        QCOMPARE(limits.count(), 1);
        QCOMPARE(r.spin()->minimum(), 15.0);
        QCOMPARE(r.spin()->maximum(), 40.0);
    }

    void channelRecords()
    {
        Rig r;
        r.connect(37.0, true);
        // Switching to channel 2 gives it a record of its own, 0.0 and off, not channel 0's
        // values. Channels 4 and -1 are refused and leave channel 2 selected. The next tick reads
        // channel 2 with a YT?52 frame, where channel 0's reads start with YT?50.
        r.controller.onChannelChanged(2);
        QCOMPARE(r.controller.currentRecord().channel, 2);
        QCOMPARE(r.controller.currentRecord().setTemperature, 0.0);
        QVERIFY(!r.controller.currentRecord().regulation);
        r.controller.onChannelChanged(4);
        r.controller.onChannelChanged(-1);
        QCOMPARE(r.controller.currentRecord().channel, 2);
        r.tick();
        QVERIFY(r.hostFrames().contains(TempControl::frame("YT?52")));
    }
};

QTEST_MAIN(TestTemperatureController)
#include "tst_temperaturecontroller.moc"
