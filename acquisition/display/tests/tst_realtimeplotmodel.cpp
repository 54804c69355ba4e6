// The display model driven batch by batch on the test thread: sweep layout,
// decimation, display filter, trigger, unit changes, baseline and pens.
#include "acquisition/display/RealTimePlotModel.h"

#include "helper_settings.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <qwt_plot.h>

#include <cmath>

namespace {

using Signal = QVector<float>;

// Builds one packet whose width is the signal's size, so a shorter signal gives a narrow packet;
// current c holds currents[c] and vc is the voltage.
DataPacket packet(const Signal &currents, float vc = 0)
{
    DataPacket p(currents.size(), 1);
    for (int c = 0; c < currents.size(); ++c)
        p.setValue(c, currents[c]);
    p.setVc(vc);
    return p;
}

// The batch is taken by value, and the model gets a pointer to this local copy, which lives for
// the duration of the call.
void feed(RealTimePlotModel &model, std::vector<DataPacket> batch)
{
    model.receiveBuffer(&batch);
}

// count packets: channel c of packet i holds value(i, c).
template <class F>
void feedEach(RealTimePlotModel &model, int count, F value, int channels = 2)
{
    std::vector<DataPacket> batch;
    for (int i = 0; i < count; ++i) {
        Signal s(channels);
        for (int c = 0; c < channels; ++c)
            s[c] = value(i, c);
        // Channel index -1 asks the same function for the voltage, so one lambda describes both
        // the currents and the voltage.
        batch.push_back(packet(s, value(i, -1)));
    }
    feed(model, batch);
}

// Rate and cut adopted as at the start of a batch.
void adopt(RealTimePlotModel &model, double rate, int cut = 0)
{
    // Both rate arguments carry the same value; setFrequency() comes last so that the rate and cut
    // just set are applied without a batch being fed.
    model.onSamplingRateChanged(rate, rate);
    model.onCutFrequencyChanged(cut);
    model.setFrequency();
}

} // namespace

// Each slot builds its own model from scratch; settings are cleared before every slot, so pens
// start from their defaults unless the slot writes them.
class TestRealTimePlotModel : public QObject
{
    Q_OBJECT

    TemporarySettings store;

private slots:
    void init() { QSettings().clear(); }

