/*
 * Tests the Device base class through the BareDevice helper, covering four areas: the default
 * parameters, the offset table lookup, the front-end denoiser and the dither table. Each test
 * builds a config with configWith, attaches it with setConfig, changes the config and then calls
 * the matching on...Changed notification. parameters() returns the copy the notifications keep up
 * to date. activeParameters() is the snapshot the conversion reads, and it changes only when
 * refreshParameters() runs, so tests call refreshParameters() before every check of the snapshot.
 * One test writes parameters from a second thread while this thread refreshes and denoises, so the
 * handover between the two sides is exercised under concurrency.
 */
#include "acquisition/device/Device.h"

#include "helper_BareDevice.h"

#include <QThread>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <random>

class TestDevice : public QObject
{
    Q_OBJECT
private slots:
    void defaults()
    {
        BareDevice d;
        const Device::Parameters p = d.parameters();
        // With no config attached the device reports range 0 of 200 pA, mode 0 and 1 kHz for both
        // rates.
        QCOMPARE(p.rangeMax, 200.0f);
        QCOMPARE(p.rangeUnit, QString("pA"));
        QCOMPARE(p.rangeIndex, 0);
        QCOMPARE(p.mode, 0);
        QCOMPARE(p.baseSamplingRate, 1000.0);
        QCOMPARE(p.osrSamplingRate, 1000.0);
        QVERIFY(!p.denoiserOn);
        QVERIFY(p.denoiserPeriodOdd);
        QCOMPARE(p.offsetModes, 2);
        // The header {4, 2, 16} gives 4 ranges x 2 modes x 16 channels = 128 offsets. Adding the 3
        // header entries and the trailing flag word makes 132 entries in all.
        QCOMPARE(p.offsets.size(), 132);
        QCOMPARE(p.offsets.mid(0, 3), QVector<double>({4, 2, 16}));
        // The 3 header entries are nonzero, so 129 zeros means every offset and the flag word
        // start at 0.
        QCOMPARE(p.offsets.count(0.0), 129);
        QVERIFY(!d.isWritePending());
        QVERIFY(!d.isAutoCalibrating());
        QCOMPARE(d.getName(), QString());
        QCOMPARE(d.getSerial(), QString("CTessa0001"));
    }

    void followsTheConfiguration()
    {
        BareDevice d;
        auto c = configWith(4);
        d.setConfig(c.get());
        c->setRange(CurrentRange_t{20.0f, "nA", 2});
        c->setMode(1);
        // Each range or mode notification recomputes the offsets exactly once, and the
        // offsetComputations counter records this.
        d.onRangeChanged();
        QCOMPARE(d.offsetComputations, 1);
        d.onModeChanged();
        QCOMPARE(d.offsetComputations, 2);
        const Device::Parameters p = d.parameters();
        QCOMPARE(p.rangeMax, 20.0f);
        QCOMPARE(p.rangeUnit, QString("nA"));
        QCOMPARE(p.rangeIndex, 2);
        QCOMPARE(p.mode, 1);

        d.onConfigChanged();
        QVERIFY(d.isWritePending());
        // takeWritePending both returns and clears the flag, so a second call with no new config
        // change reads false.
        QVERIFY(d.takeWritePending());
        QVERIFY(!d.takeWritePending());
    }

