// The compiled FIR table against its rule, the choice of a prepared filter,
// and the filtering core: step response, batch independence, pass-through.
#include "analysis/files/export/FirFilter.h"

#include "common/testsupport/References.h"
#include "common/testsupport/MessageLog.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>

namespace {

constexpr int Rates = 11;

QByteArray compiledTable()
{
    QFile f(":/firsCoefficients.dat");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rule, in plain double arithmetic: the table must agree to rounding.
std::array<double, FirFilter::Taps> ruleTaps(double cut, double rate)
{
    std::array<double, FirFilter::Taps> taps{};
    if (cut < 0 || cut >= rate / 2) {
        taps[0] = 1;
        return taps;
    }
    const double pi = std::acos(-1.0);
    double sum = 0;
    for (int n = 0; n < FirFilter::Taps; ++n) {
        const int m = n - 125;
        const double s = m == 0 ? 2 * cut / rate : std::sin(2 * pi * cut / rate * m) / (pi * m);
        const double w = 0.54 - 0.46 * std::cos(2 * pi * n / 250);
        taps[std::size_t(n)] = s * w;
        sum += s * w;
    }
    for (double &t : taps)
        t /= sum;
    return taps;
}

// Filters the inputs in batches of the given sizes (repeated), returning every output.
std::vector<float> filtered(const FirFilter &f, const std::vector<double> &in, const std::vector<int> &batches)
{
    FirChannels channels(1);
    std::vector<float> out(in.size());
    std::size_t done = 0;
    for (std::size_t b = 0; done < in.size(); ++b) {
        const int n = int(qMin<std::size_t>(std::size_t(batches[b % batches.size()]), in.size() - done));
        std::memcpy(channels.inputs(0, n), in.data() + done, std::size_t(n) * sizeof(double));
        channels.run(0, f, n, out.data() + done, 1);
        done += std::size_t(n);
    }
    return out;
}

} // namespace

class TestFirFilter : public QObject
{
    Q_OBJECT

    QByteArray table;
    FirTable filters;

private slots:
    void initTestCase() { table = compiledTable(); }

    void size() { QCOMPARE(table.size(), 132528); }

    // Every prepared filter is the rule's, sums to 1 and, when it filters, is
    // symmetric about tap 125.
    void tapsFollowTheRule_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("passThrough");
        // Cuts at or above half the prepared rate pass through: 1000 and 2000
        // at the lowest rate, 5000 at the three lowest, 10000 at the four lowest.
        const int passingRates[] = {Rates, 0, 1, 1, 3, 4};
        for (int c = 0; c < 6; ++c) {
            for (int r = 0; r < Rates; ++r) {
                const QByteArray name = QString("cut %1 at %2 Hz")
                                            .arg(FirTable::cutFrequencies()[c])
                                            .arg(FirTable::preparedRates()[r], 0, 'g', 10)
                                            .toLatin1();
                QTest::newRow(name) << c << r << (r < passingRates[c]);
            }
        }
    }
    void tapsFollowTheRule()
    {
        QFETCH(int, cut);
        QFETCH(int, rate);
        QFETCH(bool, passThrough);
        const double fs = FirTable::preparedRates()[rate];
        const FirFilter *f = filters.findClosest(cut, fs);
        QVERIFY(f);
        QCOMPARE(f->samplingRate, fs);
        QCOMPARE(f->cutFrequency, FirTable::cutFrequencies()[cut]);
        QCOMPARE(f->passesThrough(), passThrough);
        // What the cut-frequency question offers is what filters.
        QCOMPARE(FirTable::lowPasses(f->cutFrequency, fs), !passThrough);
        const auto rule = ruleTaps(f->cutFrequency, fs);
        double sum = 0;
        for (int n = 0; n < FirFilter::Taps; ++n) {
            const double tap = f->coefficients[std::size_t(n)];
            QVERIFY2(std::fabs(tap - rule[std::size_t(n)]) <= 1e-13, qPrintable(QString("tap %1").arg(n)));
            sum += tap;
            if (!passThrough)
                QCOMPARE(tap, f->coefficients[std::size_t(FirFilter::Taps - 1 - n)]);
        }
        QVERIFY(std::fabs(sum - 1) < 1e-13);
        // The record is where the layout puts it.
        double first;
        std::memcpy(&first, table.constData() + 8 * FirFilter::Taps * (Rates * cut + rate), sizeof first);
        QCOMPARE(first, f->coefficients[0]);
    }

