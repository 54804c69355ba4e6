// The spectrum window: the bins offered for a range, the blocks read, the
// body against numpy/scipy's periodogram, and the shown values.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "analysis/files/tests/helper_fakereader.h"
#include "analysis/offline/FFTView.h"
#include "analysis/offline/SpectrumRange.h"
#include "common/testsupport/References.h"
#include "helper_Views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <qwt_plot.h>

#include <cmath>

using pnq::FFTView;

namespace {

// Returns the texts of the "binsList" combo box in list order, so a row can compare the whole
// offer at once.
QStringList entries(const FFTView &view)
{
    QStringList texts;
    const auto *bins = view.findChild<QComboBox *>("binsList");
    for (int i = 0; i < bins->count(); ++i)
        texts << bins->itemText(i);
    return texts;
}

} // namespace

class TestFFTView : public QObject
{
    Q_OBJECT

private slots:
    // At 1000 Hz each row's sample count is seconds × 1000. The expected lists hold an entry n
    // only where that count exceeds n, up to 32768. So 512 samples offer nothing, 1000 offer
    // "512", 5000 stop at "4096", and 32769 are the first to offer "32768". An hour offers no more
    // than that.
    void binsList_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QStringList>("bins");
        // At 1 kHz.
        QTest::newRow("512 samples") << 0.512 << QStringList{};
        QTest::newRow("1000 samples") << 1.0 << QStringList{"512"};
        QTest::newRow("5000 samples") << 5.0 << QStringList{"512", "1024", "2048", "4096"};
        QTest::newRow("32768 samples") << 32.768
                                       << QStringList{"512", "1024", "2048", "4096", "8192", "16384"};
        QTest::newRow("32769 samples") << 32.769
                                       << QStringList{"512", "1024", "2048", "4096", "8192", "16384", "32768"};
        QTest::newRow("an hour") << 3600.0
                                 << QStringList{"512", "1024", "2048", "4096", "8192", "16384", "32768"};
    }
    void binsList()
    {
        QFETCH(double, seconds);
        QFETCH(QStringList, bins);
        FakeReader reader(10, 1, 1000);
        FFTView view(&reader, 0, seconds);
        QCOMPARE(entries(view), bins);
        // No transform length, no calculation.
        QCOMPARE(view.findChild<QPushButton *>("calcButton")->isEnabled(), !bins.isEmpty());
    }

    // The blocks of long ranges stay exact past 2^31 samples.
    void blocks_data()
    {
        // Each row counts whole blocks. 10000 / 4096 gives 2, with 1808 samples left over, and
        // 1000 / 1024 gives 0. 2,160,000,000 / 65536 gives 32958, the remainder dropped. 21600 s
        // at 100 kHz from sample 360,000,000 make exactly 2,109,375 blocks of 1024. These sample
        // counts pass 2^31 − 1, hence the qint64 columns.
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<int>("length");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("samples");
        QTest::addColumn<qint64>("blocks");
        QTest::newRow("1 s at 10 kHz") << 10000.0 << 0.0 << 1.0 << 4096 << qint64(0) << qint64(10000) << qint64(2);
        QTest::newRow("shorter than a block") << 1000.0 << 0.0 << 1.0 << 1024 << qint64(0) << qint64(1000)
                                              << qint64(0);
        QTest::newRow("6 h at 100 kHz") << 100000.0 << 0.0 << 21600.0 << 65536 << qint64(0) << qint64(2160000000)
                                        << qint64(32958);
        QTest::newRow("from the 2nd hour") << 100000.0 << 3600.0 << 25200.0 << 1024 << qint64(360000000)
                                           << qint64(2160000000) << qint64(2109375);
    }
    void blocks()
    {
        QFETCH(double, rate);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(int, length);
        const pnq::spectrum::Blocks b = pnq::spectrum::blocksOf(rate, start, end, length);
        QTEST(b.first, "first");
        QTEST(b.samples, "samples");
        QTEST(b.blocks, "blocks");
        // The length is widened to qint64 before multiplying, because 65536 × 32958 =
        // 2,159,935,488 would not fit an int.
        QCOMPARE(b.end(), b.first + qint64(length) * b.blocks);
    }

    // 10 kHz over 1 s with "2048" (4096 points): two blocks read and no more,
    // 2049 values, 2048 shown (0 Hz left out).
    void oneSecondAt10kHz()
    {
        FakeReader reader(20000, 2, 10000);
        reader.header.rangeUnit = "pA";
        FFTView view(&reader, 0, 1);
        view.findChild<QComboBox *>("binsList")->setCurrentText("2048");
        QVERIFY(calculate(view));
        // The 10000 samples hold two whole 4096-point blocks, so exactly 2 × 4096 = 8192 values
        // are expected per channel. The 1808 samples after the second block must not be read.
        QCOMPARE(reader.reads.load(), 8192LL * reader.getChannelsCount());
        const std::vector<std::pair<double, double>> shown = view.getData();
        QCOMPARE(shown.size(), std::size_t(2048));
        // The step is rate / points = 10000 / 4096 = 2.44140625 Hz, and the last shown value sits
        // at half the rate, 5000 Hz.
        QCOMPARE(shown.front().first, 2.44140625);
        QCOMPARE(shown.back().first, 5000.0);
        const QStringList lines = bodyLines(view, ";");
        // Three header lines precede 2049 rows, one more than shown because the body keeps the 0
        // Hz row. Frequencies are printed to six significant digits, so 2.44140625 appears as
        // 2.44141.
        QCOMPARE(lines.size(), 3 + 2049);
        QCOMPARE(lines.mid(0, 3), (QStringList{"Channel;Bins;Frequency", "1;2048;10000", "Frequency;Module"}));
        QVERIFY(lines[3].startsWith("0;"));
        QVERIFY(lines[4].startsWith("2.44141;"));
        QVERIFY(lines.last().startsWith("5000;"));
        QVERIFY(view.findChild<QMenuBar *>()->isEnabled());
    }

    // Row k holds k x rate / N and the square root of the averaged one-sided
    // periodogram (doubled at both ends) that scipy computes from the same
    // float32 samples; the rest of the range after the last block is not read.
    void againstTheReference()
    {
        QFile table(REFERENCE_DIR "/offline_spectrum.txt");
        QVERIFY(table.open(QIODevice::ReadOnly | QIODevice::Text));
        // The table's first line is space-separated: field 0 is the rate, 1 the first sample, 2
        // the transform length and 4 the end sample. The lines after it hold one row per frequency
        // and are read in step with the body below.
        const QStringList head = QString(table.readLine()).split(' ');
        const double rate = head[0].toDouble();
        const qint64 first = head[1].toLongLong(), end = head[4].toLongLong();
        const int length = head[2].toInt();
        const std::vector<float> samples = readFloats(REFERENCE_DIR "/offline_spectrum_samples.f32");
        QVERIFY(!samples.empty());

        QTemporaryDir dir;
        fixture::Spec spec;
        spec.folder = dir.path() + "/";
        spec.channels = 2;
        spec.rateHz = rate;
        spec.samples = qint64(samples.size());
        // Channel 2 carries the signal; channel 1 would spoil every bin if it were read.
        spec.current = [&](qint64 i, int c) { return c == 1 ? samples[std::size_t(i)] : 1000.0f; };
        const fixture::Recording recording = fixture::write(spec);
        QVERIFY(recording.ok);
        MultiFileReader reader(recording.header);
        QCOMPARE(reader.getStatus(), 0);

        // The view takes its range in seconds, so the sample indices from the table are divided by
        // the rate.
        FFTView view(&reader, double(first) / rate, double(end) / rate);
        // Index 1 selects the second channel, the one carrying the reference samples. The bins
        // entry is half the transform length, as "2048" stood for 4096 points above.
        view.findChild<QComboBox *>("channelList")->setCurrentIndex(1);
        view.findChild<QComboBox *>("binsList")->setCurrentText(QString::number(length / 2));
        QVERIFY(calculate(view));
        const QStringList lines = bodyLines(view, ",");
        QCOMPARE(lines[1], QString("2,%1,%2").arg(length / 2).arg(rate));
        // There are length / 2 + 1 rows, from the 0 Hz row up to the one at half the rate.
        QCOMPARE(lines.size(), 3 + length / 2 + 1);
        for (int k = 0; k <= length / 2; ++k) {
            const QStringList expected = QString(table.readLine()).trimmed().split(' ');
            const QStringList row = lines[3 + k].split(',');
            QCOMPARE(row.size(), 2);
            // The frequency text must equal k × rate / length printed to six significant digits.
            // The value need only lie within a relative 5e-6 of the reference.
            QCOMPARE(row[0], QString::number(k * rate / length, 'g', 6));
            QVERIFY2(relative(row[1].toDouble(), expected[1].toDouble()) < 5e-6,
                     qPrintable(lines[3 + k] + " against " + expected[1]));
        }
        // The logarithmic y axis only changes the screenshot; the values were already checked.
        view.findChild<QCheckBox *>("logYBox")->click();
        QVERIFY(screenshot(view, "offline-fft-window"));
    }

    // Squared values and back: the values and the axis title come back.
    void squaredValues()
    {
        FakeReader reader(5000, 1, 1000);
        reader.header.rangeUnit = "pA";
        FFTView view(&reader, 0, 5);
        QVERIFY(calculate(view));
        const std::vector<std::pair<double, double>> amplitudes = view.getData();
        auto *box = view.findChild<QCheckBox *>("squaredBox");
        const QwtPlot *plot = view.getPlot().front();
        QCOMPARE(plot->axisTitle(QwtPlot::yLeft).text(), QString("[pA/√Hz]"));
        // Squaring must turn the axis title from pA/√Hz into pA²/Hz. Each value must become the
        // square of its amplitude, within a relative 1e-12.
        box->click();
        QCOMPARE(plot->axisTitle(QwtPlot::yLeft).text(), QString("[pA²/Hz]"));
        const std::vector<std::pair<double, double>> squared = view.getData();
        QCOMPARE(squared.size(), amplitudes.size());
        for (std::size_t i = 0; i < squared.size(); ++i)
            QVERIFY(relative(squared[i].second, amplitudes[i].second * amplitudes[i].second) < 1e-12);
        box->click();
        QCOMPARE(plot->axisTitle(QwtPlot::yLeft).text(), QString("[pA/√Hz]"));
        // Going back must restore the amplitudes exactly, since QCOMPARE on the vectors checks
        // equality, not closeness.
        QCOMPARE(view.getData(), amplitudes);
    }

    // The bins entry and step of the body are those of the shown spectrum,
    // whatever the list shows since.
    void bodyFollowsTheCalculation()
    {
        FakeReader reader(20000, 1, 10000);
        FFTView view(&reader, 0, 1);
        view.findChild<QComboBox *>("binsList")->setCurrentText("1024");
        QVERIFY(calculate(view));
        // Changing the list after the calculation must leave the body alone. It still reports 1024
        // bins, 1025 rows and a step of 10000 / 2048 = 4.88281 Hz.
        view.findChild<QComboBox *>("binsList")->setCurrentText("4096");
        const QStringList lines = bodyLines(view, ";");
        QCOMPARE(lines[1], QString("1;1024;10000"));
        QCOMPARE(lines.size(), 3 + 1025);
        QVERIFY(lines[4].startsWith("4.88281;"));
    }

    // A saved spectrum: shown at rate / bins, never calculated.
    void savedSpectrum()
    {
        // 1025 stored values of 4.0, one per bin from 0 Hz up to half the rate.
        auto *spectrum = new std::vector<double>(1025, 4.0);
        FFTView view(spectrum, 1, 2048, 10000);
        QVERIFY(view.findChild<QPushButton *>("calcButton")->isHidden());
        QVERIFY(view.findChild<QProgressBar *>()->isHidden());
        QVERIFY(!view.findChild<QPushButton *>("exportButton")->isEnabled());
        QVERIFY(view.findChild<QMenuBar *>()->isEnabled());
        auto *channels = view.findChild<QComboBox *>("channelList");
        // The channel argument 1 is shown as "2", since the list counts from 1, and the list is
        // locked.
        QCOMPARE(channels->currentText(), QString("2"));
        QVERIFY(!channels->isEnabled());
        const std::vector<std::pair<double, double>> shown = view.getData();
        QCOMPARE(shown.size(), std::size_t(1024));
        // Here frequencies step by rate / bins = 10000 / 2048, so the second shown value, bin 2,
        // sits at 9.765625 Hz. Its value 2.0 is the square root of the stored 4.0.
        QCOMPARE(shown[1], std::make_pair(2 * 10000.0 / 2048, 2.0));
        QCOMPARE(bodyLines(view, ",")[1], QString("2,2048,10000"));
    }
};

QTEST_MAIN(TestFFTView)
#include "tst_fftview.moc"