    void offsetsCorrection_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    // With the header {4, 2, 2} the table holds 4 x 2 x 2 = 16 offsets, plus 3 header entries and
    // the flag word, 20 entries in all. Turning the correction off zeroes only the offsets; the
    // header and the flag word are kept.
    void offsetsCorrection()
    {
        QFETCH(bool, flag);
        BareDevice d;
        auto c = configWith(2);
        d.setConfig(c.get());
        c->offsets = {4, 2, 2};
        for (int i = 0; i < 16; ++i)
            c->offsets << 0.5 + i;
        c->offsets << 1;                     // the flag word of the file
        d.onApplyOffsetsCorrection(flag);
        const Device::Parameters p = d.parameters();
        QCOMPARE(p.offsets.size(), 20);
        QCOMPARE(p.offsets.mid(0, 3), QVector<double>({4, 2, 2}));
        for (int i = 3; i < 19; ++i)
            QCOMPARE(p.offsets[i], flag ? 0.5 + (i - 3) : 0.0);
        QCOMPARE(p.offsets[19], 1.0);

        // Entry 3 + channel + (range x modes + mode) x channels; outside the table it reads 0.
        c->setRange(CurrentRange_t{2.0f, "nA", 3});
        c->setMode(1);
        d.onRangeChanged();
        d.onModeChanged();
        // The range and mode notifications update parameters() but not the snapshot, so it must be
        // refreshed before openInputOffset is read.
        d.refreshParameters();
        // Channel 1 at range 3, mode 1 with 2 channels: 3 + 1 + (3 x 2 + 1) x 2 = 18, the last
        // offset, which holds 0.5 + 15.
        QCOMPARE(d.activeParameters().openInputOffset(1, 2), flag ? 0.5 + 15 : 0.0);
        QCOMPARE(d.activeParameters().openInputOffset(2, 2), 0.0);   // no channel 2
        // With 16 channels the index is 3 + 0 + 7 x 16 = 115, past the 20 entries.
        QCOMPARE(d.activeParameters().openInputOffset(0, 16), 0.0);
        QCOMPARE(d.activeParameters().openInputOffset(-4, 2), 0.0);
    }

