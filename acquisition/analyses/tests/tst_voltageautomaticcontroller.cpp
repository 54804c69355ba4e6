// The automatic holding-voltage controller: run counting and firing, every
// channel on its own, the view's controls and range rescaling, the commands it
// carries out through the protocol tab and the restore cycle with its file.
#include "acquisition/analyses/VoltageAutomaticControllerView.h"

#include "common/testsupport/Wrappers.h"
#include "common/widgets/ScriptedSeam.h"

#include "common/testsupport/MessageLog.h"
#include "helper_Trials.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <limits>

using Runs = QVector<QPair<float, int>>;

namespace {

// Feeds the values one instant per batch and notes when a command fires:
// "H<n>" or "L<n>" with n the instant, counted from 0.
QStringList fire(VoltageAutomaticController &controller, const std::vector<std::vector<float>> &instants)
{
    // fired and at are captured by reference, so each emission is labelled with the instant being
    // fed. The signal comes on this thread, so the lambda runs inside analyzeBuffer before the
    // next instant is added.
    QStringList fired;
    int at = 0;
    QObject::connect(&controller, &VoltageAutomaticController::applyVHold, &controller,
                     [&](bool high) { fired << QString("%1%2").arg(high ? 'H' : 'L').arg(at); });
    for (; at < int(instants.size()); ++at) {
        Batch b;
        // One batch per instant, holding one value per channel, so the counts advance one sample
        // at a time.
        b.add(instants[std::size_t(at)]);
        controller.analyzeBuffer(&b.pointers);
    }
    return fired;
}

// One channel: `runs` is a list of (value, count) pieces.
std::vector<std::vector<float>> pieces(const Runs &runs)
{
    // Expands runs into instants: {{150, 2}, {0, 1}} gives {150}, {150}, {0}.
    std::vector<std::vector<float>> out;
    for (const auto &r : runs)
        for (int i = 0; i < r.second; ++i)
            out.push_back({r.first});
    return out;
}

QStringList fileLines(const QString &path)
{
    QFile f(path);
    // An unreadable file yields one marker line, so comparisons with saved contents fail visibly
    // instead of matching an empty list.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {"<missing>"};
    // SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// A device of the configuration whose channel count the test chooses.
struct Shaped : BareDevice
{
    // Takes the rig's configuration but the channel count the test chooses, including 0.
    Shaped(Config *config, int channels)
    {
        setConfig(config);
        currentChannels = channels;
    }
};

// The consumer of the run in force.
struct Vac : VoltageAutomaticControllerView
{
    using VoltageAutomaticControllerView::VoltageAutomaticControllerView;
    // consumer is the view's protected member. Exposing it lets changesWhileRunning check that a
    // rate change keeps the same consumer.
    ContentConsumer<DataPacket> *current() const { return consumer; }
};

} // namespace

class TestVoltageAutomaticController : public QObject
{
    Q_OBJECT

    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        registerConfigMetaTypes();
        docktest::isolateSettings("tst_voltageautomaticcontroller");
        QVERIFY(home.isValid());
        // The restore file lives in the trials folder of the home folder.
        qputenv("HOME", home.path().toUtf8());
    }