    // The nearest prepared rate, the earlier one on a tie; no filter outside the cut list.
    void closestFilter_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("prepared"); // 0: none
        QTest::newRow("10 kHz") << 1 << 10000.0 << 9765.625;
        QTest::newRow("60 kHz") << 1 << 60000.0 << 50000.0;
        QTest::newRow("100 kHz") << 1 << 100000.0 << 100000.0;
        QTest::newRow("tie") << 1 << (1220.703125 + 4882.8125) / 2 << 1220.703125;
        QTest::newRow("cut -1") << -1 << 10000.0 << 0.0;
        QTest::newRow("cut 6") << 6 << 10000.0 << 0.0;
    }
    void closestFilter()
    {
        QFETCH(int, cut);
        QFETCH(double, rate);
        QFETCH(double, prepared);
        const FirFilter *f = filters.findClosest(cut, rate);
        if (prepared == 0) {
            QVERIFY(!f);
            return;
        }
        QVERIFY(f);
        QCOMPARE(f->samplingRate, prepared);
    }

    // At 4882.8125 Hz the cuts of 5000 and 10000 Hz pass through, 500 Hz filters.
    void passThroughAtLowRate()
    {
        QVERIFY(filters.findClosest(4, 4900)->passesThrough());
        QVERIFY(filters.findClosest(5, 4900)->passesThrough());
        QVERIFY(!filters.findClosest(1, 4900)->passesThrough());
    }

    // What the cut-frequency question offers is what filters, at any rate:
    // between prepared rates the nearest one's taps decide (25 kHz takes the
    // 19.53 kHz filters, whose 10 kHz cut passes everything).
    void offeredCutsFilterAtAnyRate()
    {
        for (double rate : {800.0, 3000.0, 7000.0, 15000.0, 25000.0, 45000.0, 60000.0, 90000.0, 300000.0}) {
            for (int c = 1; c < FirTable::cutFrequencies().size(); ++c) {
                const FirFilter *f = filters.findClosest(c, rate);
                QVERIFY(f);
                const double cut = FirTable::cutFrequencies()[c];
                QVERIFY2(FirTable::lowPasses(cut, rate) == (!f->passesThrough() && cut < rate / 2),
                         qPrintable(QString("cut %1 at %2 Hz").arg(cut).arg(rate)));
            }
        }
        QVERIFY(!FirTable::lowPasses(10000, 25000));
        QVERIFY(FirTable::lowPasses(5000, 25000));
    }

    // A constant 1 from zeros: the output rises, crosses 0.5 between instants
    // 124 and 125, and is 1 (the taps' sum) from instant 250 on.
    void stepResponse()
    {
        const FirFilter *f = filters.findClosest(1, 10000);
        const std::vector<float> y = filtered(*f, std::vector<double>(1000, 1.0), {1000});
        QVERIFY(std::fabs(y[0]) < 1e-3);
        QVERIFY(y[124] < 0.5f);
        QVERIFY(y[125] > 0.5f);
        for (std::size_t i = 250; i < y.size(); ++i)
            QVERIFY(std::fabs(y[i] - 1.0f) <= 1e-6f);
    }

    // The history carries over: any cut of the stream into batches gives the
    // same outputs, and pass-through returns the inputs bit for bit.
    void batchesMakeNoDifference_data()
    {
        QTest::addColumn<int>("cut");
        QTest::newRow("filtering") << 2;
        QTest::newRow("pass-through") << 0;
    }
    void batchesMakeNoDifference()
    {
        QFETCH(int, cut);
        const FirFilter *f = filters.findClosest(cut, 50000);
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0, 100);
        std::vector<double> in(5003);
        for (double &x : in)
            x = double(noise(random));
        const std::vector<float> whole = filtered(*f, in, {5003});
        QCOMPARE(filtered(*f, in, {1, 7, 250, 1000, 3}), whole);
        if (cut == 0) {
            for (std::size_t i = 0; i < in.size(); ++i)
                QCOMPARE(whole[i], float(in[i]));
        }
    }

    // The filtered output equals scipy's lfilter with the rule's taps, from
    // zero history, to float rounding; fed in uneven batches.
    void matchesScipy_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("cut");
        QTest::addColumn<double>("rate");
        QFile cases(REFERENCE_DIR "/fir_cases.txt");
        QVERIFY(cases.open(QIODevice::ReadOnly));
        for (int k = 0; !cases.atEnd(); ++k) {
            const QList<QByteArray> words = cases.readLine().trimmed().split(' ');
            QTest::newRow(qPrintable(QString("case %1").arg(k))) << k << words[0].toDouble() << words[1].toDouble();
        }
    }
    void matchesScipy()
    {
        QFETCH(int, index);
        QFETCH(double, cut);
        QFETCH(double, rate);
        const std::vector<float> x = readFloats(REFERENCE_DIR "/fir_input.f32");
        const std::vector<float> expected = readFloats(QString(REFERENCE_DIR "/fir_%1.f32").arg(index));
        QCOMPARE(expected.size(), x.size());
        const int cutIndex = FirTable::cutFrequencies().indexOf(cut);
        const FirFilter *f = filters.findClosest(cutIndex, rate);
        QVERIFY(f);
        QCOMPARE(f->samplingRate, rate);
        const std::vector<float> y = filtered(*f, std::vector<double>(x.begin(), x.end()), {1000, 33, 517});
        float largest = 0;
        for (float v : expected)
            largest = qMax(largest, std::fabs(v));
        for (std::size_t i = 0; i < y.size(); ++i)
            QVERIFY2(std::fabs(y[i] - expected[i]) <= 1e-6f * largest, qPrintable(QString("sample %1").arg(i)));
    }

    // Tap j weighs the input j instants before the output: an impulse comes
    // out as the taps in their order, however uneven they are, also when a
    // large batch of several channels is filtered on several threads (each
    // channel its own impulse, placed and scaled apart, in the second batch
    // so that the history carries it over the batches' edge).
    void impulseGivesTheTapsInOrder_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("batch");
        QTest::newRow("one channel") << 1 << 600;
        QTest::newRow("4 channels, threads") << 4 << 10000;
        QTest::newRow("7 channels, threads") << 7 << 10000;
    }
    void impulseGivesTheTapsInOrder()
    {
        QFETCH(int, channels);
        QFETCH(int, batch);
        FirFilter uneven(10000, 1000);
        for (int j = 0; j < FirFilter::Taps; ++j)
            uneven.coefficients[std::size_t(j)] = double(j + 1) + 1.0 / double(j + 3);
        if (channels > 1 && std::thread::hardware_concurrency() > 1)
            QVERIFY(FirChannels::threadsFor(uneven, channels, batch) > 1);
        FirChannels filters(channels);
        const int stride = channels + 1;
        std::vector<float> out(2 * std::size_t(batch) * std::size_t(stride), -1.0f);
        for (int half = 0; half < 2; ++half) {
            for (int c = 0; c < channels; ++c) {
                double *in = filters.inputs(c, batch);
                std::fill_n(in, batch, 0.0);
                // The impulse near the end of the first batch for channel 0.
                const int at = half == 1 ? 40 * c : batch - 100;
                if (half == 1 ? c > 0 : c == 0)
                    in[at] = double(c + 1);
            }
            filters.runAll(uneven, channels, batch, out.data() + std::size_t(half) * std::size_t(batch) * std::size_t(stride),
                           stride);
        }
        for (int c = 0; c < channels; ++c) {
            const long long at = c == 0 ? batch - 100 : batch + 40 * c;
            for (long long i = 0; i < 2LL * batch; ++i) {
                const long long j = i - at;
                const double expected = j >= 0 && j < FirFilter::Taps ? (c + 1) * uneven.coefficients[std::size_t(j)] : 0.0;
                if (out[std::size_t(i) * std::size_t(stride) + std::size_t(c)] != float(expected))
                    QFAIL(qPrintable(QString("channel %1, output %2").arg(c).arg(i)));
            }
        }
    }

    // clear() restarts from zeros: a second run equals the first.
    void clearRestartsFromZeros()
    {
        const FirFilter *f = filters.findClosest(3, 20000);
        FirChannels channels(2);
        std::vector<float> a(300), b(300);
        for (int pass = 0; pass < 2; ++pass) {
            std::fill_n(channels.inputs(1, 300), 300, 2.5);
            channels.run(1, *f, 300, pass == 0 ? a.data() : b.data(), 1);
            channels.clear();
        }
        QCOMPARE(a, b);
    }

    // A short table leaves taps at 0 and says so once per missing tap; a long
    // one says so once.
    void tableOfWrongSize_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("notEnough");
        QTest::addColumn<int>("tooMany");
        QTest::newRow("short by one tap") << 132528 - 8 << 1 << 0;
        QTest::newRow("long") << 132528 + 8 << 0 << 1;
        QTest::newRow("exact") << 132528 << 0 << 0;
    }
    void tableOfWrongSize()
    {
        QFETCH(int, bytes);
        QFETCH(int, notEnough);
        QFETCH(int, tooMany);
        QByteArray data = table.left(bytes);
        data.append(QByteArray(qMax(0, bytes - data.size()), '\0'));
        QBuffer source(&data);
        QVERIFY(source.open(QIODevice::ReadOnly));
        MessageLog log;
        const FirTable read(source);
        QCOMPARE(log.count("Not enough fir coefficients"), notEnough);
        QCOMPARE(log.count("Too many fir coefficients"), tooMany);
        QCOMPARE(read.findClosest(5, 800000)->coefficients[250], notEnough ? 0.0 : filters.findClosest(5, 800000)->coefficients[250]);
    }
};

QTEST_GUILESS_MAIN(TestFirFilter)
#include "tst_FirFilter.moc"
