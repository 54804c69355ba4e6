/*
 * Tests for the temperature dock. The first tests check the dock on its own: its form, the
 * temperature text, the display modes, the set-point limits and the control signals. The last test
 * runs the dock with its controller on a worker thread. The controller talks to a simulated unit
 * through a provider whose links log the thread of each serial call. That test lists only the
 * simulated ports while it runs and restores the port list at the end, so later code sees the
 * normal setup.
 */
#include "acquisition/device/TempControl.h"
#include "acquisition/device/TemperatureWidget.h"
#include "acquisition/device/TemperatureWidgetController.h"
#include "acquisition/device/simulator/SimulatedTemperatureController.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <mutex>

namespace {
// Each helper finds a dock child by its object name, so these tests depend on the names set in the
// form and not on the layout.
QLabel *label(TemperatureWidget &dock, const char *name)
{
    return dock.findChild<QLabel *>(name);
}
QDoubleSpinBox *spin(TemperatureWidget &dock)
{
    return dock.findChild<QDoubleSpinBox *>("temperatureSetSpin");
}
QCheckBox *check(TemperatureWidget &dock)
{
    return dock.findChild<QCheckBox *>("tempControlCheck");
}
QWidget *working(TemperatureWidget &dock)
{
    return dock.findChild<QWidget *>("workingWidget");
}

// Records the threads that touch the serial port of the simulated unit.
// Read and destroyed under its lock: the controller's thread writes it last,
// and only its lock orders that before the test's reads for thread checks.
struct ThreadLog {
    std::mutex mutex;
    QSet<QThread *> threads;
    ~ThreadLog()
    {
        std::lock_guard<std::mutex> lock(mutex);
        threads.clear();
    }
    void note()
    {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(QThread::currentThread());
    }
    // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
    QSet<QThread *> seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }
};

// Forwards every call to the wrapped link and notes the calling thread first, except for isOpen
// and readFailed, which forward without noting.
class RecordingLink : public SerialLink
{
public:
    // Owns the inner link but not the log, which lives in the provider; the provider must outlive
    // every link it creates.
    RecordingLink(std::unique_ptr<SerialLink> inner, ThreadLog *log)
        : m_inner(std::move(inner))
        , m_log(log)
    {
    }
    bool open() override { m_log->note(); return m_inner->open(); }
    void close() override { m_log->note(); m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    bool setLineSettings(qint32 b, QSerialPort::DataBits d, QSerialPort::Parity p, QSerialPort::StopBits s) override
    {
        m_log->note();
        return m_inner->setLineSettings(b, d, p, s);
    }
    bool clear(QSerialPort::Directions d) override { m_log->note(); return m_inner->clear(d); }
    qint64 write(const QByteArray &data) override { m_log->note(); return m_inner->write(data); }
    qint64 bytesAvailable() override { m_log->note(); return m_inner->bytesAvailable(); }
    bool waitForReadyRead(int ms) override { m_log->note(); return m_inner->waitForReadyRead(ms); }
    QByteArray readAll() override { m_log->note(); return m_inner->readAll(); }
    bool readFailed() override { return m_inner->readFailed(); }

private:
    std::unique_ptr<SerialLink> m_inner;
    ThreadLog *m_log;
};

class RecordingProvider : public SerialPortProvider
{
public:
    explicit RecordingProvider(SimulatedTemperatureController *unit)
        : m_unit(unit)
    {
    }
    QList<SerialPortEntry> ports() override { return m_unit->ports(); }
    // A null inner link is passed on as null, so the caller sees the same failure it would see
    // without the wrapper.
    std::unique_ptr<SerialLink> createLink(const QString &portName) override
    {
        auto inner = m_unit->createLink(portName);
        if (!inner)
            return nullptr;
        return std::make_unique<RecordingLink>(std::move(inner), &log);
    }
    // Public so the test can read seen() after the controller's thread has ended.
    ThreadLog log;

private:
    SimulatedTemperatureController *m_unit;
};

// Stands for the main window's two signals.
class Shell : public QObject
{
    Q_OBJECT
signals:
    void startDetectingTCtrl();
    void disconnectTCtrl();
};
}

