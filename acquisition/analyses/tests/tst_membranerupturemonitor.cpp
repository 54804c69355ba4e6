// The membrane rupture monitor: saturated runs and their hold-off, which
// channel goes, the view's buttons (their looks, the grid, the plot tab's
// on/off mirror they are), lab-book entries and the batches it asks for.
#include "acquisition/analyses/MembraneMonitorButton.h"
#include "acquisition/analyses/MembraneRuptureMonitorView.h"
#include "acquisition/recording/LabBookEventMembraneMonitor.h"

#include "acquisition/display/tests/helper_plottab.h"
#include "common/testsupport/Wrappers.h"
#include "common/pipeline/BufferedConsumer.h"

#include "helper_Devices.h"

#include <QGridLayout>
#include <QIcon>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Tests the membrane rupture monitor by feeding it synthetic batches one instant at a time and
// recording each switchOff it emits as "channel@instant", so a test can tell both which channel
// triggered and exactly when. The view tests build the view on a device rig, usually with a
// plot-tab fixture, then check its buttons, its grid, what the plot tab forwards, its lab-book
// signal and the batch size of its consumer. The button tests compare rendered 30 x 30 pixmaps
// instead of icon objects. The local helpers supply a 200 pA range, the detection driver, these
// pixmap grabs and the note added to tooltips of switched-off channels.
CurrentRange_t range200()
{
    CurrentRange_t r;
    r.max = 200;
    r.unit = QStringLiteral("pA");
    return r;
}

// Feeds `count` instants of `channels` values (from f(i, c)) one batch at a
// time of `batch`, noting every switch-off as "<channel>@<instant>".
template <class F>
QStringList detect(MembraneRuptureMonitor &monitor, int channels, int count, F f, int batch = 1000)
{
    QStringList seen;
    // The slot captures `at` by reference and runs inside analyzeBuffer, so `at` must be set
    // before each feed for the note to name the instant being fed.
    int at = 0;
    QObject::connect(&monitor, &MembraneRuptureMonitor::switchOff, &monitor,
                     [&](int channel) { seen << QString("%1@%2").arg(channel).arg(at); });
    for (int first = 0; first < count; first += batch) {
        // The last group may be short: a count of 3002 with a batch of 1000 gives groups of 1000,
        // 1000, 1000 and 2.
        const int n = std::min(batch, count - first);
        // The instant of a switch-off is found by feeding one at a time.
        for (int i = 0; i < n; ++i) {
            at = first + i;
            // The voltage column (c < 0) is held at 0, so only the current channels can drive
            // detection.
            Batch b = batchOf(1, channels, [&](int, int c) { return c < 0 ? 0.0f : f(at, c); });
            monitor.analyzeBuffer(&b.pointers);
        }
    }
    return seen;
}

// The view with the consumer of its run in force.
struct MonitorView : MembraneRuptureMonitorView
{
    using MembraneRuptureMonitorView::MembraneRuptureMonitorView;
    unsigned int batchSize() const
    {
        // A consumer of any other type, or none, gives 0, which makes the size comparison fail
        // instead of crashing.
        auto *buffered = dynamic_cast<BufferedConsumer<DataPacket> *>(consumer);
        return buffered ? buffered->getBatchSize() : 0;
    }
};

QImage shown(const QPushButton *button)
{
    // The 30 x 30 size matches the icon size the button test expects, so both sides render at the
    // same scale.
    return button->icon().pixmap(30, 30).toImage();
}

QImage picture(const QString &resource)
{
    return QIcon(QPixmap(resource)).pixmap(30, 30).toImage();
}

// Both switched-off tooltips end with this note, whether or not monitoring is on.
const char *const OffNote = "\nNOTE: when a recording starts switched off channels are not recorded,\n"
                            "so they cannot be switched back on until the end of the recording.";

} // namespace

