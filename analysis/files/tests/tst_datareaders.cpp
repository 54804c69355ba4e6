// The data files behind a header: raw floats, CSV text and ABF files, found by
// their names and read by sample and channel, one sample or a block at a time.
#include "analysis/files/BufferedCsvReader.h"
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "helper_files.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

namespace {

QByteArray floatBytes(const std::vector<float> &values)
{
    return QByteArray(reinterpret_cast<const char *>(values.data()), int(values.size() * sizeof(float)));
}

// Resident memory of this process, in bytes.
qint64 residentBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

// Every getSamples block equals getSampleAt sample by sample.
bool blocksMatchSamples(MultiFileReader &reader, long long first, int count)
{
    const int channels = reader.getChannelsCount();
    std::vector<float> block(std::size_t(count) * std::size_t(channels), -1.0f);
    reader.getSamples(first, count, block.data());
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < channels; ++c) {
            const float one = reader.getSampleAt(first + k, c);
            if (std::memcmp(&one, &block[std::size_t(k) * std::size_t(channels) + std::size_t(c)], sizeof one) != 0) {
                qWarning() << "sample" << first + k << "channel" << c << one;
                return false;
            }
        }
    return true;
}

// Where a data file is cut inside or just before its row (from 0, title
// lines not counted): at its start, after its first value, inside its last
// value, or all of it but its last byte (a CSV line's end).
qint64 cutPoint(const QByteArray &bytes, bool csv, int row, const QString &where)
{
    qint64 start = 0;
    qint64 end = 0;
    if (csv) {
        for (int r = -1; r < row;) {
            start = end;
            end = bytes.indexOf('\n', int(start)) + 1;
            if (bytes.at(int(start)) != 'c')
                ++r;
        }
    } else {
        start = qint64(row) * 5 * 4;
        end = start + 5 * 4;
    }
    if (where == "row start")
        return start;
    if (where == "after a value")
        return csv ? bytes.indexOf(',', int(start)) + 1 : start + 4;
    if (where == "inside a value")
        return csv ? (bytes.lastIndexOf(',', int(end)) + end) / 2 : end - 2;
    return end - 1;
}

} // namespace