    void calculateTime_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("rate");
        QTest::addColumn<uint>("step"); // samples per stored pair; 1 one sample per point
        QTest::addColumn<uint>("points");
        QTest::addColumn<double>("spacing");
        // Up to 4095 samples, each sample is a point. At 4096 the step rises to 4 and each 4
        // samples give a max/min pair, so points are samples / (step / 2) and spacing is (step /
        // 2) / rate: 4096 / 2 = 2048 points, 0.002 s apart.
        QTest::newRow("2 s at 1 kHz") << 2.0 << 1000.0 << 1u << 2000u << 0.001;
        QTest::newRow("4.095 s at 1 kHz") << 4.095 << 1000.0 << 1u << 4095u << 0.001;
        QTest::newRow("4.096 s at 1 kHz") << 4.096 << 1000.0 << 4u << 2048u << 0.002;
        // 1,000,000 samples with step 512 give 1e6 / 256 = 3906.25 points, cut to 3906, each 2.56
        // ms apart.
        QTest::newRow("10 s at 100 kHz") << 10.0 << 100000.0 << 512u << 3906u << 256 / 100000.0;
        // 1e7 s at 800 kHz is 8e12 samples; even with step 2097152 that would be about 7.6 million
        // points, yet the count stays at 4095.
        QTest::newRow("past 32 bits saturates") << 1e7 << 800000.0 << 2097152u << 4095u << 1048576 / 800000.0;
        // A tenth of a sample gives no point, while the spacing stays at 1/rate.
        QTest::newRow("nothing to show") << 0.0001 << 1000.0 << 1u << 0u << 0.001;
    }
    void calculateTime()
    {
        QFETCH(double, window);
        QFETCH(double, rate);
        QFETCH(uint, step);
        QFETCH(uint, points);
        QFETCH(double, spacing);
        RealTimePlotModel model(2, {});
        adopt(model, rate);
        model.selectTimeWindow(window);
        QCOMPARE(model.getStepLength(), step);
        QCOMPARE(model.getPointCount(), points);
        // The loop runs up to and including index points, because the time axis holds one entry
        // past the last drawn point.
        for (unsigned int i = 0; i <= points; ++i)
            QCOMPARE(model.getTime(i), i * spacing);
        // The curves draw the first N entries in place.
        for (QwtPlotCurve *curve : {model.getChannelCurve(1), model.getVcCurve()}) {
            QCOMPARE(curve->dataSize(), size_t(points));
            // With no points there is no last sample to read.
            if (points > 0)
                QCOMPARE(curve->sample(points - 1).x(), (points - 1) * spacing);
        }
    }

    // A new time base never stores past its sweep.
    void writePositionAfterNewWindow_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<uint>("position");
        // 3000 samples at the default rate sit in a 4 s sweep. A new sweep of 2000 points, or of
        // exactly 3000, restarts at 0; one of 3500 keeps writing at 3000.
        QTest::newRow("shorter than the position") << 2.0 << 0u;
        QTest::newRow("ends at the position") << 3.0 << 0u;
        QTest::newRow("beyond the position") << 3.5 << 3000u;
    }
    void writePositionAfterNewWindow()
    {
        QFETCH(double, window);
        RealTimePlotModel model(2, {});
        model.selectTimeWindow(4);
        feedEach(model, 3000, [](int, int) { return 1.0f; });
        QCOMPARE(model.getWritePosition(), 3000u);
        model.selectTimeWindow(window);
        QTEST(model.getWritePosition(), "position");
    }

    // Each stored pair holds the true maximum and minimum of the samples it
    // covers, so a one-sample spike is never lost.
    void minMaxPairsKeepTheExtremes_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("step");
        QTest::newRow("pairs of 4") << 4.096 << 1000.0 << 4;
        QTest::newRow("pairs of 512") << 10.0 << 100000.0 << 512;
    }
    void minMaxPairsKeepTheExtremes()
    {
        QFETCH(double, window);
        QFETCH(double, rate);
        QFETCH(int, step);
        RealTimePlotModel model(2, {});
        adopt(model, rate);
        model.selectTimeWindow(window);
        // The first pair takes step + 1 samples, so 40 pairs need step × 40 + 1. With step 4 that
        // is 161 samples, spikes at 53 and 108, and a final position of 80.
        const int pairs = 40;
        const int count = step * pairs + 1;
        const int spikeUp = count / 3;
        const int spikeDown = 2 * count / 3 + 1;
        auto value = [=](int i, int c) -> float {
            if (c == 0)
                return i == spikeUp ? 1000.0f : i == spikeDown ? -1000.0f : float(100 * std::sin(i * 0.05));
            // A sawtooth drifting down, so a pair's extremes are not simply its first and last
            // samples: for samples 5..8 the values are 4.5, 5.4, -0.7, 0.2.
            if (c == 1)
                return float(i % 7) - float(i) / 10;
            return float(50 * std::cos(i * 0.02)); // the voltage
        };
        feedEach(model, count, value);
        QCOMPARE(model.getWritePosition(), unsigned(2 * pairs));
        // The first pair covers step + 1 samples, every later one step.
        for (int k = 0; k < pairs; ++k) {
            const int first = k == 0 ? 0 : k * step + 1;
            const int last = (k + 1) * step;
            for (int c : {0, 1, -1}) {
                double hi = -INFINITY, lo = INFINITY;
                for (int i = first; i <= last; ++i) {
                    hi = qMax(hi, double(value(i, c)));
                    lo = qMin(lo, double(value(i, c)));
                }
                // Curve index 2 is the voltage, which follows the two current channels.
                const unsigned int curve = c < 0 ? 2 : unsigned(c);
                QCOMPARE(model.getSample(curve, 2 * k), hi);
                QCOMPARE(model.getSample(curve, 2 * k + 1), lo);
            }
        }
        // Sample i ≥ 1 lies in pair (i - 1) / step. With step 4, sample 53 is in pair 13, whose
        // maximum is entry 26, and sample 108 is in pair 26, whose minimum is entry 53.
        QVERIFY(model.getSample(0, 2 * ((spikeUp - 1) / step)) == 1000.0);
        QVERIFY(model.getSample(0, 2 * ((spikeDown - 1) / step) + 1) == -1000.0);
    }

    // One sample per point: a sweep stores N + 1 samples, the curves draw N.
    void sweepStoresOneMoreThanItDraws()
    {
        RealTimePlotModel model(2, {});
        QCOMPARE(model.getPointCount(), 2000u);
        // Values 1..2000 fill entries 0..1999, and the write position reaches the point count
        // without wrapping.
        feedEach(model, 2000, [](int i, int) { return float(i + 1); });
        QCOMPARE(model.getWritePosition(), 2000u);
        feedEach(model, 1, [](int, int) { return 2001.0f; });
        // The 2001st sample lands in the extra entry 2000 and wraps the position to 0.
        QCOMPARE(model.getWritePosition(), 0u);
        QCOMPARE(model.getSample(0, 2000), 2001.0);
        QCOMPARE(model.getChannelCurve(0)->dataSize(), size_t(2000));
        feedEach(model, 1, [](int, int) { return 2002.0f; });
        // The next sweep overwrites from entry 0 only, so entry 1 still holds the old sweep's 2.
        QCOMPARE(model.getSample(0, 0), 2002.0);
        QCOMPARE(model.getSample(0, 1), 2.0);
    }

    void positionReported_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("position");
        QTest::newRow("1 s reports 0") << 1.0 << 0.0;
        QTest::newRow("0.5 s reports 0") << 0.5 << 0.0;
        // 300 samples at 1 kHz make 0.3 s. The rows show 0 for windows of 1 s and less, and the
        // sweep's time for 1.5 s.
        QTest::newRow("1.5 s reports the sweep") << 1.5 << 0.3;
    }
    void positionReported()
    {
        QFETCH(double, window);
        QFETCH(double, position);
        RealTimePlotModel model(2, {});
        model.selectTimeWindow(window);
        QSignalSpy updates(&model, QOverload<double>::of(&RealTimePlotModel::dataUpdated));
        feedEach(model, 300, [](int, int) { return 1.0f; });
        // One signal is emitted for the whole batch, not one per sample.
        QCOMPARE(updates.count(), 1);
        QCOMPARE(updates.at(0).at(0).toDouble(), position);
    }

    void emptyBatchEmitsNothing()
    {
        RealTimePlotModel model(2, {});
        model.onPushTimeWindow(3);
        model.onCurrentRangeChanged({2, "nA", 1});
        QSignalSpy updates(&model, QOverload<double>::of(&RealTimePlotModel::dataUpdated));
        QSignalSpy ranges(&model, &RealTimePlotModel::rangeChanged);
        QSignalSpy triggering(&model, &RealTimePlotModel::triggering);
        QSignalSpy times(&model, &RealTimePlotModel::timeComputed);
        // Twice the trigger patience of empty batches: none of them counts toward a triggering
        // notice, and neither the pushed window nor the new range is applied.
        for (int i = 0; i < 2 * RealTimePlotModel::TriggerPatience; ++i)
            feed(model, {});
        QCOMPARE(updates.count() + ranges.count() + triggering.count() + times.count(), 0);
        QCOMPARE(model.getPointCount(), 2000u);
    }

    // A pushed window applies at the next batch, or at updateTimeWindow().
    void pushedWindow()
    {
        RealTimePlotModel model(2, {});
        QSignalSpy times(&model, &RealTimePlotModel::timeComputed);
        model.onPushTimeWindow(3);
        // Pushing a window changes nothing until a batch arrives.
        QCOMPARE(model.getPointCount(), 2000u);
        feedEach(model, 1, [](int, int) { return 1.0f; });
        QCOMPARE(model.getPointCount(), 3000u);
        QCOMPARE(times.count(), 1);
        model.onPushTimeWindow(1);
        model.updateTimeWindow();
        // The second call finds nothing pending and emits no second timeComputed.
        model.updateTimeWindow();
        QCOMPARE(model.getPointCount(), 1000u);
        QCOMPARE(times.count(), 2);
        // Selecting a window applies it at once and emits no timeComputed.
        model.selectTimeWindow(0.5);
        QCOMPARE(model.getPointCount(), 500u);
        QCOMPARE(times.count(), 2);
    }

    void passThrough_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<double>("rate");
        // Cut index 0 is the -1 entry of the cut list, the no-filter rows. Index 4 is 5000 Hz,
        // which at 9765.625 Hz is also expected to pass samples unchanged.
        QTest::newRow("5000 Hz at 9765.625 Hz") << 4 << 9765.625;
        QTest::newRow("no filter at 200 kHz") << 0 << 200000.0;
        QTest::newRow("no filter at 1 kHz") << 0 << 1000.0;
    }
    void passThrough()
    {
        QFETCH(int, cut);
        QFETCH(double, rate);
        RealTimePlotModel model(2, {});
        adopt(model, rate, cut);
        // At each of these rates, 0.01 s stores one sample per point, so entries map one-to-one to
        // packets.
        model.selectTimeWindow(0.01);
        QVector<float> values;
        for (int i = 0; i < 20; ++i)
            values << float(QRandomGenerator::global()->bounded(1000.0) - 500);
        // values holds channel c of packet i at index 2i + c; the voltage is 0.
        feedEach(model, 10, [&](int i, int c) { return c < 0 ? 0.0f : values[2 * i + c]; });
        for (unsigned int i = 0; i < 10; ++i) {
            // The samples are compared exactly, so a pass-through may not change a single bit.
            QCOMPARE(model.getSample(0, i), double(values[int(2 * i)]));
            QCOMPARE(model.getSample(1, i), double(values[int(2 * i + 1)]));
        }
    }

    // A step through the 1 kHz filter at 9765.625 Hz, against the difference
    // equation written out here; the second channel carries a scaled copy.
    void stepResponse()
    {
        RealTimePlotModel model(2, {});
        // Cut index 2 selects the 1000 Hz filter.
        adopt(model, 9765.625, 2);
        const IirFilter *f = model.findClosestFilter(9765.625);
        QVERIFY(f);
        QCOMPARE(f->cutFrequency, 1000.0);
        QCOMPARE(f->samplingRate, 9765.625);
        model.selectTimeWindow(0.3);
        const int count = 200;
        // Zero for ten samples, then a step to 1 on channel 0 and to -2.5 on channel 1, so each
        // channel's filter state is checked on its own.
        auto input = [](int i, int c) { return i < 10 ? 0.0f : c == 1 ? -2.5f : 1.0f; };
        feedEach(model, count / 2, input);
        // Two batches of 100: the filter's history has to carry over from one batch to the next to
        // match a single run of the equation below.
        feedEach(model, count / 2, [&](int i, int c) { return input(i + count / 2, c); });
        for (int c = 0; c < 2; ++c) {
            // Five past inputs and outputs plus the current one, matching the coefficients b[0..5]
            // and a[1..5] used below.
            double x[6] = {}, y[6] = {};
            for (int i = 0; i < count; ++i) {
                // Shifts the history by one sample, oldest first, so x[k] and y[k] hold the values
                // from k samples back.
                for (int k = 5; k > 0; --k) {
                    x[k] = x[k - 1];
                    y[k] = y[k - 1];
                }
                x[0] = input(i, c);
                double out = f->b[0] * x[0];
                for (int k = 1; k <= 5; ++k)
                    out += f->b[k] * x[k] - f->a[k] * y[k];
                y[0] = out;
                QVERIFY2(std::fabs(model.getSample(unsigned(c), unsigned(i)) - out) <= 1e-12,
                         qPrintable(QString("channel %1 sample %2").arg(c).arg(i)));
            }
            // Settled at the step's height: unit gain at DC.
            QVERIFY(std::fabs(y[0] - input(count - 1, c)) < 1e-6);
        }
    }

    void closestFilter_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("record");
        // 64062.5 lies exactly midway between the 50000 and 78125 Hz records, and the tie goes to
        // 78125. Outside the table the nearest end wins: 1220.703125 below and 800000 above.
        QTest::newRow("midway: the earlier record") << 64062.5 << 78125.0;
        QTest::newRow("below the table") << 10.0 << 1220.703125;
        QTest::newRow("above the table") << 1e6 << 800000.0;
        QTest::newRow("nearer 50000") << 60000.0 << 50000.0;
    }
    void closestFilter()
    {
        QFETCH(double, rate);
        RealTimePlotModel model(1, {});
        // Cut index 1, 500 Hz, stays whatever rate is asked for, so the search returns a record of
        // the selected cut.
        adopt(model, 1000, 1);
        const IirFilter *f = model.findClosestFilter(rate);
        QVERIFY(f);
        QTEST(f->samplingRate, "record");
        QCOMPARE(f->cutFrequency, 500.0);
    }

    void cutIndexOutOfRangeIgnored()
    {
        RealTimePlotModel model(1, {});
        adopt(model, 100000, 3);
        // Indices 6 and -1 lie outside the six cut entries and leave index 3, 2000 Hz, in force.
        model.onCutFrequencyChanged(6);
        model.onCutFrequencyChanged(-1);
        model.setFrequency();
        QCOMPARE(model.findClosestFilter(100000)->cutFrequency, 2000.0);
        QCOMPARE(model.getCutFrequencies(), (QVector<double>{-1, 500, 1000, 2000, 5000, 10000}));
    }

    // The trigger signal on channel 0 (or the voltage), the packet number + 1 on
    // channel 1, so the stored entries tell which packets were kept.
    void trigger_data()
    {
        QTest::addColumn<Signal>("signal");
        QTest::addColumn<int>("split"); // first packet of a second batch; -1 one batch
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("onVoltage");
        QTest::addColumn<double>("window");
        QTest::addColumn<QVector<double>>("entries");
        QTest::addColumn<uint>("position");
        // Rising fires where the previous sample is below the level and the current one reaches
        // it: 0.5 then 1 fires at packet 3, and packets 3, 4 and 5 fill entries 0..2, leaving
        // position 3.
        QTest::newRow("rising") << Signal{0, 0.5, 1, 2, 0.5} << -1 << 1 << 1.0 << false << 2.0
                                << QVector<double>{3, 4, 5, 0} << 3u;
        // No sample before the first lies below 1, so nothing is stored.
        QTest::newRow("rising needs the previous below") << Signal{1, 1, 2, 3} << -1 << 1 << 1.0 << false
                                                         << 2.0 << QVector<double>{0} << 0u;
        // Falling fires at 1 after 2, keeping packets 3 and 4.
        QTest::newRow("falling") << Signal{3, 2, 1, 0} << -1 << 2 << 1.0 << false << 2.0
                                 << QVector<double>{3, 4, 0} << 2u;
        QTest::newRow("falling ignores a rise") << Signal{0, 1, 2, 3} << -1 << 2 << 1.0 << false << 2.0
                                                << QVector<double>{0} << 0u;
        QTest::newRow("on the voltage") << Signal{-10, 10, 20} << -1 << 1 << 0.0 << true << 2.0
                                        << QVector<double>{2, 3, 0} << 2u;
        // The 0 before the batch boundary does not count as a previous sample, so neither 5 fires.
        QTest::newRow("no edge across batches") << Signal{0, 0, 5, 5} << 2 << 1 << 1.0 << false << 2.0
                                                << QVector<double>{0} << 0u;
        // 0.004 s holds 5 entries. The edge at packet 2 fills entries 0..4 with packets 2..6 and
        // ends the sweep; the edge at packet 8 starts the next sweep over entries 0..2, leaving
        // packets 5 and 6 in entries 3 and 4.
        QTest::newRow("only at the sweep start")
            << Signal{0, 2, 0, 0, 0, 0, 0, 2, 0, 0} << -1 << 1 << 1.0 << false << 0.004
            << QVector<double>{8, 9, 10, 5, 6} << 3u;
        // Mode 0 stores every packet from the start.
        QTest::newRow("no trigger") << Signal{0, 0, 0} << -1 << 0 << 1.0 << false << 2.0
                                    << QVector<double>{1, 2, 3, 0} << 3u;
    }
    void trigger()
    {
        QFETCH(Signal, signal);
        QFETCH(int, split);
        QFETCH(int, mode);
        QFETCH(double, level);
        QFETCH(bool, onVoltage);
        QFETCH(double, window);
        QFETCH(QVector<double>, entries);
        RealTimePlotModel model(2, {});
        model.selectTimeWindow(window);
        model.setTriggerMode(RealTimePlotModel::TriggerMode(mode));
        model.setTriggerValue(level);
        model.setTriggerChannel(onVoltage ? 2 : 0);
        model.setTriggerChannel(3); // beyond the voltage: ignored
        QCOMPARE(model.getTriggerMode(), RealTimePlotModel::TriggerMode(mode));
        std::vector<DataPacket> first, second;
        for (int i = 0; i < signal.size(); ++i) {
            // Channel 1 holds the packet number + 1; when the voltage is the trigger, channel 0 is
            // 0.
            const DataPacket p = packet({onVoltage ? 0.0f : signal[i], float(i + 1)}, onVoltage ? signal[i] : 0);
            (split >= 0 && i >= split ? second : first).push_back(p);
        }
        feed(model, first);
        if (!second.empty())
            feed(model, second);
        for (int i = 0; i < entries.size(); ++i)
            QCOMPARE(model.getSample(1, unsigned(i)), entries[i]);
        QTEST(model.getWritePosition(), "position");
    }

    // With no hit the plot tab hears every 20 batches; a kept packet restarts the count.
    void triggeringNotice()
    {
        RealTimePlotModel model(1, {});
        model.setTriggerMode(RealTimePlotModel::RisingEdge);
        model.setTriggerValue(100);
        QSignalSpy triggering(&model, &RealTimePlotModel::triggering);
        QSignalSpy updates(&model, QOverload<double>::of(&RealTimePlotModel::dataUpdated));
        auto quiet = [&] { feedEach(model, 3, [](int, int) { return 0.0f; }, 1); };
        // Nineteen quiet batches bring no notice.
        for (int b = 1; b < 20; ++b)
            quiet();
        QCOMPARE(triggering.count(), 0);
        quiet();
        QCOMPARE(triggering.count(), 1);
        // Twenty batches, yet 21 updates, the last one reporting position 0.
        QCOMPARE(updates.count(), 21);
        QCOMPARE(updates.last().at(0).toDouble(), 0.0);

        feed(model, {packet({0}), packet({200})}); // kept from the second packet on
        model.selectTimeWindow(0.001); // that sweep is over: waiting again
        // After the hit, the notice comes at the 19th quiet batch, where the first run needed 20.
        for (int b = 1; b < 19; ++b)
            quiet();
        QCOMPARE(triggering.count(), 1);
        quiet();
        QCOMPARE(triggering.count(), 2);
    }

    // Entries 0..N-1 of the current arrays follow the unit; the voltage and
    // the (N+1)th sample do not.
    void unitChange_data()
    {
        QTest::addColumn<CurrentRange_t>("from");
        QTest::addColumn<CurrentRange_t>("to");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("emitted");
        // The factor is what each stored current is multiplied by: 1 pA is 0.001 nA.
        QTest::newRow("pA to nA") << CurrentRange_t{200, "pA", 0} << CurrentRange_t{2, "nA", 1} << 0.001 << true;
        QTest::newRow("nA to pA") << CurrentRange_t{2, "nA", 1} << CurrentRange_t{200, "pA", 0} << 1000.0 << true;
        QTest::newRow("uA to pA") << CurrentRange_t{2, "uA", 3} << CurrentRange_t{200, "pA", 0} << 1e6 << true;
        QTest::newRow("pA to uA") << CurrentRange_t{200, "pA", 0} << CurrentRange_t{2, "uA", 3} << 0.000001 << true;
        // An unknown unit leaves values as they are, but the range is still emitted and applied.
        QTest::newRow("unknown unit") << CurrentRange_t{200, "pA", 0} << CurrentRange_t{2, "mA", 4} << 1.0 << true;
        QTest::newRow("maximum only") << CurrentRange_t{2, "nA", 1} << CurrentRange_t{20, "nA", 2} << 1.0 << true;
        // Only the index differs: no signal is emitted, and the model keeps the old range, index
        // included.
        QTest::newRow("index only") << CurrentRange_t{2, "nA", 1} << CurrentRange_t{2, "nA", 5} << 1.0 << false;
    }
    void unitChange()
    {
        QFETCH(CurrentRange_t, from);
        QFETCH(CurrentRange_t, to);
        QFETCH(double, factor);
        QFETCH(bool, emitted);
        RealTimePlotModel model(2, {});
        model.onCurrentRangeChanged(from);
        // 2001 samples fill all 2000 points plus the extra entry 2000, leaving the sweep ended;
        // the currents are i + 1 and the voltage is -i.
        feedEach(model, 2001, [](int i, int c) { return c < 0 ? -float(i) : float(i + 1); });
        model.setTriggerMode(RealTimePlotModel::RisingEdge); // nothing more is stored
        // The level can never be reached, so the batch after the change stores nothing and its 7
        // never lands.
        model.setTriggerValue(1e9);
        QSignalSpy ranges(&model, &RealTimePlotModel::rangeChanged);
        model.onCurrentRangeChanged(to);
        feedEach(model, 1, [](int, int) { return 7.0f; });
        QCOMPARE(ranges.count(), emitted ? 1 : 0);
        const CurrentRange_t applied = emitted ? to : from;
        if (emitted) {
            const auto r = ranges.at(0).at(0).value<CurrentRange_t>();
            QCOMPARE(r.max, to.max);
            QCOMPARE(r.unit, to.unit);
            QCOMPARE(r.index, to.index);
        }
        QCOMPARE(model.getRange().index, applied.index);
        QCOMPARE(model.getRange().unit, applied.unit);
        for (unsigned int c = 0; c < 2; ++c)
            for (unsigned int i = 0; i < 2000; ++i)
                QCOMPARE(model.getSample(c, i), double(float(i + 1)) * factor);
        // The extra entry keeps 2001 unconverted and the voltage stays -5, whatever the factor.
        QCOMPARE(model.getSample(0, 2000), 2001.0);
        QCOMPARE(model.getSample(2, 5), -5.0);
    }

    void timeoutBand_data()
    {
        QTest::addColumn<QVector<double>>("rates");
        QTest::addColumn<qint64>("timeout");
        // Rates adopted strictly between 640 and 2560 Hz give 25 ms, and both bounds give 100.
        // Adopting the unchanged 1000 Hz keeps 100 even though it lies inside that range, and
        // moving on to 5000 Hz restores 100.
        QTest::newRow("unchanged 1000 Hz") << QVector<double>{1000} << qint64(100);
        QTest::newRow("2000 Hz") << QVector<double>{2000} << qint64(25);
        QTest::newRow("2000 then 5000 Hz") << QVector<double>{2000, 5000} << qint64(100);
        QTest::newRow("640 Hz") << QVector<double>{640} << qint64(100);
        QTest::newRow("641 Hz") << QVector<double>{641} << qint64(25);
        QTest::newRow("2559 Hz") << QVector<double>{2559} << qint64(25);
        QTest::newRow("2560 Hz") << QVector<double>{2560} << qint64(100);
    }
    void timeoutBand()
    {
        QFETCH(QVector<double>, rates);
        RealTimePlotModel model(1, {});
        for (double rate : rates)
            adopt(model, rate);
        QTEST(model.getTimeout(), "timeout");
    }

    // Means go out at the first batch that stores a point after a sweep ended.
    void baselineMeans()
    {
        RealTimePlotModel model(2, {});
        model.selectTimeWindow(0.01); // 11 samples per sweep
        QSignalSpy plain(&model, QOverload<double>::of(&RealTimePlotModel::dataUpdated));
        QSignalSpy means(&model, QOverload<double, QVector<double>>::of(&RealTimePlotModel::dataUpdated));
        // Fills the whole sweep with 5 and 7 before tracking starts, so no means go out yet.
        feedEach(model, 11, [](int, int c) { return c == 0 ? 5.0f : 7.0f; });
        QCOMPARE(means.count(), 0);

        model.onTrackBaseline(true);
        model.setTriggerMode(RealTimePlotModel::RisingEdge);
        model.setTriggerValue(1e9);
        feedEach(model, 1, [](int, int) { return 1.0f; });
        // With the trigger unreachable the batch stores nothing, and no means go out.
        QCOMPARE(means.count(), 0);

        model.setTriggerMode(RealTimePlotModel::NoTrigger);
        feedEach(model, 3, [](int i, int c) { return float((i + 1) * (c == 0 ? 1 : 10)); });
        QCOMPARE(means.count(), 1);
        // The means are of the batch just stored, 1, 2, 3 and 10, 20, 30; neither the finished
        // sweep's 5 and 7 nor the unkept 1 enter them.
        QCOMPARE(means.at(0).at(1).value<QVector<double>>(), (QVector<double>{2, 20}));
        feedEach(model, 3, [](int, int) { return 1.0f; });
        QCOMPARE(means.count(), 1);
        // Four batches in all: three plain updates and one with means.
        QCOMPARE(plain.count(), 3);
    }

    // Packets with fewer currents than the display (a protocol switch): the
    // missing channels draw 0 and are never read.
    void narrowPacketsDrawZero()
    {
        RealTimePlotModel model(4, {});
        model.selectTimeWindow(0.3);
        // Ten packets of four currents, all 5.
        feedEach(model, 10, [](int, int) { return 5.0f; }, 4);
        feedEach(model, 100, [](int i, int c) { return c < 0 ? 1.0f : float(i + c + 1); }, 2);
        // A packet with no currents at all, stored as the 111th sample.
        feed(model, {DataPacket(0, 1)});
        for (unsigned int i = 0; i < 111; ++i) {
            QCOMPARE(model.getSample(2, i), i < 10 ? 5.0 : 0.0);
            QCOMPARE(model.getSample(3, i), i < 10 ? 5.0 : 0.0);
        }
        // Packet 99 of the second batch: 99 + 1 + 1 = 101 on channel 1.
        QCOMPARE(model.getSample(1, 109), 101.0);
        model.setTriggerMode(RealTimePlotModel::RisingEdge);
        model.setTriggerChannel(3); // reads 0 from these packets: never fires
        // The 111 samples already lie past the 100 points of 0.1 s, so the position returns to 0.
        model.selectTimeWindow(0.1); // back to the sweep start
        feedEach(model, 10, [](int, int) { return 9.0f; }, 2);
        // The 9s are never stored while channel 3 reads 0.
        QCOMPARE(model.getWritePosition(), 0u);
    }

    void curves()
    {
        RealTimePlotModel model(3, {});
        QCOMPARE(model.getCurrentChannelsCount(), 3u);
        // Titles number the channels from 1.
        QCOMPARE(model.getChannelCurve(0)->title().text(), QString("Ch 1"));
        QCOMPARE(model.getChannelCurve(2)->title().text(), QString("Ch 3"));
        QCOMPARE(model.getVcCurve()->title().text(), QString("Vc"));
        // Index 3 is past the three channels, giving a debug message and nullptr.
        QTest::ignoreMessage(QtDebugMsg, "Out of bound on RealTimePlotModel::getChannelCurve");
        QCOMPARE(model.getChannelCurve(3), nullptr);

        model.selectTimeWindow(0.005);
        feedEach(model, 5, [](int i, int c) { return c < 0 ? -float(i) : float(10 * i + c); }, 3);
        QwtPlotCurve *curve = model.getChannelCurve(1);
        QCOMPARE(curve->dataSize(), size_t(5));
        // Channel 1 holds 10i + 1, so the fifth point is (0.004, 41); the bounding box spans from
        // (0, 1) to that point.
        QCOMPARE(curve->sample(4), QPointF(0.004, 41));
        QCOMPARE(model.getVcCurve()->sample(3), QPointF(0.003, -3));
        QCOMPARE(curve->boundingRect(), QRectF(QPointF(0, 1), QPointF(0.004, 41)));

        // A plot that goes first deletes its curves; the model then deletes
        // only the others. A model that goes first takes its curves off the plot.
        QwtPlot plot;
        model.getChannelCurve(0)->attach(&plot);
        delete model.getChannelCurve(0);
        // The model notices that its curve is gone and hands out nullptr.
        QCOMPARE(model.getChannelCurve(0), nullptr);
        {
            RealTimePlotModel shortLived(2, {});
            shortLived.getVcCurve()->attach(&plot);
            QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotCurve).size(), 1);
        }
        QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotCurve).size(), 0);
    }

    void pens_data()
    {
        QTest::addColumn<bool>("blackWhite");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("gray");
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::addColumn<QColor>("voltage");
        // Dark mode inverts each colour component: blue becomes yellow, red becomes cyan, black
        // becomes white.
        QTest::newRow("colour") << false << false << false << QColor("#0000ff") << QColor("#ff0000")
                                << QColor(Qt::black);
        QTest::newRow("colour, dark") << false << true << false << QColor("#ffff00") << QColor("#00ffff")
                                      << QColor(Qt::white);
        // The gray flag wins over colour, dark mode and black-and-white alike.
        QTest::newRow("colour, first gray") << false << false << true << QColor(Qt::darkGray)
                                            << QColor("#ff0000") << QColor(Qt::black);
        QTest::newRow("black and white") << true << false << false << QColor(Qt::black) << QColor(Qt::black)
                                         << QColor(Qt::black);
        QTest::newRow("black and white, dark") << true << true << false << QColor(Qt::white)
                                               << QColor(Qt::white) << QColor(Qt::white);
        QTest::newRow("black and white, dark, first gray")
            << true << true << true << QColor(Qt::darkGray) << QColor(Qt::white) << QColor(Qt::white);
    }
    void pens()
    {
        QFETCH(bool, blackWhite);
        QFETCH(bool, dark);
        QFETCH(bool, gray);
        // Read at construction, so every pen, the voltage included, gets width 2.
        QSettings().setValue("plot/pensize", 2);
        RealTimePlotModel model(2, {});
        model.setDarkMode(dark);
        model.setBlackWhiteMode(blackWhite);
        model.setGrayMode(0, gray);
        // Neither channel 2, which does not exist with two currents, nor -1 changes any pen.
        model.setGrayMode(2, true); // no such channel: ignored
        model.setGrayMode(-1, true);
        const QwtPlotCurve *curves[] = {model.getChannelCurve(0), model.getChannelCurve(1), model.getVcCurve()};
        QTEST(curves[0]->pen().color(), "first");
        QTEST(curves[1]->pen().color(), "second");
        QTEST(curves[2]->pen().color(), "voltage");
        for (const QwtPlotCurve *c : curves) {
            QCOMPARE(c->pen().width(), 2);
            QCOMPARE(c->pen().style(), Qt::SolidLine);
        }
    }

    // Colours are read again on a dark-mode change and on setPenPrefs().
    void penPrefsReadAgain()
    {
        RealTimePlotModel model(1, {});
        // Written after construction, so the pen keeps its default blue until setPenPrefs().
        QSettings().setValue("plot/0", "#102030");
        QCOMPARE(model.getChannelCurve(0)->pen().color(), QColor("#0000ff"));
        model.setPenPrefs();
        QCOMPARE(model.getChannelCurve(0)->pen().color(), QColor("#102030"));
        model.setDarkMode(true);
        // Dark mode inverts each component: 0x10, 0x20 and 0x30 become 0xef, 0xdf and 0xcf.
        QCOMPARE(model.getChannelCurve(0)->pen().color(), QColor("#efdfcf"));
    }
};

// Provides main() with the application object that the QwtPlot widget in curves() needs.
QTEST_MAIN(TestRealTimePlotModel)
#include "tst_realtimeplotmodel.moc"
