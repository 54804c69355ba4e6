// The compiled FIR table against its rule, the filter a recording's rate
// gets (the table's at a prepared rate, else made by the same rule), and the
// filtering core: step response, batch independence, pass-through, threads.
#include "analysis/files/export/FirFilter.h"

#include "common/testsupport/References.h"
#include "common/testsupport/MessageLog.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

#include <cmath>
#include <atomic>
#include <cstring>
#include <random>
#include <system_error>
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

// One row per "<cut> <rate>" line of a reference file: the line's index, cut and rate.
void referenceCases(const QString &name)
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("cut");
    QTest::addColumn<double>("rate");
    QFile cases(QStringLiteral(REFERENCE_DIR "/") + name);
    QVERIFY(cases.open(QIODevice::ReadOnly));
    for (int k = 0; !cases.atEnd(); ++k) {
        const QList<QByteArray> words = cases.readLine().trimmed().split(' ');
        QTest::newRow(qPrintable(QString("cut %1 at %2 Hz").arg(QString(words[0]), QString(words[1]))))
            << k << words[0].toDouble() << words[1].toDouble();
    }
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
    // symmetric about tap 125; the design at its rate gives its taps.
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
        const FirFilter *f = filters.prepared(cut, fs);
        QVERIFY(f);
        QCOMPARE(f->samplingRate, fs);
        QCOMPARE(f->cutFrequency, FirTable::cutFrequencies()[cut]);
        QCOMPARE(f->passesThrough(), passThrough);
        // What the cut-frequency question offers is what filters.
        QCOMPARE(FirTable::lowPasses(f->cutFrequency, fs), !passThrough);
        const auto rule = ruleTaps(f->cutFrequency, fs);
        const FirFilter designed = FirFilter::design(fs, f->cutFrequency);
        QCOMPARE(designed.passesThrough(), passThrough);
        double sum = 0;
        for (int n = 0; n < FirFilter::Taps; ++n) {
            const double tap = f->coefficients[std::size_t(n)];
            QVERIFY2(std::fabs(tap - rule[std::size_t(n)]) <= 1e-13, qPrintable(QString("tap %1").arg(n)));
            QVERIFY2(std::fabs(tap - designed.coefficients[std::size_t(n)]) <= 1e-13,
                     qPrintable(QString("designed tap %1").arg(n)));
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

    // A prepared rate (to rounding) takes the table's filter as it is; any
    // other rate a filter made for it; no filter outside the cut list.
    void filterAtTheRecordingsRate_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("fromTable");
        QTest::newRow("10 kHz nominal") << 1 << 9765.625 << true;
        QTest::newRow("a hair off 9.77 kHz") << 1 << 9765.625 * (1 + 1e-13) << true;
        QTest::newRow("100 kHz") << 5 << 100000.0 << true;
        QTest::newRow("10 kHz") << 1 << 10000.0 << false;
        QTest::newRow("25 kHz") << 4 << 25000.0 << false;
        QTest::newRow("60 kHz") << 3 << 60000.0 << false;
        QTest::newRow("cut -1") << -1 << 10000.0 << false;
        QTest::newRow("cut 6") << 6 << 10000.0 << false;
    }
    void filterAtTheRecordingsRate()
    {
        QFETCH(int, cut);
        QFETCH(double, rate);
        QFETCH(bool, fromTable);
        const std::optional<FirFilter> f = filters.filterFor(cut, rate);
        if (cut < 0 || cut >= FirTable::cutFrequencies().size()) {
            QVERIFY(!f);
            QVERIFY(!filters.prepared(cut, rate));
            return;
        }
        QVERIFY(f);
        QCOMPARE(f->cutFrequency, FirTable::cutFrequencies()[cut]);
        const FirFilter *table = filters.prepared(cut, rate);
        QCOMPARE(table != nullptr, fromTable);
        if (fromTable) {
            QVERIFY(f->coefficients == table->coefficients);
            QCOMPARE(f->samplingRate, FirTable::preparedRate(rate));
        } else {
            QCOMPARE(f->samplingRate, rate);
            QVERIFY(f->coefficients == FirFilter::design(rate, f->cutFrequency).coefficients);
        }
    }

    // The design against scipy's firwin (Hamming, 251 taps) at rates between
    // and at the prepared ones.
    void designMatchesScipy_data() { referenceCases("fir_design_cases.txt"); }
    void designMatchesScipy()
    {
        QFETCH(int, index);
        QFETCH(double, cut);
        QFETCH(double, rate);
        const std::vector<double> all = referenceRaw<double>("fir_design_taps.f64");
        QVERIFY(all.size() >= std::size_t(index + 1) * FirFilter::Taps);
        const FirFilter f = FirFilter::design(rate, cut);
        QCOMPARE(f.samplingRate, rate);
        QCOMPARE(f.cutFrequency, cut);
        for (int n = 0; n < FirFilter::Taps; ++n) {
            const double expected = all[std::size_t(index) * FirFilter::Taps + std::size_t(n)];
            QVERIFY2(std::fabs(f.coefficients[std::size_t(n)] - expected) <= 4e-15,
                     qPrintable(QString("tap %1: %2, scipy %3").arg(n).arg(f.coefficients[std::size_t(n)], 0, 'g', 17)
                                    .arg(expected, 0, 'g', 17)));
        }
    }

    // At 4.9 kHz the cuts of 5000 and 10000 Hz pass through, 500 Hz filters.
    void passThroughAtLowRate()
    {
        QVERIFY(filters.filterFor(4, 4900)->passesThrough());
        QVERIFY(filters.filterFor(5, 4900)->passesThrough());
        QVERIFY(!filters.filterFor(1, 4900)->passesThrough());
    }

    // The band a filter passes is where its gain is down 3 dB, as scipy's
    // freqz finds it for firwin's taps (to 0.01 Hz), not at its cut; a
    // pass-through passes everything to half the rate.
    void halfPowerFrequency_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("cut");
        QTest::addColumn<double>("band");
        QTest::newRow("500 Hz at 9.77 kHz") << 9765.625 << 500.0 << 484.3392;
        QTest::newRow("500 Hz at 25 kHz") << 25000.0 << 500.0 << 459.5955;
        QTest::newRow("1 kHz at 200 kHz") << 200000.0 << 1000.0 << 759.0720;
        QTest::newRow("500 Hz at 400 kHz") << 400000.0 << 500.0 << 1062.7691;
        QTest::newRow("10 kHz at 50 kHz") << 50000.0 << 10000.0 << 9920.0963;
        QTest::newRow("500 Hz at 1.22 kHz") << 1220.703125 << 500.0 << 498.0485;
        QTest::newRow("pass-through") << 4882.8125 << 5000.0 << 2441.40625;
    }
    void halfPowerFrequency()
    {
        QFETCH(double, rate);
        QFETCH(double, cut);
        QFETCH(double, band);
        const double found = FirFilter::design(rate, cut).halfPowerFrequency();
        QVERIFY2(std::fabs(found - band) < 0.01, qPrintable(QString::number(found, 'f', 4)));
    }

    // Three significant digits, in the unit asked for or in Hz or kHz.
    void frequencyText_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("Hz") << 484.3392 << "" << "484 Hz";
        QTest::newRow("kHz") << 1062.7691 << "" << "1.06 kHz";
        QTest::newRow("rounds up to kHz") << 999.7 << "" << "1.00 kHz";
        QTest::newRow("in kHz") << 484.3392 << "kHz" << "0.484 kHz";
        QTest::newRow("in Hz, four digits") << 9771.0 << "Hz" << "9770 Hz";
        QTest::newRow("in Hz, rounds up a digit") << 99.96 << "Hz" << "100 Hz";
        QTest::newRow("in MHz") << 1500000.0 << "MHz" << "1.50 MHz";
    }
    void frequencyText()
    {
        QFETCH(double, hz);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        QCOMPARE(FirTable::frequencyText(hz, unit), text);
    }

    // What the cut-frequency question offers is what filters, at any rate:
    // every cut below half the rate.
    void offeredCutsFilterAtAnyRate()
    {
        for (double rate : {800.0, 3000.0, 7000.0, 15000.0, 25000.0, 45000.0, 60000.0, 90000.0, 300000.0}) {
            for (int c = 1; c < FirTable::cutFrequencies().size(); ++c) {
                const std::optional<FirFilter> f = filters.filterFor(c, rate);
                QVERIFY(f);
                const double cut = FirTable::cutFrequencies()[c];
                QVERIFY2(FirTable::lowPasses(cut, rate) == !f->passesThrough(),
                         qPrintable(QString("cut %1 at %2 Hz").arg(cut).arg(rate)));
                QCOMPARE(FirTable::lowPasses(cut, rate), cut < rate / 2);
            }
        }
        QVERIFY(FirTable::lowPasses(10000, 25000));
        QVERIFY(!FirTable::lowPasses(10000, 20000));
    }

    // A constant 1 from zeros: the output rises, crosses 0.5 between instants
    // 124 and 125, and is 1 (the taps' sum) from instant 250 on.
    void stepResponse()
    {
        const std::optional<FirFilter> f = filters.filterFor(1, 9765.625);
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
        const std::optional<FirFilter> f = filters.filterFor(cut, 50000);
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
    void matchesScipy_data() { referenceCases("fir_cases.txt"); }
    void matchesScipy()
    {
        QFETCH(int, index);
        QFETCH(double, cut);
        QFETCH(double, rate);
        const std::vector<float> x = readFloats(REFERENCE_DIR "/fir_input.f32");
        const std::vector<float> expected = readFloats(QString(REFERENCE_DIR "/fir_%1.f32").arg(index));
        QCOMPARE(expected.size(), x.size());
        const int cutIndex = FirTable::cutFrequencies().indexOf(cut);
        const FirFilter *f = filters.prepared(cutIndex, rate);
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

    // A helper thread that cannot be started fails the batch (as the system
    // does without a thread to give), once every started one has ended; the
    // program goes on, and runs again once threads can be had.
    void threadThatCannotStart_data()
    {
        QTest::addColumn<int>("failAt"); // the first start that fails, from 1
        QTest::newRow("first helper") << 1;
        QTest::newRow("second helper") << 2;
    }
    void threadThatCannotStart()
    {
        QFETCH(int, failAt);
        if (std::thread::hardware_concurrency() < 3)
            QSKIP("one helper thread at most");
        static std::atomic<int> starts;
        static std::atomic<int> failFrom;
        starts = 0;
        failFrom = failAt;
        const FirChannels::ThreadStart before = FirChannels::setThreadStart([](std::function<void()> work) {
            if (++starts >= failFrom)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(work));
        });
        const std::optional<FirFilter> f = filters.filterFor(3, 50000);
        const int channels = 4, n = 20000;
        QVERIFY(FirChannels::threadsFor(*f, channels, n) > failAt);
        FirChannels work(channels);
        std::vector<float> out(std::size_t(channels * n));
        for (int c = 0; c < channels; ++c)
            std::fill_n(work.inputs(c, n), n, 1.0);
        MessageLog log;
        QVERIFY(!work.runAll(*f, channels, n, out.data(), channels));
        const QStringList said = log.texts(QtCriticalMsg);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith("FIR: a filter thread could not be started: "), qPrintable(said.first()));
        FirChannels::setThreadStart(before);
        for (int c = 0; c < channels; ++c)
            std::fill_n(work.inputs(c, n), n, 1.0);
        QVERIFY(work.runAll(*f, channels, n, out.data(), channels));
    }

    // clear() restarts from zeros: a second run equals the first.
    void clearRestartsFromZeros()
    {
        const std::optional<FirFilter> f = filters.filterFor(3, 20000);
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
        QCOMPARE(read.prepared(5, 800000)->coefficients[250], notEnough ? 0.0 : filters.prepared(5, 800000)->coefficients[250]);
    }
};

QTEST_GUILESS_MAIN(TestFirFilter)
#include "tst_FirFilter.moc"
