// The "Noise" page: windows from the period and the rate, the table, the CSV
// body, lab-book entries, and saving the measured means as the open-input
// offsets of the present range and sampling mode.
#include "acquisition/analyses/NoiseReporterView.h"

#include "acquisition/config/OffsetsFile.h"
#include "acquisition/recording/LabBookEventNoiseReport.h"
#include "common/testsupport/Wrappers.h"
#include "common/testsupport/Consumers.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_Devices.h"
#include "common/testsupport/MessageLog.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Numbered packets: channel c holds number + c, the voltage 20 mV.
DataPacket numbered(qint64 n)
{
    // Both helpers fill four channels, so a rig with fewer channels reads only the ones it
    // carries.
    DataPacket p(4, 1);
    for (int c = 0; c < 4; ++c)
        p.setValue(c, float(n % 100000 + c));
    p.setVc(20.0f);
    return p;
}

// Channel c alternates 3 + 10 c and 1 + 10 c: any run of 1000 consecutive
// packets has mean 2 + 10 c and RMS 1.
DataPacket alternating(qint64 n)
{
    DataPacket p(4, 1);
    for (int c = 0; c < 4; ++c)
        p.setValue(c, float((n % 2 ? 1 : 3) + 10 * c));
    p.setVc(20.0f);
    return p;
}

// One window of `count` instants straight into the reporter: channel c and
// the voltage (c = -1) from f.
template <class F>
void window(NoiseReporter *reporter, int count, int channels, F f)
{
    // The window length is set to the batch size before the batch is fed, so the window closes
    // exactly at the batch's last instant and the results are ready at once.
    reporter->setDataLenForComputation(count);
    // f is called with channel indices 0 up to channels - 1 for the currents and with -1 for the
    // voltage.
    Batch batch = batchOf(count, channels, f);
    reporter->analyzeBuffer(&batch.pointers);
}

// A view whose reporter exists (started once and stopped again).
void makeReporter(NoiseReporterView &view)
{
    // Stopping keeps the same reporter, as windowsRunAcrossStopAndStart checks. Windows fed
    // through window() therefore never mix with packets from the rig.
    view.onStart();
    view.onStop();
    QVERIFY(view.getReporter());
}