class TestDataReaders : public QObject
{
    Q_OBJECT

private slots:
    // 1,000 bytes of 3 columns: 83 rows, the last 4 bytes ignored.
    void rawRows()
    {
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.path() + "/r.glv", header20("10 kHz", 2, "1 2")));
        std::vector<float> values(250);
        for (int i = 0; i < 250; ++i)
            values[std::size_t(i)] = float(i) + 0.5f;
        QVERIFY(writeBytes(dir.path() + "/r_000.dat", floatBytes(values)));
        MultiFileReader reader(dir.path() + "/r.glv");
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.getChannelsCount(), 3);
        QCOMPARE(reader.getSize(), 83LL);
        QCOMPARE(reader.getSampleAt(0, 0), 0.5f);
        QCOMPARE(reader.getSampleAt(82, 2), 248.5f);
        QCOMPARE(reader.getSampleAt(83, 0), 0.0f); // beyond the end
        QCOMPARE(reader.getSampleAt(-1, 0), 0.0f);
        QCOMPARE(reader.getSampleAt(5, 3), 0.0f); // beyond the channels
        QCOMPARE(reader.getSampleAt(5, -1), 0.0f);
        QVERIFY(blocksMatchSamples(reader, -5, 100));
    }

    // Files numbered 000, 001 and 003: the missing 002 ends the recording.
    void numberedFiles_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("dat") << int(fixture::Format::Dat);
        QTest::newRow("csv") << int(fixture::Format::Csv);
    }
    void numberedFiles()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format(format));
        spec.samples = 36000;
        spec.samplesPerFile = 12000;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        const QString ext = spec.format == fixture::Format::Dat ? ".dat" : ".csv";
        QVERIFY(QFile::rename(r.base + "_002" + ext, r.base + "_003" + ext));
        MultiFileReader reader(r.header);
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.getSegments().size(), 2);
        QCOMPARE(reader.getSize(), 24000LL);
        QCOMPARE(reader.getSegments().at(1).first, 12000LL);
        QCOMPARE(reader.getSegments().at(1).end, 24000LL);
        for (long long i : {0LL, 11999LL, 12000LL, 23999LL})
            QCOMPARE(reader.getSampleAt(i, 2), fixture::asCsv(spec.current(i, 2)));
        QCOMPARE(reader.getSampleAt(24000, 2), 0.0f);
        QVERIFY(blocksMatchSamples(reader, 11000, 14000));
    }

    // Reads beyond 2 GiB go to their true offsets; the reader does not grow with the file.
    void rawBeyondTwoGiB()
    {
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.path() + "/big.glv", "GLV Version: 2.0\n\nSampling frequency (SR): 50 kHz\nActive "
                                                    "channels: 1\n"));
        const qint64 bytes = 3LL << 30;
        const QString data = dir.path() + "/big_000.dat";
        {
            QFile file(data);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(bytes)); // sparse: no disk space taken
            const long long rows[] = {0, 268435455, 268435456, 300000001, 402653183};
            for (long long row : rows) {
                const float pair[2] = {float(row), -float(row)};
                QVERIFY(file.seek(row * 8));
                QCOMPARE(file.write(reinterpret_cast<const char *>(pair), 8), 8LL);
            }
        }
        const qint64 before = residentBytes();
        MultiFileReader reader(dir.path() + "/big.glv");
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.getSize(), 402653184LL);
        for (long long row : {268435456LL, 300000001LL, 402653183LL, 268435455LL, 0LL}) {
            QCOMPARE(reader.getSampleAt(row, 0), float(row));
            QCOMPARE(reader.getSampleAt(row, 1), -float(row));
        }
        QCOMPARE(reader.getSampleAt(300000002, 0), 0.0f);
        QVERIFY(residentBytes() - before < 64LL << 20);
    }

    // A window begins at a multiple of 32,768 rows: row 32,768 is the 32,769th data line.
    void csvWindows()
    {
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.path() + "/c.glv", "GLV Version: 2.0\n\nSampling frequency (SR): 1 kHz\nActive channels:\n"));
        QByteArray text = "current channel 1,voltage channel [mV]\n";
        for (int i = 1; i <= 40000; ++i)
            text += QByteArray::number(i) + "\n";
        QVERIFY(writeBytes(dir.path() + "/c_000.csv", text));
        MultiFileReader reader(dir.path() + "/c.glv");
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.getChannelsCount(), 1);
        QCOMPARE(reader.getSize(), 40000LL);
        QCOMPARE(reader.getSampleAt(32767, 0), 32768.0f);
        QCOMPARE(reader.getSampleAt(32768, 0), 32769.0f);
        QCOMPARE(reader.getSampleAt(0, 0), 1.0f); // back to the first window
        QCOMPARE(reader.getSampleAt(39999, 0), 40000.0f);
        QCOMPARE(reader.getSampleAt(40000, 0), 0.0f);
    }

    void csvLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVector<float>>("values"); // 3 columns per row
        QTest::newRow("title rows anywhere") << QByteArray("current channel 1,current channel 2,x\n1,2,3\nc\n4,5,6\n")
                                             << QVector<float>{1, 2, 3, 4, 5, 6};
        // Every current channel off: the title names only the voltage.
        QTest::newRow("voltage title") << QByteArray("voltage channel [mV]\n1,2,3\n") << QVector<float>{1, 2, 3};
        QTest::newRow("a voltage value is no title") << QByteArray("-7,2,3\n") << QVector<float>{-7, 2, 3};
        QTest::newRow("missing fields read 0") << QByteArray("1\n1,2\n") << QVector<float>{1, 0, 0, 1, 2, 0};
        QTest::newRow("an empty line is a row") << QByteArray("1,2,3\n\n4,5,6\n") << QVector<float>{1, 2, 3, 0, 0, 0, 4, 5, 6};
        QTest::newRow("unreadable fields read 0") << QByteArray("x,1.5.2,12abc\n") << QVector<float>{0, 0, 0};
        QTest::newRow("numbers as written") << QByteArray("1.23457e+06,-0.000123,1e-05\r\n") << QVector<float>{1.23457e+06f, -0.000123f, 1e-05f};
        QTest::newRow("blanks and signs") << QByteArray(" +2 , -3 ,\t4\n") << QVector<float>{2, -3, 4};
        QTest::newRow("more fields than columns") << QByteArray("1,2,3,4,5\n") << QVector<float>{1, 2, 3};
        QTest::newRow("decimal comma is no number") << QByteArray("1,5;2,3\n") << QVector<float>{1, 0, 3};
    }
    void csvLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QVector<float>, values);
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.path() + "/c.glv", header20("1 kHz", 2, "1 2")));
        QVERIFY(writeBytes(dir.path() + "/c_000.csv", text));
        MultiFileReader reader(dir.path() + "/c.glv");
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.getSize(), (long long)values.size() / 3);
        QVector<float> read;
        for (long long i = 0; i < reader.getSize(); ++i)
            for (int c = 0; c < 3; ++c)
                read << reader.getSampleAt(i, c);
        QCOMPARE(read, values);
    }

    // A file cut inside a row (a killed export, a full disk) holds its whole
    // rows only: the size and every read stop before the part row, and the
    // next file follows at once. The cut file keeps 500 of its 1,000 rows.
    void cutRow_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("cutFile");    // of three files; -1: the only file
        QTest::addColumn<QString>("where"); // in row 500 of that file
        const int csv = int(fixture::Format::Csv);
        const int dat = int(fixture::Format::Dat);
        for (const QString where : {"after a value", "inside a value", "all but its last byte", "row start"}) {
            QTest::newRow(qPrintable("csv, " + where)) << csv << -1 << where;
            QTest::newRow(qPrintable("dat, " + where)) << dat << -1 << where;
        }
        QTest::newRow("csv, middle file") << csv << 1 << "inside a value";
        QTest::newRow("csv, last file") << csv << 2 << "after a value";
        QTest::newRow("csv, first file, its title before") << csv << 0 << "all but its last byte";
        QTest::newRow("dat, middle file") << dat << 1 << "inside a value";
    }
    void cutRow()
    {
        QFETCH(int, format);
        QFETCH(int, cutFile);
        QFETCH(QString, where);
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format(format));
        spec.samples = cutFile < 0 ? 1000 : 3000;
        spec.samplesPerFile = 1000;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        const bool csv = spec.format == fixture::Format::Csv;
        const QString file = r.base + QString::asprintf("_%03d", qMax(cutFile, 0)) + (csv ? ".csv" : ".dat");
        const QByteArray bytes = readBytes(file);
        const qint64 at = cutPoint(bytes, csv, 500, where);
        QVERIFY(at > 0 && at < bytes.size());
        QVERIFY(truncateFile(file, at));

        MultiFileReader reader(r.header);
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.getChannelsCount(), 5);
        const long long cutFrom = qMax(cutFile, 0) * 1000LL + 500; // the first sample lost
        QCOMPARE(reader.getSize(), spec.samples - 500);
        const int count = int(reader.getSize()) + 2;
        std::vector<float> read(std::size_t(count) * 5, -1.0f);
        reader.getSamples(0, count, read.data());
        for (long long i = 0; i < count; ++i) {
            const qint64 source = i < cutFrom ? i : i + 500;
            for (int c = 0; c < 5; ++c) {
                float expected = 0; // past the end
                if (i < reader.getSize()) {
                    expected = c < 4 ? spec.current(source, c) : spec.voltage(source);
                    if (csv)
                        expected = fixture::asCsv(expected);
                }
                const float got = read[std::size_t(i) * 5 + std::size_t(c)];
                if (got != expected || reader.getSampleAt(i, c) != expected)
                    QFAIL(qPrintable(QString("sample %1 channel %2: %3, expected %4").arg(i).arg(c).arg(got).arg(expected)));
            }
        }
    }

    // Channel 2 of 4 off: the files of channels 1, 3 and 4 are the recorded channels 0, 1 and 2.
    void abfChannels()
    {
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format::Abf);
        spec.switchedOff = {false, true, false, false};
        spec.samples = 10000;
        spec.samplesPerFile = 6000;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        // Channel 3's file gets its own voltage: the voltage must still come from channel 1's files.
        QVERIFY(patchFile<qint16>(r.base + "_CH003_000.abf", 3072 + 2, qint16(12345)));
        MultiFileReader reader(r.header);
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.getSize(), 10000LL);
        QVector<int> channels;
        QVector<long long> firsts;
        for (const MfrSegment_t &s : reader.getSegments()) {
            channels << s.channel;
            firsts << s.first;
        }
        QCOMPARE(channels, (QVector<int>{0, 0, 1, 1, 2, 2}));
        QCOMPARE(firsts, (QVector<long long>{0, 6000, 0, 6000, 0, 6000}));
        const float count = 200.0f / 32768; // one step of the current
        const int device[] = {0, 2, 3};
        for (long long i : {0LL, 5999LL, 6000LL, 9999LL}) {
            for (int c = 0; c < 3; ++c)
                QVERIFY(qAbs(reader.getSampleAt(i, c) - spec.current(i, device[c])) <= count);
            QVERIFY(qAbs(reader.getSampleAt(i, 3) - spec.voltage(i)) <= 8191.875f / 32768);
        }
        QVERIFY(blocksMatchSamples(reader, 5000, 5100));
        QCOMPARE(reader.getSampleAt(10000, 0), 0.0f);
    }

    // An instrument offset is added to the scaled value, not taken from it before the gain.
    void abfOffset()
    {
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format::Abf);
        spec.channels = 1;
        spec.samples = 100;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        const QString file = r.base + "_CH001_000.abf";
        MultiFileReader plain(r.header);
        const float voltage = plain.getSampleAt(7, 1);
        QVERIFY(patchFile<float>(file, 1024 + 128 + 44, 10.0f)); // ADC record 1: the voltage
        MultiFileReader shifted(r.header);
        QCOMPARE(shifted.getSampleAt(7, 1), voltage + 10.0f);
        QCOMPARE(shifted.getSampleAt(7, 0), plain.getSampleAt(7, 0));
    }

    // Version 1.0 recordings name one ABF file per channel, numbered from 0 or from 1.
    void abfVersion10_data()
    {
        QTest::addColumn<int>("from");
        QTest::newRow("from 0") << 0;
        QTest::newRow("from 1") << 1;
    }
    void abfVersion10()
    {
        QFETCH(int, from);
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format::Abf);
        spec.channels = 2;
        spec.samples = 3000;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        const QString old = dir.path() + "/old";
        QVERIFY(QFile::rename(r.base + "_CH001_000.abf", old + QString(".CH%1.abf").arg(from)));
        QVERIFY(QFile::rename(r.base + "_CH002_000.abf", old + QString(".CH%1.abf").arg(from + 1)));
        QVERIFY(writeBytes(old + ".glv", "Corvida Quil Channels: 2 Sampling frequency (SR): 10 kHz)"));
        MultiFileReader reader(old + ".glv");
        QCOMPARE(reader.getStatus(), 0);
        QCOMPARE(reader.getHeader().version, 0);
        QCOMPARE(reader.getChannelsCount(), 3);
        QCOMPARE(reader.getSize(), 3000LL);
        for (long long i : {0LL, 2999LL}) {
            QVERIFY(qAbs(reader.getSampleAt(i, 0) - spec.current(i, 0)) <= 200.0f / 32768);
            QVERIFY(qAbs(reader.getSampleAt(i, 1) - spec.current(i, 1)) <= 200.0f / 32768);
            QVERIFY(qAbs(reader.getSampleAt(i, 2) - spec.voltage(i)) <= 8191.875f / 32768);
        }
        QVERIFY(blocksMatchSamples(reader, 2990, 20));
        // An unreadable file is not reported with a version 1.0 header: its reads give 0.
        QVERIFY(writeBytes(old + QString(".CH%1.abf").arg(from + 1), QByteArray(3000, 'x')));
        MultiFileReader broken(old + ".glv");
        QCOMPARE(broken.getStatus(), 0);
        QCOMPARE(broken.getSampleAt(7, 1), 0.0f);
        QVERIFY(broken.getSampleAt(7, 0) != 0.0f);
    }

    // A read that comes up short (the file shrank) gives zeros, not the last window's values.
    void shortRead()
    {
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.path() + "/r.glv", header20("10 kHz", 1, "1")));
        std::vector<float> values(2 * 20000);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = float(i + 1);
        QVERIFY(writeBytes(dir.path() + "/r_000.dat", floatBytes(values)));
        MultiFileReader reader(dir.path() + "/r.glv");
        QCOMPARE(reader.getSize(), 20000LL);
        QCOMPARE(reader.getSampleAt(0, 0), 1.0f); // the first window is loaded
        QVERIFY(truncateFile(dir.path() + "/r_000.dat", 8 * 10000));
        QCOMPARE(reader.getSampleAt(9999, 1), 20000.0f);
        QCOMPARE(reader.getSampleAt(10000, 0), 0.0f);
        QCOMPARE(reader.getSampleAt(19999, 1), 0.0f);
        QCOMPARE(reader.getSampleAt(1, 0), 3.0f);
    }

    // The same for an ABF file cut after it was opened.
    void abfShortRead()
    {
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format::Abf);
        spec.channels = 1;
        spec.samples = 20000;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        MultiFileReader reader(r.header);
        QCOMPARE(reader.getSize(), 20000LL);
        const float early = reader.getSampleAt(100, 0); // the window of rows 0 to 8,191
        const float kept = MultiFileReader(r.header).getSampleAt(9999, 0);
        QVERIFY(truncateFile(r.base + "_CH001_000.abf", 3072 + 4 * 10000)); // 10,000 samples left
        QCOMPARE(reader.getSampleAt(9999, 0), kept); // rows 8,192 on: cut at 10,000
        for (long long i : {10000LL, 16000LL, 19999LL}) {
            QCOMPARE(reader.getSampleAt(i, 0), 0.0f);
            QCOMPARE(reader.getSampleAt(i, 1), 0.0f);
        }
        QCOMPARE(reader.getSampleAt(100, 0), early);
    }

    void csvTitleHelpers()
    {
        QVERIFY(BufferedCsvReader::isTitle("current channel 1", 17));
        QVERIFY(BufferedCsvReader::isTitle("c", 1));
        QVERIFY(BufferedCsvReader::isTitle("voltage channel [mV]", 20));
        QVERIFY(!BufferedCsvReader::isTitle("voltage", 7));
        QVERIFY(!BufferedCsvReader::isTitle("", 0));
        QVERIFY(!BufferedCsvReader::isTitle("Current", 7));
    }
};

QTEST_MAIN(TestDataReaders)
#include "tst_datareaders.moc"