class TestTemperatureWidget : public QObject
{
    Q_OBJECT
private slots:
    // Checks the dock's state right after construction, before any controller or call has touched
    // it.
    void form()
    {
        TemperatureWidget dock;
        QCOMPARE(dock.windowTitle(), QString("Keltris temperature control"));
        QCOMPARE(dock.minimumWidth(), 200); // the dock adds its title bar to the height
        QCOMPARE(dock.objectName(), QString("TemperatureWidget"));
        QCOMPARE(label(dock, "label")->text(), QString("Current temperature:"));
        QCOMPARE(label(dock, "label_3")->text(), QString("Set temperature:"));
        QCOMPARE(label(dock, "currentTempLabel")->text(), QString::fromUtf8("-----\xC2\xB0" "C"));
        QCOMPARE(label(dock, "currentTempLabel")->font().pointSize(), 28);
        QCOMPARE(check(dock)->text(), QString("Control temperature"));
        QCOMPARE(label(dock, "errorLabel")->text(),
                 QString("Temperature Control device not connected. If you own a Temperature Control device "
                         "please verify it is connected, powered up, check valves are opened and then press for "
                         "a few seconds the Reset button in front of it."));
        QVERIFY(label(dock, "errorLabel")->wordWrap());
        QVERIFY(!spin(dock)->isEnabled());
        QCOMPARE(spin(dock)->minimum(), -100.0);
        QCOMPARE(spin(dock)->maximum(), 500.0);
        QCOMPARE(spin(dock)->decimals(), 1);
        QCOMPARE(spin(dock)->singleStep(), 0.1);
        QVERIFY(!spin(dock)->keyboardTracking());
        QVERIFY(!check(dock)->isChecked());

        // Starts visible with the not-connected text.
        QVERIFY(dock.isVisible());
        // Mode 2 is the not-connected view, as the rows of makeVisible_data show.
        QCOMPARE(dock.displayMode(), 2);
        QVERIFY(label(dock, "errorLabel")->isVisible());
        QVERIFY(!working(dock)->isVisible());
    }

    // The expected texts keep at most six significant digits and drop trailing zeros: 22.123456
    // shows as 22.1235 and 100.0 as 100.
    void showTemperature_data()
    {
        QTest::addColumn<double>("temperature");
        QTest::addColumn<QString>("text");
        QTest::newRow("37.25") << 37.25 << QString::fromUtf8("37.25\xC2\xB0" "C");
        QTest::newRow("100") << 100.0 << QString::fromUtf8("100\xC2\xB0" "C");
        QTest::newRow("negative") << -5.0 << QString::fromUtf8("-5\xC2\xB0" "C");
        QTest::newRow("six significant digits") << 22.123456 << QString::fromUtf8("22.1235\xC2\xB0" "C");
        QTest::newRow("tenth") << 0.1 << QString::fromUtf8("0.1\xC2\xB0" "C");
    }
    void showTemperature()
    {
        QFETCH(double, temperature);
        QFETCH(QString, text);
        TemperatureWidget dock;
        dock.onShowTemperature(temperature);
        QCOMPARE(label(dock, "currentTempLabel")->text(), text);
    }

