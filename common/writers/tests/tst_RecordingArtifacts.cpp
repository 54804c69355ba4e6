// Whole recordings left in the build's artifacts folder for inspection, and
// checked record by record: 130 s at 10 kHz, split every minute, fed from a
// thread in blocks of 128 as the packet manager does; and an ABF recording
// with lab-book tags, which an independent reader opens after this test.
#include "common/testsupport/AbfWriter.h"
#include "helper_Writers.h"

#include <QtTest>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// With a split every minute, each file but the last holds 60 × 10000 = 600000 samples.
constexpr double Rate = 10000;
// The feeder stays at most two batches, 20000 samples, ahead of what is written, which bounds the
// writer's queue.
constexpr int Batch = 10000;
// This is 130.0123 s of samples, giving two files of 600000 and a last one of 100123.
constexpr qint64 Packets = 1300123;
constexpr int Block = 128;
// Channel index 1 is off, so only the three channels in Active are written.
const QVector<bool> Off{false, true, false, false};
const QVector<int> Active{0, 2, 3};

// Distinct for each sample and channel and exact in a float: the largest, 4 × 1300122 + 3 =
// 5200491, is below 2^24, so the checks can use !=.
float current(qint64 i, int c)
{
    return float(4 * i + c);
}

// Cycles through 0..999 so the voltage changes every sample; without a voltage channel it is zero.
float voltage(qint64 i, bool withVoltage)
{
    return withVoltage ? float(i % 1000) : 0.0f;
}

} // namespace