    // 10 kHz, 10 ms: a limit of 100 samples; thresholds 100 and -100.
    void firing_data()
    {
        QTest::addColumn<double>("durationMs");
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<QStringList>("expected");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // With a limit of 100 samples, a run of 101 does not fire but the 102nd sample (instant
        // 101) does. After firing the count restarts, so the next fires come 102 samples later, at
        // 203 and 305.
        QTest::newRow("101 above: nothing") << 10.0 << Runs{{150, 101}, {0, 10}} << QStringList();
        QTest::newRow("the 102nd fires") << 10.0 << Runs{{150, 102}} << QStringList{"H101"};
        QTest::newRow("again 102 later") << 10.0 << Runs{{150, 306}}
                                         << QStringList{"H101", "H203", "H305"};
        // Duration 0 gives a limit of 0, so the second sample fires and the count restarts:
        // instants 1 and 3 of 5.
        QTest::newRow("duration 0: the 2nd") << 0.0 << Runs{{150, 5}} << QStringList{"H1", "H3"};
        // A value equal to 100 is not above the threshold, so it resets the count and neither run
        // of 101 fires. NaN does the same.
        QTest::newRow("at the threshold resets")
            << 10.0 << Runs{{150, 101}, {100, 1}, {150, 101}} << QStringList();
        QTest::newRow("NaN resets") << 10.0 << Runs{{150, 101}, {nan, 1}, {150, 101}}
                                    << QStringList();
        QTest::newRow("low run") << 10.0 << Runs{{-150, 102}} << QStringList{"L101"};
        QTest::newRow("low at the threshold resets")
            << 10.0 << Runs{{-150, 101}, {-100, 1}, {-150, 101}} << QStringList();
    }
    void firing()
    {
        QFETCH(double, durationMs);
        QFETCH(Runs, runs);
        QFETCH(QStringList, expected);
        // Channel 0 of one channel, thresholds 100 and -100 each held for durationMs, at 10 kHz.
        VoltageAutomaticController controller(0, 100, durationMs, -100, durationMs, 10000, 1);
        QCOMPARE(controller.getName(), QString("Voltage Controller"));
        // The limit in samples is durationMs times 10 at 10 kHz, rounded: 10 ms gives 100.
        QCOMPARE(controller.getHighLimit(), int(std::lround(durationMs * 10)));
        QCOMPARE(fire(controller, pieces(runs)), expected);
    }

    // "all": each channel counts on its own; two at once fire twice.
    void everyChannel()
    {
        VoltageAutomaticController controller(-1, 100, 10, -100, 10, 10000, 4);
        std::vector<std::vector<float>> instants;
        for (int i = 0; i < 102; ++i)
            instants.push_back({i < 101 ? 150.0f : 0.0f, 150, -150, 150});
        QCOMPARE(fire(controller, instants), QStringList({"H101", "L101", "H101"}));
        // Every counter is 0: channel 0 was reset by the 0, channels 1 and 3 restarted after
        // firing, and channel 2 never counted high.
        QCOMPARE(controller.getHighCounters(), QVector<int>({0, 0, 0, 0}));
    }