    // Mode 1 shows the working area and mode 2 shows the error label. Mode 0 hides the dock and
    // turns view change off. Any other value, such as 7, leaves the children as mode 2 does but is
    // still stored as the display mode.
    void makeVisible_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dockShown");
        QTest::addColumn<bool>("workingShown");
        QTest::addColumn<bool>("errorShown");
        QTest::addColumn<bool>("viewChange");
        QTest::newRow("working area") << 1 << true << true << false << true;
        QTest::newRow("not connected") << 2 << true << false << true << true;
        QTest::newRow("hidden") << 0 << false << false << true << false;
        QTest::newRow("other values change nothing") << 7 << true << false << true << true;
    }
    void makeVisible()
    {
        QFETCH(int, mode);
        QFETCH(bool, dockShown);
        QFETCH(bool, workingShown);
        QFETCH(bool, errorShown);
        QFETCH(bool, viewChange);
        TemperatureWidget dock;
        dock.makeVisible(mode);
        QCOMPARE(dock.displayMode(), mode);
        QCOMPARE(dock.isVisible(), dockShown);
        // isVisibleTo(&dock) checks each child's own state against the dock, so the children can
        // be checked even when mode 0 has hidden the dock.
        QCOMPARE(working(dock)->isVisibleTo(&dock), workingShown);
        QCOMPARE(label(dock, "errorLabel")->isVisibleTo(&dock), errorShown);
        QCOMPARE(dock.viewChangeEnabled(), viewChange);
    }

    // Once mode 0 hides the dock, later makeVisible calls change nothing, not even the stored
    // mode. Only onEnableViewChange(true) lets a request show the dock again.
    void hiddenIgnoresLateRequests()
    {
        TemperatureWidget dock;
        dock.makeVisible(1);
        dock.makeVisible(0);
        dock.makeVisible(1);
        dock.makeVisible(2);
        QVERIFY(dock.isHidden());
        QCOMPARE(dock.displayMode(), 0);
        dock.onEnableViewChange(true);
        dock.makeVisible(1);
        QVERIFY(dock.isVisible());
    }

    // Values outside 15..40 are clamped to the nearest limit, and values inside are rounded to one
    // decimal: 22.37 is kept as 22.4.
    void limits_data()
    {
        QTest::addColumn<double>("entered");
        QTest::addColumn<double>("kept");
        QTest::newRow("below") << 10.0 << 15.0;
        QTest::newRow("lowest") << 15.0 << 15.0;
        QTest::newRow("inside, one decimal") << 22.37 << 22.4;
        QTest::newRow("highest") << 40.0 << 40.0;
        QTest::newRow("above") << 45.0 << 40.0;
    }
    void limits()
    {
        QFETCH(double, entered);
        QFETCH(double, kept);
        TemperatureWidget dock;
        dock.onSetTemperatureLimits(15, 40);
        spin(dock)->setValue(entered);
        QCOMPARE(spin(dock)->value(), kept);
        spin(dock)->setValue(15.0);
        // The 0.1 step survives the new limits, so one step up from 15.0 gives 15.1.
        spin(dock)->stepBy(1);
        QCOMPARE(spin(dock)->value(), 15.1);
    }

    // Enabling control sets and enables the spin box, checks the box, emits the set point and
    // emits exactly one state change to true. Disabling reverses all three.
    void controlOnAndOff()
    {
        TemperatureWidget dock;
        QSignalSpy setSpy(&dock, SIGNAL(setTemperatureChanged(double)));
        QSignalSpy stateSpy(&dock, SIGNAL(temperatureControlStateChanged(bool)));
        dock.onEnableControl(37.0);
        QVERIFY(spin(dock)->isEnabled());
        QCOMPARE(spin(dock)->value(), 37.0);
        QVERIFY(check(dock)->isChecked());
        QCOMPARE(setSpy.last().at(0).toDouble(), 37.0);
        QCOMPARE(stateSpy.count(), 1);
        QCOMPARE(stateSpy.last().at(0).toBool(), true);

        dock.onDisableControl();
        QVERIFY(!spin(dock)->isEnabled());
        QVERIFY(!check(dock)->isChecked());
        QCOMPARE(stateSpy.last().at(0).toBool(), false);
    }

    void editingCountsWhenFinished()
    {
        TemperatureWidget dock;
        dock.onEnableControl(20.0);
        // The spy is created after onEnableControl, so the set point emitted by enabling is not
        // counted.
        QSignalSpy setSpy(&dock, SIGNAL(setTemperatureChanged(double)));
        spin(dock)->selectAll();
        // Keyboard tracking is off, so typing emits nothing. Only the Enter key commits the value,
        // as one emission.
        QTest::keyClicks(spin(dock), "31.5");
        QVERIFY(setSpy.isEmpty());
        QTest::keyClick(spin(dock), Qt::Key_Enter);
        QCOMPARE(setSpy.count(), 1);
        QCOMPARE(setSpy.last().at(0).toDouble(), 31.5);
    }

    // The dock against the simulated unit, wired as the main window wires it.
    void dockFollowsSimulatedUnit()
    {
        SimulatedTemperatureController unit;
        unit.setClock([] { return qint64(0); });
        // Channel 0 is set to 37.0 with control on, which is why the dock later shows the box
        // checked and 37.0 in the spin box. The measured 37.2 is the text the label must reach.
        unit.setChannel(0, 37.0, true);
        unit.setMeasuredTemperature(0, 37.2);
        RecordingProvider provider(&unit);
        // Hides the system's ports so detection sees only the simulated unit's ports; both
        // settings are undone at the end.
        SerialPorts::setSystemPortsListed(false);
        SerialPorts::addProvider(&provider);

        auto *dock = new TemperatureWidget;
        auto *controller = new TemperatureWidgetController(dock, 4);
        // Set before the move to the worker thread, so the new maximum can be checked right away.
        controller->setTemperatureLimits(15, 40);
        QCOMPARE(spin(*dock)->maximum(), 40.0);
        QThread thread;
        // The controller is moved before the thread starts. Its slots then run on that thread,
        // which the thread log checks at the end.
        controller->moveToThread(&thread);
        thread.start();
        Shell shell;
        connect(&shell, SIGNAL(startDetectingTCtrl()), controller, SLOT(onStartDetecting()));
        // A blocking queued connection makes the emit wait until onDisconnect has run on the
        // controller's thread. It would deadlock if emitted from that same thread.
        connect(&shell, SIGNAL(disconnectTCtrl()), controller, SLOT(onDisconnect()), Qt::BlockingQueuedConnection);
        emit shell.startDetectingTCtrl();

        const QString shown37 = QString::fromUtf8("37.2\xC2\xB0" "C");
        // The QTRY macros run the event loop while polling, so updates queued by the controller
        // reach the dock before the timeout.
        QTRY_COMPARE_WITH_TIMEOUT(label(*dock, "currentTempLabel")->text(), shown37, 4000);
        QVERIFY(working(*dock)->isVisible());
        QVERIFY(!label(*dock, "errorLabel")->isVisible());
        QVERIFY(check(*dock)->isChecked());
        QCOMPARE(spin(*dock)->value(), 37.0);

        // Unplugging must bring back the error view. Replugging with a new reading must make
        // detection show 36.8 again.
        unit.unplug();
        QTRY_VERIFY_WITH_TIMEOUT(label(*dock, "errorLabel")->isVisible(), 2000);
        QVERIFY(!working(*dock)->isVisible());

        unit.setMeasuredTemperature(0, 36.8);
        unit.plug();
        QTRY_COMPARE_WITH_TIMEOUT(label(*dock, "currentTempLabel")->text(), QString::fromUtf8("36.8\xC2\xB0" "C"),
                                  4000);
        QVERIFY(working(*dock)->isVisible());

        emit shell.disconnectTCtrl(); // returns once the port is closed
        // Read after the blocking disconnect, so every byte the host sent before closing is
        // already in the log.
        QVector<SimulatedTemperatureController::WireEntry> log = unit.wireLog();
        QVERIFY(!log.isEmpty());
        // Searches from the end for the last entry the host sent; it must be
        // TempControl::frame("YTd").
        const auto lastFromHost = std::find_if(log.rbegin(), log.rend(), [](const auto &e) { return e.fromHost; });
        QCOMPARE(lastFromHost->bytes, TempControl::frame("YTd"));
        // The thread is stopped and joined before the controller it owns is deleted.
        thread.quit();
        QVERIFY(thread.wait(5000));
        delete controller;
        // The dock is hidden once the controller is gone; QTRY lets pending events run first.
        QTRY_VERIFY(dock->isHidden());

        // Every exchange ran on the controller's thread, none on the GUI thread.
        QCOMPARE(provider.log.seen(), QSet<QThread *>{&thread});

        // The provider is removed before it goes out of scope, and system ports are listed again
        // for any later code.
        SerialPorts::removeProvider(&provider);
        SerialPorts::setSystemPortsListed(true);
        delete dock;
    }
};

// QTEST_MAIN creates a full application, which these widget tests need.
QTEST_MAIN(TestTemperatureWidget)
#include "tst_temperaturewidget.moc"
