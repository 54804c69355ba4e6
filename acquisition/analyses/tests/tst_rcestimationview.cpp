// The "RC estimation" page: its groups for the sample configurations, what a
// start writes, checks and applies, refusals, the batch size, CMax, the table,
// the CSV body, lab-book entries, restarts and the Alternate switches made by
// the worker through the GUI thread.
#include "acquisition/analyses/RCEstimationView.h"

#include "acquisition/controls/inputs/TrialSignAbsWidget.h"
#include "acquisition/recording/LabBookEventRCEstimation.h"
#include "common/testsupport/Wrappers.h"
#include "common/testsupport/MessageLog.h"
#include "common/widgets/ScriptedSeam.h"
#include "common/widgets/SpinBox.h"

#include "acquisition/controls/dock/tests/helper_trialconfig.h"

#include "helper_Trials.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

namespace {

// The view with its protected parts in reach.
struct View : RCEstimationView
{
    using RCEstimationView::RCEstimationView;
    using RCEstimationView::getBufferSize;
    // The accessors hand out the protected buttons, so the tests can click them as a user would
    // instead of calling the slots behind them.
    QPushButton *start() const { return startButton; }
    QPushButton *stop() const { return stopButton; }
    QPushButton *labBook() const { return labBookButton; }
    // Only a BufferedConsumer<DataPacket> has a batch size. Any other consumer, or none, gives 0,
    // so a test can compare the value without a null check of its own.
    unsigned int batchSize() const
    {
        auto *buffered = dynamic_cast<BufferedConsumer<DataPacket> *>(consumer);
        return buffered ? buffered->getBatchSize() : 0;
    }
};

// A device of the configuration whose channel count the test chooses.
struct Shaped : BareDevice
{
    // The configuration is set first and currentChannels is overwritten after it. The device can
    // then report a channel count different from the configuration's, as channelCounts does with 2
    // and 6 against a 4-channel sample.
    Shaped(Config *config, int channels)
    {
        setConfig(config);
        currentChannels = channels;
    }
};

// The log with checks and applies cut to the protocol they concern.
QStringList skeleton(const QStringList &log)
{
    // A "set" line is kept whole. Any other line keeps only its first two space-separated fields:
    // "check protocol=1 vhold=0 period=20 amplitude=100" becomes "check protocol=1". Order and
    // protocol are compared while the written values are ignored.
    QStringList out;
    for (const QString &line : log)
        out << (line.startsWith("set") ? line : line.section(' ', 0, 1));
    return out;
}

// A triangle of +-50 mV at 10 kHz (200 instants a period) whose current on
// channel c is +-i[c]: the capacitance is i[c] / 10 pF.
Batch triangleFor(const QVector<float> &i)
{
    // There are six periods of 200 samples. In the first 100 the voltage falls from 50 to -49 mV
    // while the current is -x; in the next 100 it rises from -50 to 49 mV while the current is +x.
    // At 10 kHz the slope is 10 V/s, so 94 pA gives 94 / 10 = 9.4 pF.
    Batch batch;
    for (int p = 0; p < 6; ++p)
        for (int k = 0; k < 200; ++k) {
            std::vector<float> values;
            for (float x : i)
                values.push_back(k < 100 ? -x : x);
            batch.add(values, k < 100 ? 50.0f - float(k) : -50.0f + float(k - 100));
        }
    return batch;
}

// Seal-test pulses of `a` mV, 2000 instants a plateau; channel c steps by
// +-step[c] (step < 0: by 0, which accepts no cycle).
Batch pulsesFor(float a, const QVector<float> &step)
{
    // Each repetition holds 0 for 500 samples, +a for 2000, -a for 2000 and 0 for 500. Two
    // repetitions give 10000 samples. With a = 100 mV and a step of 10 pA, the expected resistance
    // is 100 / 10 = 10 GOhm.
    Batch batch;
    const std::pair<float, int> plateaus[] = {{0.0f, 500}, {a, 2000}, {-a, 2000}, {0.0f, 500}};
    for (int rep = 0; rep < 2; ++rep)
        for (const auto &p : plateaus)
            for (int k = 0; k < p.second; ++k) {
                std::vector<float> values;
                for (float s : step)
                    values.push_back(s < 0 ? 0.0f : p.first / a * s);
                batch.add(values, p.first);
            }
    return batch;
}

QStringList cells(QStandardItemModel *model)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < 3; ++c)
            out << (model->item(r, c) ? model->item(r, c)->text() : QString("<none>"));
    return out;
}

// This is the Greek capital omega, built from its code point, used in every resistance unit the
// tests expect.
const QString Ohm = QString(QChar(0x03A9));

} // namespace