    // A channel at or beyond the count is never read: a device without a
    // current channel (the control shows 1, the controller watches 0) never fires.
    void channelsBeyondTheCount_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("count");
        QTest::newRow("no current channel") << 0 << 0;
        QTest::newRow("beyond") << 2 << 2;
        QTest::newRow("all of none") << -1 << 0;
    }
    void channelsBeyondTheCount()
    {
        QFETCH(int, channel);
        QFETCH(int, count);
        // Durations of 0 would fire on the second sample, so 50 samples of 150 with no fire prove
        // the channel is never read.
        VoltageAutomaticController controller(channel, 100, 0, -100, 0, 10000, count);
        QCOMPARE(fire(controller, pieces({{150, 50}})), QStringList());
    }

    // A rate change recomputes the limits; the counts go on.
    void rateChangeKeepsCounting()
    {
        VoltageAutomaticController controller(0, 100, 10, -100, 20, 10000, 1);
        // At 10 kHz, 10 ms and 20 ms give 100 and 200 samples; at 1 kHz they give 10 and 20.
        QCOMPARE(controller.getHighLimit(), 100);
        QCOMPARE(controller.getLowLimit(), 200);
        Batch b = batchOf(50, 1, [](int, int) { return 150.0f; });
        controller.analyzeBuffer(&b.pointers);
        controller.onSamplingRateChanged(1000, 1000);
        QCOMPARE(controller.getHighLimit(), 10);
        QCOMPARE(controller.getLowLimit(), 20);
        // The 50 high samples survive the change and already exceed the new limit of 10, so the
        // very next sample fires.
        QCOMPARE(controller.getHighCounters(), QVector<int>({50}));
        QCOMPARE(fire(controller, pieces({{150, 1}})), QStringList({"H0"}));
        controller.setHighThDuration(2.5); // halves up: 2.5 samples become 3
        QCOMPARE(controller.getHighLimit(), 3);
    }

    void construction()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        VoltageAutomaticControllerView view(rig.manager.get(), &rig.device, rig.trials.get());
        QCOMPARE(view.getTag(), QString("Voltage Automatic Controller"));
        QCOMPARE(view.getCsvResult(), QString());
        QCOMPARE(view.channelBox()->minimum(), 0);
        // The box runs 0 to 4 and wraps, with 0 shown as "all". A value n selects channel n - 1,
        // and 0 gives -1 for every channel, as changesWhileRunning shows.
        QCOMPARE(view.channelBox()->maximum(), 4);
        QCOMPARE(view.channelBox()->text(), QString("all"));
        QVERIFY(view.channelBox()->wrapping());
        QCOMPARE(view.getSamplingRate(), 1000.0);
        QCOMPARE(view.getRange().unit, rig.dock.config->getRange().unit);
        // All rules start off and every value box is disabled. Checking a rule enables only its
        // own boxes, and the restore box enables its delay.
        for (QCheckBox *box : {view.highRuleBox(), view.lowRuleBox(), view.restoreBox()})
            QVERIFY(!box->isChecked());
        for (QDoubleSpinBox *box : {view.highThresholdBox(), view.lowThresholdBox(), view.highDurationBox(),
                                    view.lowDurationBox(), view.highVoltageBox(), view.lowVoltageBox(),
                                    view.restoreDelayBox()})
            QVERIFY(!box->isEnabled());
        QCOMPARE(view.highThresholdBox()->value(), 100.0);
        QCOMPARE(view.lowThresholdBox()->value(), -100.0);
        QCOMPARE(view.restoreDelayBox()->singleStep(), 100.0);
        QCOMPARE(view.highUnitLabel()->text(), QString("pA"));
        view.highRuleBox()->click();
        QVERIFY(view.highThresholdBox()->isEnabled() && view.highVoltageBox()->isEnabled());
        QVERIFY(!view.lowThresholdBox()->isEnabled());
        view.restoreBox()->click();
        QVERIFY(view.restoreDelayBox()->isEnabled());
        QVERIFY(view.getRestoreTimer()->isSingleShot());
        // The restore file sits under the HOME set in initTestCase.
        QCOMPARE(VoltageAutomaticControllerView::restoreFilePath(), home.path() + "/TWK/Trials/temp.trial");
    }

    void singleChannel_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("one") << 1;
        QTest::newRow("none") << 0;
    }
    void singleChannel()
    {
        QFETCH(int, channels);
        ScriptedSeam seam;
        DockRig rig("mira_1ch");
        // The rig's configuration with 1 or 0 current channels.
        Shaped device(rig.dock.config.get(), channels);
        VoltageAutomaticControllerView view(rig.manager.get(), &device, rig.trials.get());
        // Qt makes 1..0 into 1..1.
        QCOMPARE(view.channelBox()->minimum(), 1);
        QCOMPARE(view.channelBox()->maximum(), 1);
        QCOMPARE(view.channelBox()->value(), 1);
        view.onStart();
        // Box value 1 becomes channel 0, while the count passed on is the device's. With 0
        // channels the controller therefore never fires, as channelsBeyondTheCount shows.
        QCOMPARE(view.getController()->getChannel(), 0);
        QCOMPARE(view.getController()->getChannelsCount(), channels);
        view.onStop();
    }

    // Rescaled within the new limits; the unit labels follow.
    void rangeChange_data()
    {
        QTest::addColumn<CurrentRange_t>("first");
        QTest::addColumn<CurrentRange_t>("second");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("limit");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("step");
        // Thresholds rescale with the unit and clamp to the new limit. Decimals grow as the limit
        // shrinks (200 gives 1, 20 gives 2, 2 gives 3), and the step is a thousandth of the limit.
        // From pA to nA, 100 pA becomes 0.1 nA with limit 2 and step 0.002. A unit other than pA
        // or nA leaves the value at 100.
        QTest::newRow("pA to nA") << rangeOf(200, "pA") << rangeOf(2, "nA") << 0.1 << 2.0 << 3 << 0.002;
        QTest::newRow("nA and back to pA") << rangeOf(2, "nA") << rangeOf(200, "pA") << 100.0 << 200.0 << 1 << 0.2;
        QTest::newRow("pA 20") << rangeOf(200, "pA") << rangeOf(20, "pA") << 20.0 << 20.0 << 2 << 0.02;
        QTest::newRow("other unit: unscaled") << rangeOf(200, "pA") << rangeOf(200, "mA") << 100.0 << 200.0 << 1 << 0.2;
    }
    void rangeChange()
    {
        QFETCH(CurrentRange_t, first);
        QFETCH(CurrentRange_t, second);
        QFETCH(double, high);
        QFETCH(double, limit);
        QFETCH(int, decimals);
        QFETCH(double, step);
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        VoltageAutomaticControllerView view(rig.manager.get(), &rig.device, rig.trials.get());
        // 200 pA comes first, so each row starts from thresholds 100 and -100 in pA; first is
        // applied only when it differs.
        view.setRange(rangeOf(200, "pA"));
        if (first.unit != "pA" || first.max != 200)
            view.setRange(first);
        view.setRange(second);
        QCOMPARE(view.highThresholdBox()->value(), high);
        QCOMPARE(view.lowThresholdBox()->value(), -high);
        QCOMPARE(view.highThresholdBox()->maximum(), limit);
        QCOMPARE(view.lowThresholdBox()->minimum(), -limit);
        QCOMPARE(view.highThresholdBox()->decimals(), decimals);
        QCOMPARE(view.lowThresholdBox()->singleStep(), step);
        QCOMPARE(view.highUnitLabel()->text(), second.unit);
        QCOMPARE(view.lowUnitLabel()->text(), second.unit);
        QCOMPARE(view.getRange().unit, second.unit);
    }

    // Running, the controls reach the controller at once; stopped, they wait
    // for the next start. The rate reaches it without a restart.
    void changesWhileRunning()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        Vac view(rig.manager.get(), &rig.device, rig.trials.get());
        // At 10 kHz, 5 ms gives 50 samples, and box 3 is channel 2.
        view.onSamplingRateChanged(10000, 10000);
        view.channelBox()->setValue(3);
        view.highDurationBox()->setValue(5);
        view.onStart();
        VoltageAutomaticController *controller = view.getController();
        QCOMPARE(controller->getChannel(), 2);
        QCOMPARE(controller->getHighLimit(), 50);
        // Box 0 reaches the running controller as -1, every channel.
        view.channelBox()->setValue(0);
        QCOMPARE(controller->getChannel(), -1);
        view.highThresholdBox()->setValue(42);
        QCOMPARE(controller->getHighThreshold(), 42.0f);
        view.lowDurationBox()->setValue(1);
        QCOMPARE(controller->getLowLimit(), 10);
        // The nA range rescales 42 pA to 0.042 nA in the running controller as well.
        view.setRange(rangeOf(2, "nA"));
        QCOMPARE(controller->getHighThreshold(), 0.042f);
        ContentConsumer<DataPacket> *before = view.current();
        // At 20 kHz, 5 ms is 100 samples. The rate reaches the controller without a new consumer.
        view.onSamplingRateChanged(5000, 20000);
        QCOMPARE(controller->getHighLimit(), 100);
        QCOMPARE(view.getSamplingRate(), 20000.0);
        QCOMPARE(view.current(), before);
        QVERIFY(view.isRunning());
        view.onStop();
        // While stopped, the controller keeps -1 until the next start passes box 2 as channel 1.
        view.channelBox()->setValue(2);
        QCOMPARE(controller->getChannel(), -1);
        view.onStart();
        QCOMPARE(view.getController()->getChannel(), 1);
        QCOMPARE(view.getController()->getHighLimit(), 100); // 5 ms at 20 kHz
        view.onStop();
    }

    // Without the restore: the rule's holding voltage on the holding protocol,
    // or nothing when the rule is off.
    void commands_data()
    {
        QTest::addColumn<bool>("high");
        QTest::addColumn<bool>("highOn");
        QTest::addColumn<bool>("lowOn");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("high, on") << true << true << false
                                  << QStringList{"set vhold 40", "set protocol 0", "apply protocol=0 vhold=40"};
        QTest::newRow("high, off") << true << false << true << QStringList();
        QTest::newRow("low, on") << false << false << true
                                 << QStringList{"set vhold -30", "set protocol 0", "apply protocol=0 vhold=-30"};
    }
    void commands()
    {
        QFETCH(bool, high);
        QFETCH(bool, highOn);
        QFETCH(bool, lowOn);
        QFETCH(QStringList, expected);
        ScriptedSeam seam;
        DockRig rig("mira_1ch");
        VoltageAutomaticControllerView view(rig.manager.get(), &rig.device, rig.trials.get());
        view.highVoltageBox()->setValue(40);
        view.lowVoltageBox()->setValue(-30);
        view.highRuleBox()->setChecked(highOn);
        view.lowRuleBox()->setChecked(lowOn);
        // The tab shows protocol 2, yet each command selects protocol 0 before applying.
        rig.trials->setValue("protocol", 2);
        rig.trials->clearLog();
        view.onApplyVHold(high);
        QStringList got;
        for (const QString &line : rig.trials->log())
            got << line.section(' ', 0, 2);
        QCOMPARE(got, expected);
        // With the restore box unchecked, nothing is saved.
        QVERIFY(!QFile::exists(VoltageAutomaticControllerView::restoreFilePath()));
        // A holding voltage at the sentinel keeps the one shown.
        rig.trials->setValue("vhold", 12);
        rig.trials->clearLog();
        // The sentinel skips the "set vhold" step, leaving two lines and the tab's 12.
        view.onApplyVHold(VoltageAutomaticControllerView::KeepHoldingVoltage);
        QCOMPARE(rig.trials->log().size(), 2);
        QCOMPARE(rig.trials->log().first(), QString("set protocol 0"));
        QVERIFY(rig.trials->log().last().startsWith("apply protocol=0 vhold=12 "));
    }

    // Save, holding voltage, commands ignored for the delay, load and apply.
    void restoreCycle()
    {
        ScriptedSeam seam;
        DockRig rig("mira_1ch");
        // Removing the home folder clears any restore file left by earlier tests.
        QDir(home.path()).removeRecursively();
        VoltageAutomaticControllerView view(rig.manager.get(), &rig.device, rig.trials.get());
        view.highRuleBox()->setChecked(true);
        view.highVoltageBox()->setValue(40);
        view.restoreBox()->setChecked(true);
        view.restoreDelayBox()->setValue(100);
        // The tab shows a seal test: protocol 2 with its four values.
        rig.trials->setValue("protocol", 2);
        rig.trials->setValue("vhold", -20);
        rig.trials->setValue("pulse voltage", 15);
        rig.trials->clearLog();

        view.onApplyVHold(true);
        const QString path = VoltageAutomaticControllerView::restoreFilePath();
        const QStringList saved = fileLines(path);
        // The file starts with protocol, holding voltage and pulse voltage as the tab showed them:
        // 2, -20, 15.
        QCOMPARE(saved.mid(0, 3), QStringList({"2", "-20", "15"}));
        QCOMPARE(rig.trials->log(), QStringList({"set vhold 40", "set protocol 0", "apply " + rig.trials->shown()}));
        QVERIFY(rig.trials->shown().startsWith("protocol=0 vhold=40 "));
        // The restore waits for the 100 ms delay set above.
        QVERIFY(view.getRestoreTimer()->isActive());
        QCOMPARE(view.getRestoreTimer()->interval(), 100);

        // Within the delay: ignored, the file stays.
        rig.trials->setValue("pulse voltage", 33);
        rig.trials->clearLog();
        view.onApplyVHold(true);
        view.onApplyVHold(false);
        QCOMPARE(rig.trials->log(), QStringList());
        QCOMPARE(fileLines(path), saved);

        // On timeout the file is loaded and applied in one line, using the saved 15 rather than
        // the 33 set meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!view.getRestoreTimer()->isActive(), 2000);
        QCOMPARE(rig.trials->log().size(), 1);
        QVERIFY(rig.trials->log().first().startsWith("apply protocol=2 vhold=-20 pulse voltage=15"));

        // The next command saves the protocol again.
        rig.trials->clearLog();
        // The tab now shows the restored protocol, so saving again writes the same values and
        // rearms the timer.
        view.onApplyVHold(true);
        QCOMPARE(fileLines(path).mid(0, 3), QStringList({"2", "-20", "15"}));
        QVERIFY(view.getRestoreTimer()->isActive());
        // Stopped so that no restore runs after the test's checks.
        view.getRestoreTimer()->stop();
    }

    // With the rule off the protocol is saved all the same, nothing applied.
    void restoreWithTheRuleOff()
    {
        ScriptedSeam seam;
        DockRig rig("mira_1ch");
        QDir(home.path()).removeRecursively();
        VoltageAutomaticControllerView view(rig.manager.get(), &rig.device, rig.trials.get());
        view.restoreBox()->setChecked(true);
        rig.trials->setValue("protocol", 3);
        rig.trials->clearLog();
        // The rule is off, so nothing is applied, yet protocol 3 is written and no restore is
        // scheduled.
        view.onApplyVHold(true);
        QCOMPARE(rig.trials->log(), QStringList());
        QCOMPARE(fileLines(VoltageAutomaticControllerView::restoreFilePath()).value(0), QString("3"));
        QVERIFY(!view.getRestoreTimer()->isActive());
    }

    // A save that fails still applies the holding voltage but schedules no
    // restore (which would load an older file); a load that fails applies
    // nothing. Both are said at critical level.
    void failedSaveOrLoad()
    {
        ScriptedSeam seam;
        DockRig rig("mira_1ch");
        QDir(home.path()).removeRecursively();
        VoltageAutomaticControllerView view(rig.manager.get(), &rig.device, rig.trials.get());
        view.highRuleBox()->setChecked(true);
        view.highVoltageBox()->setValue(40);
        view.restoreBox()->setChecked(true);
        const QString path = VoltageAutomaticControllerView::restoreFilePath();
        // A folder where the file should be: it cannot be written.
        QVERIFY(QDir().mkpath(path));
        MessageLog log;
        rig.trials->clearLog();
        view.onApplyVHold(true);
        // These are the same three commands as a normal apply; only the restore is dropped.
        QCOMPARE(rig.trials->log().size(), 3);
        QVERIFY(rig.trials->log().last().startsWith("apply protocol=0 vhold=40"));
        QVERIFY(!view.getRestoreTimer()->isActive());
        QVERIFY(log.texts(QtCriticalMsg).contains("The voltage protocol could not be saved to " + path
                                                  + " - it will not be restored"));

        // Saved, then spoilt before the restore.
        QVERIFY(QDir(path).removeRecursively());
        rig.trials->clearLog();
        // With the folder gone, the save succeeds and the restore is scheduled.
        view.onApplyVHold(true);
        QVERIFY(view.getRestoreTimer()->isActive());
        QFile spoilt(path);
        QVERIFY(spoilt.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file now holds a single line, so the restore that follows applies nothing and logs
        // the failure.
        spoilt.write("7\n");
        spoilt.close();
        rig.trials->clearLog();
        log.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!view.getRestoreTimer()->isActive(), 2000);
        QCOMPARE(rig.trials->log(), QStringList());
        QVERIFY(log.texts(QtCriticalMsg).contains("The voltage protocol could not be restored from " + path));
    }

    // The whole way: packets beyond the threshold on the worker, the command
    // on the GUI thread while the worker waits.
    void streamFiresCommands()
    {
        ScriptedSeam seam;
        // Channel 2 is always 150, above the 100 threshold, while the others stay between 0 and 6.
        // The box defaults to all channels, so channel 2 fires.
        DockRig rig("tessa_4ch", [](qint64 n) {
            DataPacket p(4, 1);
            for (int c = 0; c < 4; ++c)
                p.setValue(c, c == 2 ? 150.0f : float(n % 7));
            return p;
        });
        VoltageAutomaticControllerView view(rig.manager.get(), &rig.device, rig.trials.get());
        view.highRuleBox()->setChecked(true);
        view.highVoltageBox()->setValue(-70);
        view.onSamplingRateChanged(10000, 10000);
        view.onStart();
        rig.send(2048);
        // The commands run on the GUI thread, so QTRY_VERIFY must turn the event loop while the
        // worker waits.
        QTRY_VERIFY(rig.trials->log().size() >= 3);
        QCOMPARE(rig.trials->log().mid(0, 2), QStringList({"set vhold -70", "set protocol 0"}));
        // served counts the requests the relay carried out for the worker.
        QVERIFY(view.requestRelay().served() >= 1);
        view.onStop();
    }
};

QTEST_MAIN(TestVoltageAutomaticController)
#include "tst_voltageautomaticcontroller.moc"