class TestRecordingArtifacts : public QObject
{
    Q_OBJECT

private slots:
    void recording_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("csv");
        QTest::addColumn<bool>("withVoltage");
        QTest::newRow("dat") << "recording-dat" << false << true;
        QTest::newRow("csv") << "recording-csv" << true << true;
        QTest::newRow("dat without voltage channel") << "recording-dat-novc" << false << false;
    }
    void recording()
    {
        QFETCH(QString, folder);
        QFETCH(bool, csv);
        QFETCH(bool, withVoltage);
        const QString root = QStringLiteral(TEST_ARTIFACTS_DIR) + "/" + folder;
        // Starts from an empty folder; removeRecursively also returns true when the folder does
        // not exist yet.
        QVERIFY(QDir(root).removeRecursively());

        std::unique_ptr<DataWriter> writer;
        const int voltages = withVoltage ? 1 : 0;
        if (csv)
            writer = std::make_unique<CsvDataWriter>(4, voltages, Rate, Off);
        else
            writer = std::make_unique<BinaryDataWriter>(4, voltages, Rate, Off);
        // One second per 10,000 samples written.
        const qint64 t0 = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)).toMSecsSinceEpoch();
        DataWriter *w = writer.get();
        // The clock follows the written-sample count rather than the wall clock, so file times do
        // not depend on the machine's speed.
        writer->setClock([w, t0] { return t0 + qint64(w->getWrittenSamples() / 10); });
        // Batches by count only, however slowly the feeder runs: a split
        // then comes after exactly a minute of samples.
        writer->setBatchClock([] { return qint64(0); });
        writer->setFileDir(root + "/");
        writer->setFileName("Data");
        writer->setSplitRequest(true);
        writer->setSplitEveryMinutes(1);
        QVERIFY(writer->startSaving("TWK test header\nChannels: 4\n$INFO0\n", {"Info 0"}));
        writer->start();

        // A second thread plays the packet manager and offers blocks while the writer's worker
        // writes batches.
        std::thread feeder([&] {
            std::vector<DataPacket> block;
            for (qint64 first = 0; first < Packets; first += Block) {
                const int n = int(qMin<qint64>(Block, Packets - first));
                // Waits while this block's end is more than 20000 past what is written: with 5000
                // written, a block ending at 25100 waits.
                while (first + n - qint64(w->getWrittenSamples()) > 2 * Batch)
                    QThread::usleep(100);
                block.clear();
                for (qint64 i = first; i < first + n; ++i) {
                    DataPacket p(4, voltages);
                    for (int c = 0; c < 4; ++c)
                        p.setValue(c, current(i, c));
                    p.setVc(voltage(i, withVoltage));
                    block.push_back(p);
                }
                w->receive(block.data(), n);
            }
        });
        // The join comes before stopSaving so that all 1300123 packets have been offered.
        feeder.join();
        writer->stopSaving();
        QCOMPARE(writer->getWrittenSamples(), quint64(Packets));

        const QString base = root + "/Data/Data";
        // The .glv holds the version, a blank line, the header with $INFO0 filled, and the active
        // channels numbered from 1.
        QCOMPARE(QString::fromUtf8(readAll(base + ".glv")),
                 QString("GLV Version: 2.0\n\nTWK test header\nChannels: 4\nInfo 0\nActive channels: 1 3 4\n"));
        const QStringList files = dataFiles(base, writer->getExtension());
        QCOMPARE(files.size(), 3);
        const qint64 perFile[] = {600000, 600000, 100123};
        qint64 i = 0;
        for (int f = 0; f < files.size(); ++f) {
            const QByteArray bytes = readAll(files.at(f));
            if (csv)
                QVERIFY2(csvHolds(bytes, f == 0, i, perFile[f]), qPrintable(files.at(f)));
            else
                QVERIFY2(datHolds(bytes, withVoltage, i, perFile[f]), qPrintable(files.at(f)));
            // i carries the index of each file's first sample into the next file.
            i += perFile[f];
        }
    }

    // 4 channels and the voltage, channel 2 off, 10 kHz, 200 pA, 2-byte
    // values, voltage codes 0..65535 at 0.25 mV; tags sent while the stream
    // is written. Beside each file: the values as this class reads them.
    void abfRecording()
    {
        const QString root = QStringLiteral(TEST_ARTIFACTS_DIR) + "/recording-abf";
        QVERIFY(QDir(root).removeRecursively());
        const qint64 packets = 20123;
        TestAbfWriter writer(4, 1, Rate, Off);
        writer.setFileDir(root + "/");
        writer.setFileName("Data");
        QVERIFY(writer.startSaving("TWK test header\n", {}));
        writer.start();

        // Lets each tag go out only after the samples its time refers to were offered: 5000 for
        // 0.5 s, 10000 for 1 s.
        std::atomic<qint64> offered{0};
        std::thread feeder([&] {
            std::vector<DataPacket> block;
            for (qint64 first = 0; first < packets; first += Block) {
                const int n = int(qMin<qint64>(Block, packets - first));
                while (first + n - qint64(writer.getWrittenSamples()) > 2 * Batch)
                    QThread::usleep(100);
                block = streamBatch(first, n);
                writer.receive(block.data(), n);
                offered = first + n;
            }
        });
        // The lab book's entries arrive on another thread than the worker's.
        while (offered.load() < 5000)
            QThread::usleep(100);
        writer.onReceiveTag("00:00:00.500", "Ch: 3, hist peak: 1.25pA");
        while (offered.load() < 10000)
            QThread::usleep(100);
        writer.onReceiveTag("00:00:01.000", "seal ok");
        feeder.join();
        writer.stopSaving();
        QCOMPARE(writer.getWrittenSamples(), quint64(packets));

        const QString base = root + "/Data/Data";
        QTRY_COMPARE_WITH_TIMEOUT(AbfFileContent(base + "_CH001_000.abf").tags.size(), 1, 5000);
        QVERIFY(!QFile::exists(base + "_CH002_000.abf"));
        for (int c : Active) {
            // Channels are numbered from 1 with three digits: index 2 gives _CH003_000.
            const QString path = base + QString::asprintf("_CH%03d_000", c + 1);
            AbfFileContent file(path + ".abf");
            QVERIFY(file.ok);
            QCOMPARE(file.values.size(), 2 * packets);
            for (qint64 i = 0; i < packets; ++i) {
                const float dI = file.physical(int(2 * i)) - streamCurrent(i, c);
                const float dV = file.physical(int(2 * i + 1)) - streamVoltage(i);
                // The tolerance is one code step: 200 pA / 32768 ≈ 0.0061 pA, and 8191.875 mV /
                // 32768 ≈ 0.25 mV.
                if (qAbs(dI) > 200.0f / 32768 || qAbs(dV) > 8191.875f / 32768)
                    QFAIL(qPrintable(QString("%1: sample %2 off by %3 pA, %4 mV").arg(path).arg(i).arg(dI).arg(dV)));
            }
            // Tag times count interleaved values, so 0.5 s is 5000 × 2 = 10000 and 1 s is 20000;
            // the first tag appears only in channel 3's file.
            if (c == 2) {
                QCOMPARE(file.tagTimes(), (QVector<qint32>{10000, 20000}));
                QCOMPARE(file.tagComments(),
                         (QVector<QByteArray>{comment("Ch: 3, hist peak: 1.25pA"), comment("seal ok")}));
            } else {
                QCOMPARE(file.tagTimes(), QVector<qint32>{20000});
                QCOMPARE(file.tagComments(), QVector<QByteArray>{comment("seal ok")});
            }
            QVERIFY(file.writeFloats(path + ".f32"));
        }
    }

private:
    // Records first .. first + n - 1, and nothing else.
    static bool datHolds(const QByteArray &bytes, bool withVoltage, qint64 first, qint64 n)
    {
        const std::vector<float> v = floatsOf(bytes);
        if (qint64(v.size()) != n * 4)
            return false;
        for (qint64 r = 0; r < n; ++r) {
            const qint64 i = first + r;
            const float *record = v.data() + r * 4;
            if (record[0] != current(i, 0) || record[1] != current(i, 2) || record[2] != current(i, 3)
                || record[3] != voltage(i, withVoltage))
                return false;
        }
        return true;
    }

    // Builds the expected text with the same %g format and compares whole bytes; the voltage
    // column is filled because both CSV rows record the voltage.
    static bool csvHolds(const QByteArray &bytes, bool columnRow, qint64 first, qint64 n)
    {
        QByteArray expected;
        if (columnRow)
            expected += "current channel 1,current channel 3,current channel 4,voltage channel [mV]\n";
        char row[128];
        for (qint64 r = 0; r < n; ++r) {
            const qint64 i = first + r;
            const int length = std::snprintf(row, sizeof row, "%g,%g,%g,%g\n", double(current(i, 0)),
                                             double(current(i, 2)), double(current(i, 3)), double(voltage(i, true)));
            expected.append(row, length);
        }
        return bytes == expected;
    }
};

QTEST_GUILESS_MAIN(TestRecordingArtifacts)
#include "tst_RecordingArtifacts.moc"