// Each test builds its own rig and view, and init clears the settings, so no test depends on the
// order the tests run in.
class TestRCEstimationView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        registerConfigMetaTypes();
        docktest::isolateSettings("tst_rcestimationview");
        // The US English default locale fixes the decimal point, so texts such as "9.400 pF" and
        // "CMax: 0.10 nF" compare exactly.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Clearing the settings before each test keeps "labbook_active" and any stored control values
    // from leaking between tests.
    void init() { QSettings().clear(); }

    // Tessa sets the triangle itself (amplitude, shared period); Mira's is
    // fixed by its configuration (no triangular group, no CMax text).
    void construction_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<bool>("triangular");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("tessa") << "tessa_4ch" << true << 4
                               << QStringList{"Amplitude [mV]", "Period [ms]", "Step voltage [mV]",
                                              "Discard [% of Tpu]", "Step duration [ms]", "Period [ms]"};
        QTest::newRow("mira") << "mira_1ch" << false << 1
                              << QStringList{"Pulse voltage [mV]", "Discard [% of Tpu]", "Pulse duration [ms]",
                                             "Period [ms]"};
    }
    void construction()
    {
        QFETCH(QString, sample);
        QFETCH(bool, triangular);
        QFETCH(int, rows);
        QFETCH(QStringList, labels);
        ScriptedSeam seam;
        DockRig rig(sample);
        // The view gets the rig's device manager, device and recording trial manager; everything
        // it writes to protocols shows up in rig.trials->log().
        View view(rig.manager.get(), &rig.device, rig.trials.get());
        QCOMPARE(view.getTag(), QString("RC Estimation"));
        QVERIFY(view.capacitanceBox()->isChecked() && view.resistanceBox()->isChecked());
        // The discard default is 30 % and its maximum is 100 %. The start test later sees the same
        // 30 reach the estimation.
        QCOMPARE(view.discardBox()->value(), 30.0);
        QCOMPARE(view.discardBox()->maximum(), 100.0);
        QVERIFY(view.continuousBox()->isHidden());
        QCOMPARE(view.continuousBox()->text(), QString("Continuous\nlabbook notes"));
        // Before any onSamplingRateChanged the view reports 1000 Hz.
        QCOMPARE(view.getSamplingRate(), 1000.0);
        QCOMPARE(view.tableModel()->rowCount(), rows);
        QCOMPARE(view.tableModel()->headerData(2, Qt::Horizontal).toString(), QString("Resistance"));
        QCOMPARE(bool(view.triangularGroupBox()), triangular);
        QCOMPARE(view.sealTestGroupBox()->title(), QString("Seal test parameters"));
        // Label texts are collected from both groups in child order, skipping empty labels and the
        // CMax label, so the expected list holds only the parameter captions.
        QStringList shown;
        for (QGroupBox *group : {view.triangularGroupBox(), view.sealTestGroupBox()})
            if (group)
                for (QLabel *label : group->findChildren<QLabel *>())
                    if (!label->text().isEmpty() && !label->text().startsWith("CMax"))
                        shown << label->text();
        QCOMPARE(shown, labels);
        // The copies start at the parameters' configured values and are not the dock's.
        TrialManager *real = rig.dock->getTrialManager();
        QCOMPARE(view.control(RCEstimationView::SealPulse)->value(),
                 real->getRcComponents()[RCEstimationView::SealPulse]->getDefaultValue());
        // The view's control holds the configured default but is a distinct object from the dock's
        // RC component, so editing it cannot change the dock's value.
        QVERIFY(view.control(RCEstimationView::SealPulse) != real->getRcComponents()[RCEstimationView::SealPulse]);
        if (triangular) {
            QCOMPARE(view.triangularGroupBox()->title(), QString("Triangular parameters"));
            QVERIFY(view.control(RCEstimationView::TriAmplitude)->wrapping());
            QVERIFY(view.cMaxLabel()->text().startsWith("CMax: "));
            // Both groups show their own copy of the one shared period.
            QVERIFY(view.control(RCEstimationView::TriPeriod) != view.control(RCEstimationView::SealPeriod));
            QCOMPARE(view.control(RCEstimationView::TriPeriod)->getConfig(),
                     view.control(RCEstimationView::SealPeriod)->getConfig());
        } else {
            QVERIFY(!view.cMaxLabel());
            // The sample Mira's fixed triangle: 20 mV at 0.01220703125 kHz.
            QCOMPARE(view.getCMax(), 200.0 / (20 * 4 * 0.01220703125));
        }
        // Building the view writes no protocol and checks nothing.
        QVERIFY(rig.trials->log().isEmpty());
    }

    // A start: each chosen protocol set and checked (leaving the holding
    // protocol), then the first protocol of the run applied; a stop: the
    // holding protocol.
    void startAndStop_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<bool>("capacitance");
        QTest::addColumn<bool>("resistance");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("expected");
        // The hold pair, "set protocol 0" then "apply protocol=0", is what every check is followed
        // by and what a stop writes.
        const QStringList hold{"set protocol 0", "apply protocol=0"};
        QTest::newRow("capacitance only")
            << "tessa_4ch" << true << false << int(RCEstimation::TriangularWave)
            << (QStringList{"set protocol 1", "check protocol=1"} + hold + QStringList{"set protocol 1", "apply protocol=1"});
        QTest::newRow("resistance only")
            << "mira_1ch" << false << true << int(RCEstimation::SealTest)
            << (QStringList{"set protocol 2", "check protocol=2"} + hold + QStringList{"set protocol 2", "apply protocol=2"});
        QTest::newRow("both")
            << "tessa_4ch" << true << true << int(RCEstimation::Alternate)
            << (QStringList{"set protocol 1", "check protocol=1"} + hold + QStringList{"set protocol 2", "check protocol=2"}
                + hold + QStringList{"set protocol 1", "apply protocol=1"});
        // The fixed triangle is not checked.
        QTest::newRow("both, fixed triangle")
            << "mira_1ch" << true << true << int(RCEstimation::Alternate)
            << (QStringList{"set protocol 2", "check protocol=2"} + hold + QStringList{"set protocol 1", "apply protocol=1"});
    }
    void startAndStop()
    {
        QFETCH(QString, sample);
        QFETCH(bool, capacitance);
        QFETCH(bool, resistance);
        QFETCH(int, type);
        QFETCH(QStringList, expected);
        ScriptedSeam seam;
        DockRig rig(sample);
        View view(rig.manager.get(), &rig.device, rig.trials.get());
        QSignalSpy started(&view, &RCEstimationView::rcEstimationStart);
        QSignalSpy stopped(&view, &RCEstimationView::rcEstimationStop);
        view.capacitanceBox()->setChecked(capacitance);
        view.resistanceBox()->setChecked(resistance);
        // Values the setups must write.
        rig.trials->setValue("vhold", 37);
        if (view.control(RCEstimationView::TriAmplitude)) {
            view.control(RCEstimationView::TriAmplitude)->setValue(100);
            view.control(RCEstimationView::TriPeriod)->setValue(20);
        }
        view.control(RCEstimationView::SealAmplitude)->setValue(25);
        view.control(RCEstimationView::SealPulse)->setValue(5);
        view.control(RCEstimationView::SealPeriod)->setValue(50);
        // The log is cleared after the setup writes, so only what the start click produces is
        // compared.
        rig.trials->clearLog();

        view.start()->click();
        QCOMPARE(skeleton(rig.trials->log()), expected);
        QCOMPARE(int(view.getEstimation()->getType()), type);
        QCOMPARE(started.count(), 1);
        QVERIFY(!view.start()->isEnabled());
        QVERIFY(!view.sealTestGroupBox()->isEnabled());
        const QStringList log = rig.trials->log();
        // What the checks saw and what the run starts with.
        for (const QString &line : log) {
            if (line.startsWith("check protocol=1") || line.startsWith("apply protocol=1")) {
                // Every check and apply of protocol 1 carries vhold=0. On Tessa it also carries
                // the triangle's period 20 and amplitude 100, with the amplitude as the last
                // field.
                QVERIFY2(line.contains(" vhold=0 "), qPrintable(line));
                if (sample == "tessa_4ch")
                    QVERIFY2(line.contains(" period=20 ") && line.endsWith(" amplitude=100"), qPrintable(line));
            }
            if (line.startsWith("check protocol=2") || line.startsWith("apply protocol=2")) {
                QVERIFY2(line.contains(" vhold=0 "), qPrintable(line));
                // Mira names the seal parameters "pulse voltage" and "pulse duration"; Tessa names
                // them "step voltage" and "step duration". Both carry the shared period 50.
                if (sample == "mira_1ch")
                    QVERIFY2(line.contains("pulse voltage=25 pulse duration=5 period=50"), qPrintable(line));
                else
                    QVERIFY2(line.contains("step voltage=25 step duration=5 ") && line.contains(" period=50 "),
                             qPrintable(line));
            }
        }
        // The estimation's step voltage is the seal amplitude set above, 25. It is checked only
        // when resistance was chosen.
        if (resistance)
            QCOMPARE(view.getEstimation()->getVStep(), 25.0f);
        QCOMPARE(view.getEstimation()->getDiscardPercentage(), 30);

        rig.trials->clearLog();
        view.stop()->click();
        // A stop writes just the hold pair and announces itself once, with no second start.
        QCOMPARE(skeleton(rig.trials->log()), QStringList({"set protocol 0", "apply protocol=0"}));
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(started.count(), 1);
        // After a stop the seal group is enabled again exactly when the resistance box is checked.
        QVERIFY(view.sealTestGroupBox()->isEnabled() == resistance);
    }

    // Nothing to estimate, or a protocol the rules refuse: no run, nothing announced.
    void refusedStarts()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        View view(rig.manager.get(), &rig.device, rig.trials.get());
        QSignalSpy started(&view, &RCEstimationView::rcEstimationStart);
        // Clicking both boxes off disables both parameter groups. A start then writes nothing and
        // leaves start enabled, stop disabled and no run.
        view.capacitanceBox()->click();
        view.resistanceBox()->click();
        QVERIFY(!view.triangularGroupBox()->isEnabled() && !view.sealTestGroupBox()->isEnabled());
        rig.trials->clearLog();
        view.start()->click();
        QVERIFY(rig.trials->log().isEmpty());
        QVERIFY(view.start()->isEnabled());
        QVERIFY(!view.stop()->isEnabled());
        QVERIFY(!view.isRunning());

        view.capacitanceBox()->click();
        // The recording trial manager is made to refuse with this rule text, and the seam answers
        // the dialog with Ok.
        rig.trials->ruleError = "p5 > 0";
        seam.answerMessage(QMessageBox::Ok);
        view.start()->click();
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QString("Corvida Data Reader"));
        // The message carries the refused rule after a fixed "Error: invalid parameters" heading,
        // as a critical box.
        QCOMPARE(seam.shown[0].text, QString("Error: invalid parameters\n\nRule:\np5 > 0"));
        QCOMPARE(seam.shown[0].icon, QMessageBox::Critical);
        // The check left the amplifier on the holding protocol.
        QCOMPARE(skeleton(rig.trials->log()),
                 QStringList({"set protocol 1", "check protocol=1", "set protocol 0", "apply protocol=0"}));
        QVERIFY(!view.isRunning() && view.start()->isEnabled());
        QCOMPARE(started.count(), 0);
        // No dialog appeared beyond the one answered.
        QVERIFY(seam.unexpected.isEmpty());
    }

    // max(2.5 s, four triangle periods, twice two pulses and a period) of samples.
    void bufferSize_data()
    {
        // Worked rows at 10 kHz follow. 2.5 s gives 25000. Four 1000 ms triangles give 40000. Two
        // times (2 * 900 + 900) ms = 5.4 s gives 54000. At 1220.703125 Hz, 2.5 s is 3051.76
        // samples, which is expected as 3052. On Mira, 2.5 s at 50 kHz gives 125000.
        QTest::addColumn<QString>("sample");
        QTest::addColumn<double>("wave");
        QTest::addColumn<double>("pulse");
        QTest::addColumn<double>("period");
        QTest::addColumn<double>("rate");
        QTest::addColumn<unsigned>("expected");
        QTest::newRow("2.5 s") << "tessa_4ch" << 200.0 << 200.0 << 500.0 << 10000.0 << 25000u;
        QTest::newRow("four triangles") << "tessa_4ch" << 1000.0 << 100.0 << 500.0 << 10000.0 << 40000u;
        QTest::newRow("pulses") << "tessa_4ch" << 200.0 << 900.0 << 900.0 << 10000.0 << 54000u;
        QTest::newRow("rounded") << "tessa_4ch" << 200.0 << 100.0 << 500.0 << 1220.703125 << 3052u;
        QTest::newRow("fixed triangle") << "mira_1ch" << 0.0 << 9.0 << 20.0 << 50000.0 << 125000u;
    }
    void bufferSize()
    {
        QFETCH(QString, sample);
        QFETCH(double, wave);
        QFETCH(double, pulse);
        QFETCH(double, period);
        QFETCH(double, rate);
        QFETCH(unsigned, expected);
        ScriptedSeam seam;
        DockRig rig(sample);
        View view(rig.manager.get(), &rig.device, rig.trials.get());
        // Mira has no triangle period control, so its row passes 0 and skips it.
        if (wave > 0)
            view.control(RCEstimationView::TriPeriod)->setValue(wave);
        view.control(RCEstimationView::SealPulse)->setValue(pulse);
        view.control(RCEstimationView::SealPeriod)->setValue(period);
        // Both rate arguments are equal here; rateChange shows the view keeps the second.
        view.onSamplingRateChanged(rate, rate);
        QCOMPARE(view.getBufferSize(), expected);
        view.resistanceBox()->setChecked(false);
        view.start()->click();
        // The buffered consumer's batch size equals the buffer size, with a floor of 1000 in the
        // comparison.
        QCOMPARE(view.batchSize(), std::max(expected, 1000u));
        view.stop()->click();
    }

    void cMax_data()
    {
        QTest::addColumn<CurrentRange_t>("range");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("picofarads");
        // The rows fit CMax = range / (4 * amplitude * frequency in kHz). With 100 mV and 20 ms
        // (0.05 kHz) the divisor is 20, giving 10 pF, 0.1 nF and 1 uF. The factor turns the
        // range's unit into pF.
        QTest::newRow("200 pA") << rangeOf(200, "pA") << "CMax: 10.00 pF" << 1.0 << 10.0;
        QTest::newRow("2 nA") << rangeOf(2, "nA") << "CMax: 0.10 nF" << 1000.0 << 100.0;
        QTest::newRow("20 uA") << rangeOf(20, "uA") << "CMax: 1.00 uF" << 1e6 << 1e6;
    }
    void cMax()
    {
        QFETCH(CurrentRange_t, range);
        QFETCH(QString, text);
        QFETCH(double, factor);
        QFETCH(double, picofarads);
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        View view(rig.manager.get(), &rig.device, rig.trials.get());
        // The range goes to the dock's configuration and to calculateCMax. The controls change
        // afterwards, so the label read below must reflect 20 ms and 100 mV.
        rig.dock.config->setRange(range);
        view.calculateCMax(range);
        view.control(RCEstimationView::TriPeriod)->setValue(20);
        view.control(RCEstimationView::TriAmplitude)->setValue(100);
        QCOMPARE(view.cMaxLabel()->text(), text);
        QCOMPARE(view.getUnitFactor(), factor);
        // getCMax is in the range's unit; times the unit factor it gives picofarads.
        QCOMPARE(view.getCMax() * factor, picofarads);
        QCOMPARE(view.getRange().unit, range.unit);
    }

    // The table: "-" above 95 % of CMax or without a value, "X" for a channel
    // switched off; the CSV keeps every number.
    void tableAndExport_data()
    {
        QTest::addColumn<CurrentRange_t>("range");
        QTest::addColumn<QVector<float>>("currents"); // triangle, per channel
        QTest::addColumn<QVector<float>>("steps");    // seal test, per channel
        QTest::addColumn<QStringList>("expectedCells");
        QTest::addColumn<QString>("csv");
        // pA row: 94, 96, 30 and 10 pA give 9.4, 9.6, 3 and 1 pF. 9.6 is above 95 % of the 10 pF
        // CMax, so it shows "-". Steps give 10, 0.5, none and 2 GOhm. Channel 4 is switched off
        // and shows "X", while the CSV keeps every value, -1 for none.
        QTest::newRow("pA") << rangeOf(200, "pA") << QVector<float>{94, 96, 30, 10} << QVector<float>{10, 200, -1, 50}
                            << QStringList{"1", "9.400 pF", "10.000 G" + Ohm, "2", "-", "0.500 G" + Ohm,
                                           "3", "3.000 pF", "-", "4", "X", "X"}
                            << "CHANNEL;CAPACITANCE[pF];RESISTANCE[GOhm]\n1;9.4;10\n2;9.6;0.5\n3;3;-1\n4;1;2\n";
        // CMax is 0.1 nF here; currents in nA (exact binary fractions).
        QTest::newRow("nA") << rangeOf(2, "nA") << QVector<float>{0.09375f, 0.5f, 0.03125f, 0.0078125f}
                            << QVector<float>{0.0078125f, 0.25f, -1, 0.0625f}
                            << QStringList{"1", "9.375 pF", "12.800 G" + Ohm, "2", "50.000 pF", "0.400 G" + Ohm,
                                           "3", "3.125 pF", "-", "4", "X", "X"}
                            << "CHANNEL;CAPACITANCE[pF];RESISTANCE[MOhm]\n1;9.375;12800\n2;50;400\n3;3.125;-1000\n"
                               "4;0.78125;1600\n";
    }
    void tableAndExport()
    {
        QFETCH(CurrentRange_t, range);
        QFETCH(QVector<float>, currents);
        QFETCH(QVector<float>, steps);
        QFETCH(QStringList, expectedCells);
        QFETCH(QString, csv);
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        // Here the range is set before the view is built, unlike cMax, which sets it afterwards.
        rig.dock.config->setRange(range);
        View view(rig.manager.get(), &rig.device, rig.trials.get());
        view.calculateCMax(range);
        view.control(RCEstimationView::TriPeriod)->setValue(20);
        view.control(RCEstimationView::TriAmplitude)->setValue(100);
        view.control(RCEstimationView::SealAmplitude)->setValue(100);
        // 10 kHz matches the sample spacing the triangle helper assumes, so the slope is 10 V/s.
        view.onSamplingRateChanged(10000, 10000);
        view.start()->click();
        QVERIFY(view.isRunning());
        // Both evaluations, driven here on the GUI thread.
        Batch tri = triangleFor(currents);
        // analyzeBuffer is called directly with both batches, one after the other, without the
        // stream or the worker thread.
        view.getEstimation()->analyzeBuffer(&tri.pointers);
        Batch seal = pulsesFor(100, steps);
        view.getEstimation()->analyzeBuffer(&seal.pointers);
        // Channel index 3 is the fourth row. Index 7 lies past the four channels and must change
        // nothing.
        view.onChOff(3, true);
        view.onChOff(7, true); // beyond the device: ignored
        view.updateView();
        QCOMPARE(cells(view.tableModel()), expectedCells);
        // The CSV is unaffected by the switch-off and the "-" marks: channel 4 still has its
        // numbers.
        QCOMPARE(view.getCsvResult(), csv);
        view.onChOff(3, false);
        view.updateView();
        // Flat indices 10 and 11 are channel 4's capacitance and resistance cells; switched back
        // on, they lose their "X".
        QVERIFY(cells(view.tableModel())[10] != "X" && cells(view.tableModel())[11] != "X");
        view.stop()->click();
        // The results stay after the stop.
        QCOMPARE(view.getCsvResult(), csv);
    }

    // A resistance-only run leaves the capacitance cells at the initial 0.
    void untouchedColumn()
    {
        ScriptedSeam seam;
        DockRig rig("mira_1ch");
        View view(rig.manager.get(), &rig.device, rig.trials.get());
        view.capacitanceBox()->setChecked(false);
        view.start()->click();
        view.updateView();
        // Capacitance is off on the one-channel Mira sample, and nothing is analysed. Both cells
        // show 0 with an empty prefix, hence two spaces before the unit.
        QCOMPARE(cells(view.tableModel()), QStringList({"1", "0.000  F", "0.000  " + Ohm}));
        view.stop()->click();
    }

    // Entries per channel: on a click, or at every refresh in continuous mode.
    void labBook()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        View view(rig.manager.get(), &rig.device, rig.trials.get());
        QList<LabBookEventRCEstimation *> entries;
        // Each entry is kept for the checks and deleted by the test with qDeleteAll, so the
        // receiver owns the events it is given.
        connect(&view, &AnalysisController::labBookEvent, this,
                [&](LabBookEvent *e) { entries << static_cast<LabBookEventRCEstimation *>(e); });
        view.setLabbookActive(true);
        QVERIFY(!view.labBook()->isHidden() && !view.continuousBox()->isHidden());
        view.labBook()->setEnabled(true);
        // With no run yet, a click emits no entry even though the button is enabled.
        view.labBook()->click(); // no run yet: nothing
        QCOMPARE(entries.size(), 0);

        view.control(RCEstimationView::TriPeriod)->setValue(20);
        view.control(RCEstimationView::TriAmplitude)->setValue(100);
        view.control(RCEstimationView::SealAmplitude)->setValue(100);
        view.onSamplingRateChanged(10000, 10000);
        view.start()->click();
        QVERIFY(view.continuousBox()->isEnabled());
        // Currents 94, 150, 0 and 10 pA give 9.4, 15 and 0 pF plus 1 pF. Steps 10, 0.125, none and
        // 50 pA give 10 GOhm, 800 GOhm, none and 2 GOhm.
        Batch tri = triangleFor({94, 150, 0, 10});
        view.getEstimation()->analyzeBuffer(&tri.pointers);
        Batch seal = pulsesFor(100, {10, 0.125f, -1, 50});
        view.getEstimation()->analyzeBuffer(&seal.pointers);

        view.labBook()->click();
        // One entry per channel, four in all, emitted in channel order starting at 1.
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[0]->channel, 1);
        QCOMPARE(entries[0]->capacitance, 9.4);
        QCOMPARE(entries[0]->capacitanceUnit, QString("pF"));
        QCOMPARE(entries[0]->resistance, 10.0);
        QCOMPARE(entries[0]->resistanceUnit, "G" + Ohm);
        // Above CMax still written; 800 GOhm as 0.8 TOhm; nothing measured: -1.
        QCOMPARE(entries[1]->capacitance, 15.0);
        QCOMPARE(entries[1]->resistance, 0.8);
        QCOMPARE(entries[1]->resistanceUnit, "T" + Ohm);
        // Channel 3 has no valid result on either side. It is written as -1 in the base units F
        // and Ohm.
        QCOMPARE(entries[2]->capacitance, -1.0);
        QCOMPARE(entries[2]->capacitanceUnit, QString("F"));
        QCOMPARE(entries[2]->resistance, -1.0);
        QCOMPARE(entries[2]->resistanceUnit, Ohm);
        qDeleteAll(entries);
        entries.clear();

        // Continuous: the button toggles; each refresh writes while it is
        // checked and the lab book is active.
        view.continuousBox()->click();
        QVERIFY(view.labBook()->isCheckable());
        view.labBook()->click();
        QVERIFY(view.labBook()->isChecked());
        QCOMPARE(entries.size(), 0);
        view.updateView();
        // The settings were cleared by init, so "labbook_active" is unset and a refresh writes
        // nothing despite the checked button.
        QCOMPARE(entries.size(), 0); // "labbook_active" unset
        QSettings().setValue("labbook_active", true);
        view.updateView();
        view.updateView();
        // Two refreshes times four channels give eight entries.
        QCOMPARE(entries.size(), 8);
        qDeleteAll(entries);
        entries.clear();

        view.stop()->click();
        // A stop unchecks the toggle and disables the continuous box. Unchecking continuous then
        // makes the button a plain push button again.
        QVERIFY(!view.labBook()->isChecked());
        QVERIFY(!view.continuousBox()->isEnabled());
        view.continuousBox()->setChecked(false);
        QVERIFY(!view.labBook()->isCheckable());
        qDeleteAll(entries);
    }

    // A rate change while running: stop, 800 ms, start with the new rate.
    // Stopped, only the rate is kept.
    void rateChange()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        View view(rig.manager.get(), &rig.device, rig.trials.get());
        QSignalSpy started(&view, &RCEstimationView::rcEstimationStart);
        QSignalSpy stopped(&view, &RCEstimationView::rcEstimationStop);
        // A rate change while stopped writes no protocol.
        view.onSamplingRateChanged(10000, 10000);
        QVERIFY(rig.trials->log().isEmpty());
        view.start()->click();
        RCEstimation *first = view.getEstimation();
        // The wave margin is 3 at 10 kHz and 5 after the change to 20 kHz, so the new estimation
        // is built with the new rate.
        QCOMPARE(first->getWaveMargin(), 3);
        rig.trials->clearLog();
        QElapsedTimer clock;
        clock.start();
        // The two arguments differ, and the view keeps 20000. The change stops the run at once,
        // writing the hold pair and announcing the stop.
        view.onSamplingRateChanged(5000, 20000);
        QVERIFY(!view.isRunning());
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(skeleton(rig.trials->log()), QStringList({"set protocol 0", "apply protocol=0"}));
        QCOMPARE(view.getSamplingRate(), 20000.0);
        // The run comes back by itself within 3 s. The elapsed-time check allows 10 ms of timer
        // slack under 800 ms.
        QTRY_VERIFY_WITH_TIMEOUT(view.isRunning(), 3000);
        QVERIFY(clock.elapsed() >= 790);
        // Unlike a check-box restart, this restart is announced, making two starts.
        QCOMPARE(started.count(), 2);
        QCOMPARE(view.getEstimation()->getWaveMargin(), 5);
        view.stop()->click();
    }

    // A check box clicked while running restarts the run with the new type,
    // without announcements; a restart refused ends the run.
    void checkBoxesWhileRunning()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        View view(rig.manager.get(), &rig.device, rig.trials.get());
        QSignalSpy started(&view, &RCEstimationView::rcEstimationStart);
        QSignalSpy stopped(&view, &RCEstimationView::rcEstimationStop);
        view.start()->click();
        // Both boxes are checked by default, so a plain start runs Alternate.
        QCOMPARE(view.getEstimation()->getType(), RCEstimation::Alternate);
        // Unchecking resistance restarts the run as TriangularWave with no start or stop
        // announced.
        view.resistanceBox()->click();
        QVERIFY(view.isRunning());
        QCOMPARE(view.getEstimation()->getType(), RCEstimation::TriangularWave);
        QCOMPARE(started.count(), 1);
        QCOMPARE(stopped.count(), 0);
        // Unchecking capacitance as well leaves nothing to estimate. The run ends, start is
        // enabled again, and the stop is announced once.
        view.capacitanceBox()->click();
        QVERIFY(!view.isRunning());
        QVERIFY(view.start()->isEnabled());
        QCOMPARE(stopped.count(), 1);
    }

    // The configuration's and the device's channel counts may differ.
    void channelCounts_data()
    {
        QTest::addColumn<int>("deviceChannels");
        QTest::newRow("fewer") << 2;
        QTest::newRow("more") << 6;
    }
    void channelCounts()
    {
        QFETCH(int, deviceChannels);
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        // The sample's configuration has four channels. The device reports 2 or 6, and the table
        // rows follow the device.
        Shaped device(rig.dock.config.get(), deviceChannels);
        View view(rig.manager.get(), &device, rig.trials.get());
        QCOMPARE(view.tableModel()->rowCount(), deviceChannels);
        // Indices -1 through 7 cover values below and past both counts; none of them may crash.
        for (int c = -1; c < 8; ++c)
            view.onChOff(c, true);
        view.start()->click();
        view.updateView();
        // The result holds four entries, the configuration's count, whatever the device reports.
        // The CSV has a header plus four lines.
        QCOMPARE(view.getEstimation()->resultCopy().size(), std::size_t(4));
        QCOMPARE(view.getCsvResult().count('\n'), 5);
        view.stop()->click();
    }

    // A protocol tab without most RC parameters: their controls are left out,
    // never written, said once.
    void missingParameters()
    {
        ScriptedSeam seam;
        // The dock is built from the helper's trial configuration text instead of a sample, so its
        // protocol tab lacks most RC parameters.
        docktest::Dock dock(docktest::trialConfigText());
        dock->configure();
        FakeProducer producer;
        DeviceManager manager(&producer);
        Shaped device(dock.config.get(), 1);
        RecordingTrialManager trials(dock.dock.get());
        // The message log captures what the view reports while being built and is reset right
        // after, so later messages are not counted.
        auto log = std::make_unique<MessageLog>();
        View view(&manager, &device, &trials);
        const QStringList infos = log->texts().filter(QRegularExpression("^RC estimation: "));
        log.reset();
        // Only the triangle amplitude control exists; the period and all three seal controls are
        // left out.
        QVERIFY(view.control(RCEstimationView::TriAmplitude));
        for (auto e : {RCEstimationView::TriPeriod, RCEstimationView::SealAmplitude, RCEstimationView::SealPulse,
                       RCEstimationView::SealPeriod})
            QVERIFY(!view.control(e));
        // Five "RC estimation:" messages were logged, one of them naming the cestperiod tag.
        QCOMPARE(infos.size(), 5);
        QVERIFY(infos.contains("RC estimation: no voltage-protocol parameter tagged cestperiod - its control is left out"));
        view.control(RCEstimationView::TriAmplitude)->setValue(7);
        view.start()->click();
        QVERIFY(view.isRunning());
        QStringList sets;
        for (const QString &line : trials.log())
            if (line.startsWith("set"))
                sets << line;
        // The sets follow the usual Alternate start: protocol 1 and 2 each checked then held, and
        // protocol 1 applied.
        QCOMPARE(sets, QStringList({"set protocol 1", "set protocol 0", "set protocol 2", "set protocol 0",
                                    "set protocol 1"}));
        // The applied line carries the amplitude written from the control as a=7, with vhold=0
        // before it.
        QVERIFY(trials.log().last().startsWith("apply protocol=1 vhold=0 a=7 "));
        view.stop()->click();
    }

    // Alternate on the stream: after every batch the worker asks for the other
    // protocol and waits while the GUI thread applies it.
    void alternateOnTheStream()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        View view(rig.manager.get(), &rig.device, rig.trials.get());
        view.start()->click();
        // At the default 1000 Hz, 2.5 s gives a batch size of 2500.
        QCOMPARE(view.batchSize(), 2500u);
        rig.trials->clearLog();
        // 3 * 2560 = 7680 samples fill three batches of 2500 but not a fourth.
        rig.send(3 * 2560);
        // Each full batch produces one request served on the GUI thread, three in all.
        QTRY_COMPARE(view.requestRelay().served(), 3);
        // The run began on protocol 1, so the first switch goes to protocol 2, then back to 1,
        // then to 2. Each switch is a set and an apply without a check.
        QCOMPARE(skeleton(rig.trials->log()), QStringList({"set protocol 2", "apply protocol=2", "set protocol 1",
                                                           "apply protocol=1", "set protocol 2", "apply protocol=2"}));
        view.stop()->click();
    }
};

// QTEST_MAIN supplies the main function and the application object the widgets need.
QTEST_MAIN(TestRCEstimationView)
#include "tst_rcestimationview.moc"