    void offsetsOutsideTheTableDimensions_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("channel0");
        QTest::addColumn<double>("channel1");
        // One range, one mode, two channels: offsets 0.25 and 0.75, then the flag word 1.
        QTest::newRow("inside") << 0 << 0 << 0.25 << 0.75;
        // Mode 1 would land on entry 3 + 0 + (0 + 1) x 2 = 5, the flag word holding 1, yet it
        // reads 0. The lookup therefore bounds the range and the mode by the header, not just by
        // the table length.
        QTest::newRow("fast mode beyond the table") << 0 << 1 << 0.0 << 0.0;
        // Range 1 also lands on entry 5, the flag word, and is likewise rejected by the header's
        // single range.
        QTest::newRow("range beyond the table") << 1 << 0 << 0.0 << 0.0;
    }
    void offsetsOutsideTheTableDimensions()
    {
        QFETCH(int, range);
        QFETCH(int, mode);
        QFETCH(double, channel0);
        QFETCH(double, channel1);
        BareDevice d;
        auto c = configWith(2);
        d.setConfig(c.get());
        // The header {1, 1, 2} is followed by the two offsets and the flag word 1.
        c->offsets = {1, 1, 2, 0.25, 0.75, 1};
        d.onApplyOffsetsCorrection(true);
        c->setRange(CurrentRange_t{2.0f, "nA", range});
        c->setMode(mode);
        d.onRangeChanged();
        d.onModeChanged();
        d.refreshParameters();
        QCOMPARE(d.activeParameters().openInputOffset(0, 2), channel0);
        QCOMPARE(d.activeParameters().openInputOffset(1, 2), channel1);
    }

    void offsetsTableWithOddDimensions()
    {
        BareDevice d;
        auto c = configWith(2);
        d.setConfig(c.get());
        c->offsets = {1.5, 0.4};                 // rounds to 2 ranges, 0 modes; no offsets at all
        d.onApplyOffsetsCorrection(false);
        // A table too short for its own header is stored unchanged rather than rebuilt or zeroed.
        QCOMPARE(d.parameters().offsets, QVector<double>({1.5, 0.4}));
        QCOMPARE(d.parameters().offsetModes, 0);
        c->offsets.clear();
        // An empty table must not break the lookup: any channel reads 0.
        d.onApplyOffsetsCorrection(false);
        d.refreshParameters();
        QCOMPARE(d.activeParameters().openInputOffset(0, 2), 0.0);
    }

    void denoiserParameters_data()
    {
        QTest::addColumn<float>("max");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("osr");
        QTest::addColumn<int>("period");
        QTest::addColumn<float>("alpha");
        QTest::addColumn<bool>("active");
        // Each row pins the period, alpha and activity expected for a range and a pair of base and
        // oversampled rates. Across the rows, periods 0, 1 and 2560 are inactive, while 4 through
        // 2048 are active.
        const float a4 = 2.0f / 258.0f, a1 = 2.0f / 1026.0f;
        QTest::newRow("200 pA, 50k/200k") << 200.0f << "pA" << 0 << 50000.0 << 200000.0 << 512 << a4 << true;
        QTest::newRow("200 uA, 10k/40k") << 200.0f << "uA" << 3 << 10000.0 << 40000.0 << 1 << a1 << false;
        QTest::newRow("200 nA index 1") << 200.0f << "nA" << 1 << 50000.0 << 200000.0 << 128 << a1 << true;
        QTest::newRow("200 nA index 0") << 200.0f << "nA" << 0 << 50000.0 << 200000.0 << 512 << a4 << true;
        QTest::newRow("20 nA, 15k/60k") << 20.0f << "nA" << 2 << 15000.0 << 60000.0 << 8 << a4 << true;
        QTest::newRow("halves round up") << 2.0f << "nA" << 1 << 15000.0 << 22500.0 << 4 << a4 << true;
        QTest::newRow("below 10 kHz") << 200.0f << "pA" << 0 << 5000.0 << 200000.0 << 1 << a4 << false;
        QTest::newRow("25k/75k") << 200.0f << "pA" << 0 << 25000.0 << 75000.0 << 256 << a4 << true;
        QTest::newRow("period 0 bypassed") << 200.0f << "pA" << 0 << 20000.0 << 20000.0 << 0 << a4 << false;
        QTest::newRow("beyond history bypassed") << 200.0f << "pA" << 0 << 50000.0 << 1000000.0 << 2560 << a4 << false;
        // 2048 is the largest period still active; the previous row's 2560 exceeds it and is
        // bypassed.
        QTest::newRow("at history size") << 200.0f << "pA" << 0 << 50000.0 << 800000.0 << 2048 << a4 << true;
    }
    void denoiserParameters()
    {
        QFETCH(float, max);
        QFETCH(QString, unit);
        QFETCH(int, index);
        QFETCH(double, base);
        QFETCH(double, osr);
        QFETCH(int, period);
        QFETCH(float, alpha);
        QFETCH(bool, active);
        BareDevice d;
        auto c = configWith(1);
        d.setConfig(c.get());
        c->setRange(CurrentRange_t{max, unit, index});
        d.onRangeChanged();
        d.onSamplingRateChanged(base, osr);
        // The denoiser is enabled only after the rates are set, so the derived period and alpha
        // come from those rates.
        d.setFrontEndDenoiserEnabled(true);
        const Device::Parameters p = d.parameters();
        QCOMPARE(p.denoiserPeriod, period);
        QCOMPARE(p.denoiserPeriodOdd, period % 2 != 0);
        QCOMPARE(p.denoiserAlpha, alpha);
        QCOMPARE(p.denoiserActive(), active);
        if (period > 0)
            QCOMPARE(p.denoiserInvPeriod, 1.0f / float(period));
    }

    void denoiserRemovesThePeriodicWaveform()
    {
        BareDevice d;
        auto c = configWith(2);
        d.setConfig(c.get());
        c->setRange(CurrentRange_t{20.0f, "nA", 2});
        d.onRangeChanged();
        // Channel 0 carries 5 plus a zero-mean wave of period 8, and channel 1 a constant -2.
        // After 4000 periods both outputs must have settled on their means.
        d.onSamplingRateChanged(15000, 60000);      // period 8
        d.setFrontEndDenoiserEnabled(true);
        d.initializeFrontEndDenoiserMemory();
        d.refreshParameters();
        const float wave[8] = {3, -1, 0.5f, -2.5f, 1, 1, -1, -1};  // zero mean
        float out[2] = {};
        for (int t = 0; t < 8 * 4000; ++t) {
            out[0] = d.frontEndResetDenoise(5.0f + wave[t % 8], 0);
            out[1] = d.frontEndResetDenoise(-2.0f, 1);
            // The phase advances once per sample, after every channel of that sample has been
            // denoised.
            d.advanceDenoiserPhase();
        }
        QVERIFY2(std::abs(out[0] - 5.0f) < 1e-3f, qPrintable(QString::number(out[0])));
        QVERIFY2(std::abs(out[1] + 2.0f) < 1e-3f, qPrintable(QString::number(out[1])));

        // New parameters: the device thread starts the means and the period's history afresh.
        d.onSamplingRateChanged(15000, 60000);
        d.refreshParameters();
        const float a = 2.0f / 258.0f;
        const float x = 5.0f + wave[0];
        const float h = x * a;
        // With a = 2/258 and x = 8, h = 16/258 ≈ 0.0620, so the expected value is 8 - 0.0620 +
        // 0.0078 ≈ 7.946. That value depends only on this one sample, which shows the memory was
        // cleared.
        QCOMPARE(d.frontEndResetDenoise(x, 0), x - h + h / 8.0f);
    }

    void denoiserBypassed_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<double>("base");
        QTest::newRow("off") << false << 15000.0;
        // A 5 kHz base rate against 60 kHz is expected to give a period the denoiser bypasses, so
        // the input passes through unchanged.
        QTest::newRow("odd period") << true << 5000.0;
    }
    void denoiserBypassed()
    {
        QFETCH(bool, on);
        QFETCH(double, base);
        BareDevice d;
        auto c = configWith(1);
        d.setConfig(c.get());
        d.onSamplingRateChanged(base, 60000);
        d.setFrontEndDenoiserEnabled(on);
        d.initializeFrontEndDenoiserMemory();
        d.refreshParameters();
        for (int t = 0; t < 100; ++t) {
            QCOMPARE(d.frontEndResetDenoise(float(t % 7), 0), float(t % 7));
            d.advanceDenoiserPhase();
        }
        // A channel without memory passes through too.
        d.setFrontEndDenoiserEnabled(true);
        d.onSamplingRateChanged(15000, 60000);
        d.refreshParameters();
        QCOMPARE(d.frontEndResetDenoise(3.0f, 5), 3.0f);
    }

    void ditherTable()
    {
        BareDevice d;
        d.setDitherSeed(1234u);
        // The table is rebuilt only by calculateDithering, from the seed set just before.
        d.calculateDithering();
        const std::vector<float> &t = d.ditherTable();
        QCOMPARE(int(t.size()), 65536);
        std::mt19937 twister(1234u);
        for (int i = 0; i < 65536; ++i) {
            const float expected = float(twister()) * (1.0f / 4294967296.0f) - 0.5f;
            // A draw near 2^32 rounds to 2^32 as a float, which would give exactly 0.5. Each value
            // is therefore capped at the float just below 0.5, so the table stays in [-0.5, 0.5).
            QCOMPARE(t[size_t(i)], std::min(expected, std::nextafter(0.5f, 0.0f)));
            QVERIFY(t[size_t(i)] >= -0.5f && t[size_t(i)] < 0.5f);
        }
        const float first = d.getNextDithering();
        QCOMPARE(first, t[0]);
        for (int i = 1; i < 65536; ++i)
            QCOMPARE(d.getNextDithering(), t[size_t(i)]);
        // The read index wraps modulo 65536, so the call after the last entry returns entry 0
        // again.
        QCOMPARE(d.getNextDithering(), first);     // the 65,537th call wraps
        // A new table does not restart the index.
        d.setDitherSeed(99u);
        d.calculateDithering();
        // 65537 reads have been made, so the index stands at 1, and the new table is read from
        // there.
        QCOMPARE(d.getNextDithering(), d.ditherTable()[1]);
    }

    void parametersChangeWhileConverting()
    {
        // The GUI side rewrites everything the conversion reads while the device
        // thread takes its snapshots and denoises (a race shows under the thread sanitizer).
        BareDevice d;
        auto c = configWith(2);
        d.setConfig(c.get());
        d.setFrontEndDenoiserEnabled(true);
        d.initializeFrontEndDenoiserMemory();
        c->offsets = {1, 1, 2, 0.25, 0.5, 0};
        std::atomic<bool> done{false};
        QThread *writer = QThread::create([&] {
            for (int i = 0; i < 2000; ++i) {
                c->setRange(CurrentRange_t{i % 2 ? 200.0f : 20.0f, i % 2 ? "pA" : "nA", i % 2});
                d.onRangeChanged();
                d.onSamplingRateChanged(i % 3 ? 15000 : 50000, 60000 + 1000 * (i % 5));
                d.onApplyOffsetsCorrection(i % 2);
                // Each write pass also replaces the calibration with two default channels.
                d.setCalibration(std::vector<Channel>(2), 2);
            }
            done = true;
        });
        writer->start();
        float sink = 0;
        while (!done) {
            d.refreshParameters();
            for (int t = 0; t < 64; ++t) {
                // The sum keeps every read in use; a torn snapshot could show up as a non-finite
                // value.
                sink += d.frontEndResetDenoise(1.0f, 0) + float(d.activeParameters().openInputOffset(1, 2));
                d.advanceDenoiserPhase();
            }
        }
        // The thread from QThread::create has no parent, so it is joined first and then deleted by
        // hand.
        writer->wait();
        delete writer;
        QVERIFY(std::isfinite(sink));
    }

    void snapshotHoldsUntilTheNextPass()
    {
        BareDevice d;
        auto c = configWith(1);
        d.setConfig(c.get());
        std::vector<Channel> cal(1);
        cal[0].setCalibDataSize(8);
        for (int i = 0; i < 8; ++i)
            cal[0].values[i] = float(i + 1);
        // Calibration values 1 to 8 are read in pairs of gain then offset, with pair = 2 x range +
        // mode. At range 0, mode 0 that is pair 0, giving gain 1 and offset 2.
        d.setCalibration(cal, 2);
        d.refreshParameters();
        QCOMPARE(d.activeParameters().gain, std::vector<float>({1.0f}));
        QCOMPARE(d.activeParameters().calibrationOffset, std::vector<float>({2.0f}));
        c->setRange(CurrentRange_t{2.0f, "nA", 1});
        c->setMode(1);
        d.onRangeChanged();
        d.onModeChanged();
        QCOMPARE(d.activeParameters().rangeMax, 200.0f);   // the pass keeps its values
        d.refreshParameters();
        // Pair 2 x 1 + 1 = 3.
        QCOMPARE(d.activeParameters().gain, std::vector<float>({7.0f}));
        QCOMPARE(d.activeParameters().calibrationOffset, std::vector<float>({8.0f}));
        QCOMPARE(d.activeParameters().rangeMax, 2.0f);
        // A slot outside the calibration reads gain 1, offset 0.
        d.setCalibration(cal, 4);
        // With 4 as the multiplier the pair is 1 x 4 + 1 = 5, whose values 10 and 11 lie past the
        // 8 stored.
        d.refreshParameters();
        QCOMPARE(d.activeParameters().gain, std::vector<float>({1.0f}));
        QCOMPARE(d.activeParameters().calibrationOffset, std::vector<float>({0.0f}));
    }
};

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
