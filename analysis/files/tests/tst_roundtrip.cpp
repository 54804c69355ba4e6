// Recordings the common writers made from known packets open with every value
// as written: raw floats exactly, CSV to its 6 digits, ABF within one step of
// its 16 bits; across data files, with channels switched off.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/tests/RecordingFixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// Writes a recording with the fixture, opens it with MultiFileReader and compares every sample of
// every channel with the value that was written, in blocks of 4096 rows.
class TestRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void values_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QVector<bool>>("off");
        QTest::addColumn<qint64>("perFile");
        // A perFile of 0 is the one-file case, as the row names show.
        QTest::newRow("dat, one file") << int(fixture::Format::Dat) << QVector<bool>{} << qint64(0);
        // 70001 samples at 30000 per file give three files of 30000, 30000 and 10001 samples.
        QTest::newRow("dat, channels 2 and 4 off, 3 files")
            << int(fixture::Format::Dat) << QVector<bool>{false, true, false, true} << qint64(30000);
        QTest::newRow("csv, 3 files") << int(fixture::Format::Csv) << QVector<bool>{false, false, true, false}
                                      << qint64(30000);
        // With every current off, only the voltage column is left, so channels is 1.
        QTest::newRow("csv, every current off") << int(fixture::Format::Csv) << QVector<bool>(4, true) << qint64(0);
        QTest::newRow("abf, 3 segments") << int(fixture::Format::Abf) << QVector<bool>{true, false, false, false}
                                         << qint64(30000);
    }
    void values()
    {
        QFETCH(int, format);
        QFETCH(QVector<bool>, off);
        QFETCH(qint64, perFile);
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format(format));
        spec.switchedOff = off;
        // 70001 is a multiple of neither 30000 nor 4096, so both the last file and the last block
        // are short. The loop makes 18 blocks, the last holding 70001 - 17 x 4096 = 369 rows.
        spec.samples = 70001;
        spec.samplesPerFile = perFile;
        spec.rateHz = 50000;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        MultiFileReader reader(r.header);
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.getSize(), spec.samples);
        // There is one column per active current, with the voltage added as the last column.
        QCOMPARE(reader.getChannelsCount(), r.active.size() + 1);
        QCOMPARE(reader.getHeader().activeChannels, r.active);
        QCOMPARE(reader.getHeader().samplingRateHz, 50000.0);

        const int channels = reader.getChannelsCount();
        const int block = 4096;
        std::vector<float> values(std::size_t(block) * std::size_t(channels));
        // One 16-bit step is 200 / 32768 ≈ 0.0061 for currents and 8191.875 / 32768 ≈ 0.25 for
        // voltage.
        const float currentStep = 200.0f / 32768;
        const float voltageStep = 8191.875f / 32768;
        for (qint64 first = 0; first < spec.samples; first += block) {
            const int n = int(qMin<qint64>(block, spec.samples - first));
            reader.getSamples(first, n, values.data());
            for (int k = 0; k < n; ++k) {
                const qint64 i = first + k;
                for (int c = 0; c < channels; ++c) {
                    const bool voltage = c == channels - 1;
                    const float written = voltage ? spec.voltage(i) : spec.current(i, r.active.at(c));
                    // Values are row-major: the channels of sample k lie next to each other.
                    const float read = values[std::size_t(k) * std::size_t(channels) + std::size_t(c)];
                    bool same = false;
                    switch (spec.format) {
                    case fixture::Format::Dat:
                        same = read == written;
                        break;
                    case fixture::Format::Csv:
                        // The value read must equal the written value passed through the fixture's
                        // CSV rendering.
                        same = read == fixture::asCsv(written);
                        break;
                    case fixture::Format::Abf:
                        same = std::fabs(read - written) <= (voltage ? voltageStep : currentStep);
                        break;
                    }
                    if (!same)
                        QFAIL(qPrintable(QString("sample %1 channel %2: %3, written %4").arg(i).arg(c).arg(read).arg(written)));
                }
            }
        }
        // Asking for the sample one past the end gives 0.
        QCOMPARE(reader.getSampleAt(spec.samples, 0), 0.0f);
    }
};

QTEST_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