QStringList texts(QStandardItemModel *model)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < 3; ++c)
            out << (model->item(r, c) ? model->item(r, c)->text() : QString("<none>"));
    return out;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    // An absent file yields a marker that cannot equal any written offsets text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestNoiseReporterView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        registerConfigMetaTypes();
        // A fixed English locale makes the table and the CSV use a decimal point. csvBody changes
        // the default and sets it back to this value.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(dir.isValid());
    }

    void construction()
    {
        Rig rig(4, numbered);
        // With the voltage row shown, the table has four current rows plus "Vc", which makes the
        // five rows checked below.
        rig.config->noiseReportShowVc = true;
        NoiseReporterView view(rig.manager.get(), &rig.device);
        QCOMPARE(view.getTag(), QString("NoiseReport"));
        QCOMPARE(view.periodBox()->minimum(), 1.0);
        QCOMPARE(view.periodBox()->maximum(), 10.0);
        QCOMPARE(view.periodBox()->singleStep(), 0.5);
        QCOMPARE(view.periodBox()->decimals(), 1);
        QCOMPARE(view.periodBox()->value(), 2.0);
        // Without keyboard tracking, typed digits change the value only when editing finishes.
        // Each intermediate keystroke would otherwise restart the window.
        QVERIFY(!view.periodBox()->keyboardTracking());
        QCOMPARE(view.saveOffsetsButton()->text(), QString("Save\noffsets"));
        // The button stays disabled until offset correction is enabled.
        QVERIFY(!view.saveOffsetsButton()->isEnabled());
        view.onEnableOffsetCorrection(true);
        QVERIFY(view.saveOffsetsButton()->isEnabled());
        QCOMPARE(view.tableModel()->rowCount(), 5);
        QCOMPARE(view.tableModel()->horizontalHeaderItem(2)->text(), QString("RMS"));
        QCOMPARE(view.getRange().max, 200.0f); // the configuration's
        // The reporter is created only by the first start, and the CSV stays empty until then.
        QVERIFY(!view.getReporter());
        QCOMPARE(view.getCsvResult(), QString());
    }

    // 2 s at 10 kHz: windows of 20,000 instants that run on across batches
    // and across a stop and a start.
    void windowsRunAcrossStopAndStart()
    {
        Rig rig(4, alternating);
        NoiseReporterView view(rig.manager.get(), &rig.device);
        ScriptedSeam seam;
        view.onSamplingRateChanged(10000, 10000);
        QVERIFY(seam.sleeps.isEmpty()); // stopped: the rate is only stored
        view.onStart();
        NoiseReporter *reporter = view.getReporter();
        // 2 s × 10000 Hz = 20000 instants.
        QCOMPARE(reporter->getWindowLength(), 20000);
        rig.send(15000);
        QVERIFY(waitUntil([&] { return reporter->getSampleCount() == 15000; }));
        // 15000 instants do not fill a window yet, so the results are still zero.
        QCOMPARE(reporter->resultCopy()[0].mean, 0.0);
        view.onStop();
        view.onStart();
        // A restart keeps the reporter, and its sample count carries on from 15000.
        QCOMPARE(view.getReporter(), reporter);
        rig.send(6000);
        // 15,000 before the stop and 5,000 after it close the window.
        QVERIFY(waitUntil([&] { return reporter->getSampleCount() == 1000; }));
        const QVector<NoiseReportItem_t> r = reporter->resultCopy();
        // The result vector has five entries even without the Vc flag: index 4 holds the voltage
        // mean of 20.
        QCOMPARE(r[0].mean, 2.0);
        QCOMPARE(r[0].rms, 1.0);
        QCOMPARE(r[3].mean, 32.0);
        QCOMPARE(r[4].mean, 20.0);
        view.onStop();
    }

    // A rate change while running restarts the run after the pause, with the
    // new window; a period change and a range change restart the window.
    void rateRangeAndPeriod()
    {
        Rig rig(4, numbered);
        NoiseReporterView view(rig.manager.get(), &rig.device);
        ScriptedSeam seam;
        view.onStart();
        NoiseReporter *reporter = view.getReporter();
        QCOMPARE(reporter->getWindowLength(), 2000); // 2 s at the initial 1000 Hz
        // The window follows the second argument: 2 s × 100000 = 200000. Changing it while running
        // records one pause of 100 and leaves the run going.
        view.onSamplingRateChanged(50000, 100000);
        QCOMPARE(seam.sleeps, QVector<int>{100});
        QVERIFY(view.isRunning());
        QCOMPARE(reporter->getWindowLength(), 200000);
        view.periodBox()->setValue(3.5);
        // setValue is not typing, so it takes effect at once: 3.5 s × 100000 = 350000.
        QCOMPARE(reporter->getWindowLength(), 350000);
        rig.send(3000);
        QVERIFY(waitUntil([&] { return reporter->getSampleCount() == 3000; }));
        view.setRange(CurrentRange_t{20.0f, "nA", 1});
        // A range change clears the count without another pause, so the list of sleeps keeps its
        // single entry.
        QCOMPARE(reporter->getSampleCount(), 0);
        QVERIFY(view.isRunning());
        QCOMPARE(seam.sleeps.size(), 1);
        QCOMPARE(view.getRange().unit, QString("nA"));
        view.onStop();
    }

    // Mean and RMS with unit prefixes; a flat channel's RMS is exactly 0.
    void table()
    {
        Rig rig(2, numbered);
        rig.config->noiseReportShowVc = true;
        NoiseReporterView view(rig.manager.get(), &rig.device);
        view.setRange(CurrentRange_t{200.0f, "pA", 0});
        makeReporter(view);
        window(view.getReporter(), 1024, 2, [](int i, int c) {
            // Channel 0 is flat at 5, so its RMS is exactly 0, shown as "0  A" with no prefix.
            // Channel 1 alternates 1500 and 2500 pA: the mean is 2000 pA, shown as "2 nA", and the
            // deviation 500 pA is shown as "0.5 nA".
            return c == 0 ? 5.0f : c == 1 ? (i % 2 ? 1500.0f : 2500.0f) : 20.0f;
        });
        view.updateView();
        QCOMPARE(texts(view.tableModel()), (QStringList{"1", "5 pA", "0  A", "2", "2 nA", "0.5 nA", "Vc", "20 mV", "0  V"}));

        view.setRange(CurrentRange_t{2.0f, "uA", 2}); // no prefix letter: as written
        view.updateView();
        QCOMPARE(view.tableModel()->item(0, 1)->text(), QString("5 uA"));
    }

    void csvBody_data()
    {
        QTest::addColumn<bool>("showVc");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("body");
        // These numbers come from the window in csvBody. Channel 0 alternates 4 and 1, giving mean
        // 2.5 and RMS 1.5. Channel 1 is a flat 1250 with RMS 0. The 1000 Hz rate is the view's
        // initial rate.
        const QString currents = "Sampling Rate [Hz];1000\nRange [pA];200\nComputation period [s];1.5\n\n"
                                 "Current channel;Mean [pA];RMS [pA]\n1;2.5;1.5\n2;1250;0\n\n";
        QTest::newRow("without Vc") << false << "en_US" << ";" << currents;
        QTest::newRow("with Vc") << true << "en_US" << ";"
                                 << currents + "Voltage channel;Mean [mV];RMS [mV]\nVc;-20;0\n\n";
        QString german = currents;
        // Only the period and channel 0's values contain a decimal point, and the German locale
        // turns each into a comma.
        german.replace("1.5", "1,5").replace("2.5", "2,5");
        QTest::newRow("German, semicolon") << false << "de_DE" << ";" << german;
        QString comma = currents;
        // This body is built from the English one. With a comma separator the numbers keep their
        // decimal point even under the German locale.
        comma.replace(';', ',');
        QTest::newRow("German, comma") << false << "de_DE" << "," << comma;
    }
    void csvBody()
    {
        QFETCH(bool, showVc);
        QFETCH(QString, locale);
        QFETCH(QString, separator);
        QFETCH(QString, body);
        Rig rig(2, numbered);
        rig.config->noiseReportShowVc = showVc;
        NoiseReporterView view(rig.manager.get(), &rig.device);
        view.setRange(CurrentRange_t{200.0f, "pA", 0});
        view.periodBox()->setValue(1.5);
        makeReporter(view);
        // The voltage is the c == -1 case, which reaches the last branch and gives -20.
        window(view.getReporter(), 1000, 2, [](int i, int c) { return c == 0 ? (i % 2 ? 1.0f : 4.0f) : c == 1 ? 1250.0f : -20.0f; });
        // The locale is restored before QCOMPARE, because a failing compare returns at once and
        // would leave German formatting for the later tests.
        QLocale::setDefault(QLocale(locale));
        view.setCsvSeparator(separator);
        const QString csv = view.getCsvResult();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(csv, body);
    }

    // One entry per current channel, each with its own values; not the voltage.
    void labBookEntries()
    {
        Rig rig(4, numbered);
        rig.config->noiseReportShowVc = true;
        NoiseReporterView view(rig.manager.get(), &rig.device);
        view.setRange(CurrentRange_t{200.0f, "pA", 0});
        QStringList lines;
        connect(&view, &AnalysisController::labBookEvent, this, [&](LabBookEvent *event) {
            // Fixed times make the built strings comparable. The handler deletes each event it
            // receives.
            event->absoluteTime = "t";
            event->relativeTime = "r";
            lines << event->buildString();
            delete event;
        });
        view.onLabBookClicked(); // no reporter yet: nothing
        QVERIFY(lines.isEmpty());
        makeReporter(view);
        // Channel c is 1000 c ± 1 pA. Its mean goes from "0 [ A]" up to 3 nA and its RMS is 1 pA.
        // The voltage of 20 yields no entry even though the Vc row is shown.
        window(view.getReporter(), 1000, 4, [](int i, int c) { return c < 0 ? 20.0f : float(c) * 1000 + (i % 2 ? 1 : -1); });
        view.onLabBookClicked();
        QCOMPARE(lines, (QStringList{
                            "t, r, Noise Report, Channel: 1, Mean Current: 0 [ A], Current Rms: 1 [pA]",
                            "t, r, Noise Report, Channel: 2, Mean Current: 1 [nA], Current Rms: 1 [pA]",
                            "t, r, Noise Report, Channel: 3, Mean Current: 2 [nA], Current Rms: 1 [pA]",
                            "t, r, Noise Report, Channel: 4, Mean Current: 3 [nA], Current Rms: 1 [pA]",
                        }));
    }

    // The means go into the block of the range and the sampling mode in
    // force, whatever the rate; the flag and every other word stay.
    void saveOffsets_data()
    {
        QTest::addColumn<int>("ranges");
        QTest::addColumn<int>("modes");
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("firstWord"); // -1: the file stays as it was
        QTest::addColumn<bool>("applied");
        // firstWord counts the three header words plus four words per block, with blocks ordered
        // by range and then mode. Range 2, mode 1 of two modes gives 3 + (2·2 + 1)·4 = 23. Mode 0
        // gives 3 + 4·4 = 19 at either rate.
        QTest::newRow("fast mode, range 2") << 3 << 2 << 1 << 200000.0 << int(QMessageBox::Yes) << 23 << true;
        QTest::newRow("normal mode at 100 kHz") << 3 << 2 << 0 << 100000.0 << int(QMessageBox::No) << 19 << false;
        QTest::newRow("normal mode at 50 kHz") << 3 << 2 << 0 << 50000.0 << int(QMessageBox::No) << 19 << false;
        // Escape still writes the file, but the correction is not applied.
        QTest::newRow("box closed") << 3 << 2 << 1 << 10000.0 << int(QMessageBox::Escape) << 23 << false;
        // An answer of 0 scripts no reply: with one range nothing is saved and no box may appear.
        QTest::newRow("single range, fast mode") << 1 << 1 << 1 << 200000.0 << 0 << -1 << false;
    }
    void saveOffsets()
    {
        QFETCH(int, ranges);
        QFETCH(int, modes);
        QFETCH(int, mode);
        QFETCH(double, rate);
        QFETCH(int, answer);
        QFETCH(int, firstWord);
        QFETCH(bool, applied);
        Rig rig(4, numbered);
        // Each data row gets its own file, with the spaces in its tag turned into underscores.
        const QString path = dir.filePath(QString("offsets_%1.co").arg(QTest::currentDataTag()).replace(' ', '_'));
        // The layout is the header (ranges, modes, channels), then one distinct multiple of 0.125
        // per word, then the trailing flag 1.
        QVector<double> table{double(ranges), double(modes), 4};
        for (int k = 0; k < ranges * modes * 4; ++k)
            table << 0.125 * (k + 1);
        table << 1;
        utils::saveOffsets(path, ranges, modes, 4, table);
        const QByteArray before = contents(path);
        rig.config->offsets = QList<double>::fromVector(table);
        rig.config->offsetsFilePath = path;
        rig.config->setMode(mode);

        NoiseReporterView view(rig.manager.get(), &rig.device);
        QSignalSpy apply(&view, &NoiseReporterView::applyOffsetsCorrection);
        view.onSamplingRateChanged(rate, rate);
        // With several ranges, index 2 selects the third range's block. The single-range row uses
        // index 0.
        view.setRange(CurrentRange_t{200.0f, "pA", ranges > 1 ? 2 : 0});
        makeReporter(view);
        // The channel means are -1.5 - c, and the voltage is 0.
        window(view.getReporter(), 10, 4, [](int, int c) { return c < 0 ? 0.0f : -1.5f - float(c); });
        MessageLog log;
        ScriptedSeam seam;
        if (answer)
            seam.answerMessage(QMessageBox::StandardButton(answer));
        // The button is enabled by hand because it is disabled until offset correction is switched
        // on, and click() on a disabled button does nothing.
        view.saveOffsetsButton()->setEnabled(true);
        view.saveOffsetsButton()->click();

        if (firstWord < 0) {
            QCOMPARE(contents(path), before);
            QVERIFY(seam.shown.isEmpty());
            QCOMPARE(rig.config->offsets, QList<double>::fromVector(table));
            const QStringList critical = log.texts(QtCriticalMsg);
            QVERIFY(!critical.isEmpty() && critical.last().startsWith("Offsets not saved"));
            // The refusal must be the last message logged, with nothing logged after it.
            QCOMPARE(log.texts().last(), critical.last()); // the last message
            return;
        }
        QVector<double> expected = table;
        for (int c = 0; c < 4; ++c)
            expected[firstWord + c] = -1.5 - c;
        QStringList words;
        for (double v : expected)
            words << QString::number(v, 'g', 6);
        QCOMPARE(contents(path), words.join(' ').toUtf8());
        QCOMPARE(rig.config->offsets, QList<double>::fromVector(expected));
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Question);
        QCOMPARE(seam.shown[0].title, QString("Offset Correction Application"));
        QCOMPARE(seam.shown[0].text,
                 QString("Open-input current offsets are saved for the actual range/sampling rate configuration.\n"
                         "Do you want to apply the correction?\nClick \"No\" if you want to compute offsets for "
                         "other range/sampling rate configurations."));
        // The correction signal is emitted, carrying true, only for a Yes answer.
        QCOMPARE(apply.size(), applied ? 1 : 0);
        if (applied)
            QCOMPARE(apply[0][0].toBool(), true);
    }

    // The real box: No is the default, and Escape answers it.
    void questionBoxEscape()
    {
        Rig rig(1, numbered);
        // One range, one mode, one channel, a single offset of 0 and the flag 0. The saved mean 2
        // replaces the offset, giving "1 1 1 2 0".
        rig.config->offsets = {1, 1, 1, 0.0, 0};
        rig.config->offsetsFilePath = dir.filePath("escape.co");
        NoiseReporterView view(rig.manager.get(), &rig.device);
        QSignalSpy apply(&view, &NoiseReporterView::applyOffsetsCorrection);
        makeReporter(view);
        window(view.getReporter(), 10, 1, [](int, int) { return 2.0f; });
        bool noIsDefault = false;
        // The zero timer fires inside the modal box's event loop, after saveOffsets has opened the
        // box and is blocking on it.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        view.saveOffsets(false);
        QVERIFY(noIsDefault);
        QCOMPARE(apply.size(), 0);
        // Escape answers No: nothing is applied, yet the file is still written.
        QCOMPARE(contents(dir.filePath("escape.co")), QByteArray("1 1 1 2 0"));
    }

    // The page as a user sees it, with the voltage row.
    void screenshot()
    {
        Rig rig(4, numbered);
        rig.config->noiseReportShowVc = true;
        NoiseReporterView view(rig.manager.get(), &rig.device);
        view.setRange(CurrentRange_t{200.0f, "pA", 0});
        makeReporter(view);
        window(view.getReporter(), 2000, 4, [](int i, int c) {
            // The noise is computed rather than random, so every grab shows the same numbers.
            const float noise = float((i * 7919 + c * 104729) % 2001 - 1000) / 1000.0f;
            return c < 0 ? 20.0f + 0.05f * noise : 0.8f * float(c) - 1.2f + (0.3f + 0.1f * float(c)) * noise;
        });
        // Turning on the lab book and offset correction enables their buttons, so the image shows
        // the page in use.
        view.setLabbookActive(true);
        view.onEnableOffsetCorrection(true);
        view.updateView();
        view.resize(640, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        const QString file = TEST_ARTIFACTS_DIR "/analysis-noise.png";
        // Removing the old image ensures that the file checked afterwards was written by this run.
        QFile::remove(file);
        QVERIFY(view.grab().save(file));
        QCOMPARE(view.tableModel()->item(4, 0)->text(), QString("Vc"));
    }

private:
    // One temporary directory serves the whole test case; each test and data row uses its own file
    // name inside it.
    QTemporaryDir dir;
};

// QTEST_MAIN creates the QApplication that the widgets and message boxes need.
QTEST_MAIN(TestNoiseReporterView)
#include "tst_noisereporterview.moc"