class TestMembraneRuptureMonitor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerConfigMetaTypes(); }

    void construction()
    {
        // At 300 ms and 10 kHz the minimum run is 300 x 10 = 3000 samples; the thresholds sit at
        // 32765/32768 of the range maximum, about ±199.98 pA.
        MembraneRuptureMonitor monitor(300, range200(), 10000, 4);
        QCOMPARE(monitor.getName(), QString("Membrane Monitor"));
        QCOMPARE(monitor.getMinRun(), 3000);
        QCOMPARE(monitor.getUpperThreshold(), 32765.0f * 200.0f / 32768.0f);
        QCOMPARE(monitor.getLowerThreshold(), -32765.0f * 200.0f / 32768.0f);
        QCOMPARE(monitor.getHighRuns(), QVector<int>(4, 0));
    }

    // 10 kHz, 300 ms: a run triggers on its 3002nd sample; afterwards every
    // channel needs 2 x 3000 + 2 more.
    void runs_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("expected");
        // This gives about 199.98, so 199.99 lies above the band and the exact threshold lies
        // inside it.
        const float upper = 32765.0f * 200.0f / 32768.0f;
        QTest::newRow("3001 high: nothing") << 199.99f << 3001 << QStringList();
        QTest::newRow("3002 high") << 199.99f << 3002 << QStringList{"0@3001"};
        QTest::newRow("3002 low") << -199.99f << 3002 << QStringList{"0@3001"};
        // After a switch-off the runs restart at -3000, so the next one needs 3000 + 3002 more
        // samples: 3001 + 6002 = 9003.
        QTest::newRow("the hold-off") << 199.99f << 3002 + 6002 << QStringList{"0@3001", "0@9003"};
        // A sample exactly at the threshold does not extend a run; only values strictly beyond it
        // count.
        QTest::newRow("at the threshold: nothing") << upper << 4000 << QStringList();
        QTest::newRow("a float step beyond") << std::nextafter(upper, 1000.0f) << 3002 << QStringList{"0@3001"};
        QTest::newRow("at the low threshold: nothing") << -upper << 4000 << QStringList();
    }
    void runs()
    {
        QFETCH(float, value);
        QFETCH(int, count);
        QFETCH(QStringList, expected);
        MembraneRuptureMonitor monitor(300, range200(), 10000, 1);
        QCOMPARE(detect(monitor, 1, count, [&](int, int) { return value; }), expected);
    }

    // Which channel goes, and that every run starts again from -minRun.
    void choice_data()
    {
        QTest::addColumn<QVector<float>>("levels");  // per channel, held from instant 0
        QTest::addColumn<QVector<int>>("starts");    // the instant each channel leaves the band
        QTest::addColumn<QString>("expected");
        // Channels 1 and 2 reach the same run length on the same instant, and the lower index
        // wins.
        QTest::newRow("tie: the lower index") << QVector<float>{0, 205, 205, 0} << QVector<int>{0, 0, 0, 0} << "1@3001";
        // Channel 0 is low and channel 3 is high, both with equal runs; the high run is chosen.
        QTest::newRow("high beats low") << QVector<float>{-205, 0, 0, 205} << QVector<int>{0, 0, 0, 0} << "3@3001";
        // Channel 0 leaves the band 5 instants after channel 2, so channel 2 reaches 3002 samples
        // first.
        QTest::newRow("the longest run") << QVector<float>{205, 0, 205, 0} << QVector<int>{5, 0, 0, 0} << "2@3001";
        QTest::newRow("low runs alone") << QVector<float>{0, -205, 0, -205} << QVector<int>{0, 3, 0, 0} << "3@3001";
    }
    void choice()
    {
        QFETCH(QVector<float>, levels);
        QFETCH(QVector<int>, starts);
        QFETCH(QString, expected);
        MembraneRuptureMonitor monitor(300, range200(), 10000, 4);
        const QStringList seen =
            detect(monitor, 4, 3002, [&](int i, int c) { return i >= starts[c] ? levels[c] : 0.0f; });
        QCOMPARE(seen, QStringList{expected});
        // Every channel's high and low runs restart at -minRun, not only those of the channel
        // switched off.
        QCOMPARE(monitor.getHighRuns(), QVector<int>(4, -3000));
        QCOMPARE(monitor.getLowRuns(), QVector<int>(4, -3000));
    }

    void rangeAndRate()
    {
        MembraneRuptureMonitor monitor(300, range200(), 10000, 2);
        // Channel 0 sits above the band and channel 1 below it for 1000 instants.
        Batch b = batchOf(1000, 2, [](int, int c) { return c == 0 ? 250.0f : -250.0f; });
        monitor.analyzeBuffer(&b.pointers);
        // The rate: minRun changes, the runs go on.
        monitor.onSamplingRateChanged(1000, 1000);
        // At 1 kHz, 300 ms gives 300 samples; the 1000-sample high run on channel 0 is kept.
        QCOMPARE(monitor.getMinRun(), 300);
        QCOMPARE(monitor.getHighRuns(), QVector<int>({1000, 0}));
        monitor.setMinDuration(12.5);
        // 12.5 ms at 1 kHz is 12.5 samples, rounded to 13.
        QCOMPARE(monitor.getMinRun(), 13); // halves up
        // The range: new thresholds, the runs start again.
        CurrentRange_t nA;
        nA.max = 2;
        nA.unit = "nA";
        monitor.setCurrentRange(nA);
        QCOMPARE(monitor.getUpperThreshold(), 32765.0f * 2.0f / 32768.0f);
        // A new range resets the runs to 0, not to -minRun as a switch-off does.
        QCOMPARE(monitor.getHighRuns(), QVector<int>({0, 0}));
        QCOMPARE(monitor.getLowRuns(), QVector<int>({0, 0}));
    }

    // Packets narrower than the device: the batch is left out.
    void narrowBatch()
    {
        // Three device channels and a minimum run of 0, yet the 2-channel batch of values at 500
        // leaves every run at 0.
        MembraneRuptureMonitor monitor(0, range200(), 1000, 3);
        Batch b = batchOf(100, 2, [](int, int) { return 500.0f; });
        monitor.analyzeBuffer(&b.pointers);
        QCOMPARE(monitor.getHighRuns(), QVector<int>(3, 0));
    }

    void buttonLooks_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("monitoring");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tip");
        QTest::newRow("on, watched") << true << true << ":/imgs/data monitor.png"
                                     << "Monitoring for membrane rupture enabled.\nClick to switch channel off.";
        QTest::newRow("on") << true << false << ":/imgs/power on.png"
                            << "Channel switched on.\nClick to switch channel off.";
        QTest::newRow("off, watched") << false << true << ":/imgs/warning icon.png"
                                      << QString("Channel switched off. Click to restore monitoring.") + OffNote;
        QTest::newRow("off") << false << false << ":/imgs/warning icon.png"
                             << QString("Channel switched off. Click to switch channel on.") + OffNote;
    }
    void buttonLooks()
    {
        QFETCH(bool, checked);
        QFETCH(bool, monitoring);
        QFETCH(QString, icon);
        QFETCH(QString, tip);
        MembraneMonitorButton button;
        // New: on, not watched.
        QVERIFY(button.isCheckable() && button.isChecked());
        QCOMPARE(button.toolTip(), QString("Channel switched on.\nClick to switch channel off."));
        QCOMPARE(shown(&button), picture(":/imgs/power on.png"));
        QCOMPARE(button.size(), QSize(32, 32));
        QCOMPARE(button.iconSize(), QSize(30, 30));
        // Guards against a resource that fails to load, since two null images would compare equal.
        QVERIFY(!picture(icon).isNull());

        // By onEnable, and by a click.
        button.setChecked(checked);
        button.onEnable(monitoring);
        QCOMPARE(button.toolTip(), tip);
        QCOMPARE(shown(&button), picture(icon));
        // Flipping monitoring and clicking twice returns to the row's state, so the looks must be
        // recomputed from the current state rather than from the last change.
        button.onEnable(!monitoring);
        button.click();
        button.click();
        button.onEnable(monitoring);
        QCOMPARE(button.toolTip(), tip);
        QCOMPARE(shown(&button), picture(icon));
    }

    void layout_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::newRow("16") << 16 << 4 << 4;
        QTest::newRow("3") << 3 << 3 << 1;
        QTest::newRow("5") << 5 << 4 << 2;
    }
    void layout()
    {
        QFETCH(int, channels);
        QFETCH(int, rows);
        QFETCH(int, columns);
        Rig rig(channels, FakeProducer::numbered);
        TabFixture fixture(channels);
        MembraneRuptureMonitorView view(rig.manager.get(), &rig.device, &fixture.tab);
        QCOMPARE(view.getTag(), QString("Membrane Rupture Monitor"));
        QCOMPARE(view.getButtons().size(), channels);
        auto *grid = view.findChild<QGridLayout *>();
        QVERIFY(grid);
        // The buttons fill columns of up to four rows: 3 channels give 3 rows by 1 column, and 5
        // give 4 rows by 2 columns.
        QCOMPARE(grid->rowCount(), rows);
        QCOMPARE(grid->columnCount(), columns);
        for (int i = 0; i < channels; ++i) {
            int r, c, rs, cs;
            grid->getItemPosition(grid->indexOf(view.getButtons()[i]), &r, &c, &rs, &cs);
            // Channel i sits in column i / 4 and row i % 4; for example, channel 5 is at column 1,
            // row 1.
            QCOMPARE(QPoint(c, r), QPoint(i / 4, i % 4));
            QCOMPARE(view.getButtons()[i]->channel, i);
        }
        // Only the 16-channel case saves a screenshot to the artifacts directory.
        if (channels == 16) {
            view.resize(360, 330);
            const QString path = TEST_ARTIFACTS_DIR "/membrane-monitor.png";
            QFile::remove(path);
            QVERIFY(QDir().mkpath(TEST_ARTIFACTS_DIR));
            // As the user sees it while monitoring: two channels off.
            QPushButton *start = nullptr;
            // The start button is found by its tooltip; if several match, the last one is kept.
            for (QPushButton *b : view.findChildren<QPushButton *>())
                if (b->toolTip() == "Start monitor")
                    start = b;
            QVERIFY(start);
            // Channel 2 is switched off by hand before the start, and channel 5 is switched off as
            // a detection would do it.
            view.getButtons()[2]->click();
            start->click();
            view.onSwitchOff(5);
            QVERIFY(view.grab().save(path));
            view.onStop();
        }
    }

    // The detection clicks the checked button, which the plot tab forwards
    // to the channel's on/off control; the lab book hears of it either way.
    void switchOff()
    {
        Rig rig(4, FakeProducer::numbered);
        TabFixture fixture(4);
        MembraneRuptureMonitorView view(rig.manager.get(), &rig.device, &fixture.tab);
        QStringList lines;
        connect(&view, &AnalysisController::labBookEvent, this, [&](LabBookEvent *e) {
            lines << e->buildString();
            // The slot takes ownership of each event and deletes it after reading its text.
            delete e;
        });
        QSignalSpy off(&fixture.tab, &PlotTab::chOff);
        view.onStart();
        view.onSwitchOff(0);
        QVERIFY(!view.getButtons()[0]->isChecked());
        QCOMPARE(fixture.dock.clicks[GCF_DELEGATE_CH_ON][0], 1);
        QCOMPARE(off.count(), 1);
        // The plot tab emits chOff with channel 0 and true.
        QCOMPARE(off.first(), QVariantList({0, true}));
        QCOMPARE(lines.size(), 1);
        // The lab book numbers channels from 1, so channel 0 appears as "1".
        QVERIFY2(lines[0].endsWith(", Membrane Monitor, Channel switched off: 1"), qPrintable(lines[0]));
        QCOMPARE(view.getButtons()[0]->toolTip(),
                 QString("Channel switched off. Click to restore monitoring.") + OffNote);

        // Already off: left so, noted again.
        view.onSwitchOff(0);
        QVERIFY(!view.getButtons()[0]->isChecked());
        // A channel that is already off gets no second click on its on/off control, but the lab
        // book records it again.
        QCOMPARE(fixture.dock.clicks[GCF_DELEGATE_CH_ON][0], 1);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].endsWith("Channel switched off: 1"));
        view.onStop();
        // After a stop, no button is left in monitoring mode.
        for (MembraneMonitorButton *b : view.getButtons())
            QVERIFY(!b->isMonitoring());
    }

    // 50 ms of packets, raised to at least 1000; the rate and the range reach
    // a running monitor without a restart, and nothing while stopped.
    void batchesRateAndRange_data()
    {
        // At 1 kHz, 50 ms is 50 packets, raised to 1000; at 200 kHz it is 10000.
        QTest::addColumn<double>("rate");
        QTest::addColumn<unsigned>("batch");
        QTest::newRow("1 kHz") << 1000.0 << 1000u;
        QTest::newRow("200 kHz") << 200000.0 << 10000u;
    }
    void batchesRateAndRange()
    {
        QFETCH(double, rate);
        QFETCH(unsigned, batch);
        Rig rig(2, FakeProducer::numbered);
        // No plot tab is given; MonitorView exposes the batch size of the consumer.
        MonitorView view(rig.manager.get(), &rig.device, nullptr);
        CurrentRange_t nA;
        nA.max = 2;
        nA.unit = "nA";
        // While stopped there is no monitor, so this range is not kept for the next start.
        view.setRange(nA); // stopped, no monitor: nothing
        QVERIFY(!view.getMonitor());
        view.onSamplingRateChanged(rate, rate);
        view.onStart();
        QCOMPARE(view.batchSize(), batch);
        MembraneRuptureMonitor *monitor = view.getMonitor();
        QCOMPARE(monitor->getMinRun(), int(std::lround(0.3 * rate)));
        // The range is the configuration's, not the one sent while stopped.
        QCOMPARE(monitor->getUpperThreshold(), 32765.0f * rig.config->getRange().max / 32768.0f);
        view.setRange(nA);
        QCOMPARE(monitor->getUpperThreshold(), 32765.0f * 2.0f / 32768.0f);
        // The minimum run follows the second rate: doubling it makes 0.3 s into 0.6 x rate
        // samples.
        view.onSamplingRateChanged(rate, 2 * rate);
        QCOMPARE(monitor->getMinRun(), int(std::lround(0.6 * rate)));
        QCOMPARE(view.getMonitor(), monitor);
        QVERIFY(view.isRunning());
        view.onStop();
        // After a stop, the monitor object still exists but no longer follows the rate, while the
        // view records the rate.
        view.onSamplingRateChanged(rate, rate);
        QCOMPARE(monitor->getMinRun(), int(std::lround(0.6 * rate)));
        QCOMPARE(view.getSamplingRate(), rate);
    }

    // The whole way: a saturated channel in the stream, switched off while
    // the worker waits.
    void streamSwitchesOff()
    {
        // Each instant gives channel 2 the value 300 and the other channels n % 11, which cycles
        // from 0 to 10.
        Rig rig(4, [](qint64 n) {
            DataPacket p(4, 1);
            for (int c = 0; c < 4; ++c)
                p.setValue(c, c == 2 ? 300.0f : float(n % 11));
            return p;
        });
        TabFixture fixture(4);
        MembraneRuptureMonitorView view(rig.manager.get(), &rig.device, &fixture.tab);
        int entries = 0;
        connect(&view, &AnalysisController::labBookEvent, this, [&](LabBookEvent *e) {
            ++entries;
            delete e;
        });
        view.onStart();
        rig.send(2048);
        // The switch-off comes from the worker, so the check polls the event loop until the button
        // is unchecked or the wait times out.
        QTRY_VERIFY(!view.getButtons()[2]->isChecked());
        QCOMPARE(fixture.dock.clicks[GCF_DELEGATE_CH_ON][2], 1);
        // More entries may still arrive after the first one, so only a lower bound is checked.
        QVERIFY(entries >= 1);
        for (int c : {0, 1, 3})
            QVERIFY(view.getButtons()[c]->isChecked());
        view.onStop();
    }
};

QTEST_MAIN(TestMembraneRuptureMonitor)
#include "tst_membranerupturemonitor.moc"
