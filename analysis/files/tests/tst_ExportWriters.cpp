// The writers built from a recording header: header conversion, the files of
// each format, the FIR choice, and a whole export through a slow disk.
#include "analysis/files/export/AbfDataWriter.h"
#include "analysis/files/export/BinaryDataWriter.h"
#include "analysis/files/export/CsvDataWriter.h"
#include "analysis/files/export/ExportJob.h"

#include "analysis/files/GlvHeader.h"
#include "analysis/files/GlvHeaderText.h"
#include "analysis/files/Marker.h"
#include "analysis/files/MarkerStore.h"
#include "analysis/files/MultiFileReader.h"
#include "common/writers/ABF.h"

#include "common/testsupport/MessageLog.h"
#include "common/testsupport/References.h"

#include "helper_MemoryReader.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <system_error>
#include <thread>

namespace {

const QDateTime When(QDate(2024, 3, 5), QTime(14, 7, 9, 42));

// A header of channels 1 and 3 of 3 (the second switched off) at the given rate.
MfrHeader_t channelsOneAndThree(double rateHz = 10000)
{
    MfrHeader_t h;
    h.version = 1;
    h.range = 200;
    h.rangeUnit = QStringLiteral("pA");
    h.samplingRateHz = rateHz;
    h.channelsNumber = 3;
    h.activeChannelsNumber = 2;
    h.activeChannels = {0, 2};
    h.switchedOff = {false, true, false};
    return h;
}

// n packets of the header's two channels: 10 s + 1 and 10 s + 2, voltage s mV.
std::vector<DataPacket> packets(int n, int width = 2)
{
    std::vector<DataPacket> batch;
    for (int s = 0; s < n; ++s) {
        DataPacket p(width);
        for (int k = 0; k < width; ++k)
            p.setValue(k, float(10 * s + k + 1));
        p.setVc(float(s));
        batch.push_back(p);
    }
    return batch;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Exposes the worker's batch handling on the calling thread.
template <class Writer>
class Probed : public Writer
{
public:
    using Writer::Writer;
    ~Probed() override
    {
        this->stop();
        this->waitForWorker();
    }
    void deliver(std::vector<DataPacket> batch) { this->receiveBuffer(&batch); }
};

// Starts a writer in dir/Data with a lab book beside it, hands it one batch and stops it.
template <class Writer>
bool writeOnce(Probed<Writer> &writer, const QString &dir, const std::vector<DataPacket> &batch, bool timeColumn,
               const QString &header = QStringLiteral("GLV Version: 2.0\n\nModel: Tessa\n"))
{
    QFile labBook(dir + "/source_lab_book.txt");
    if (!QDir().mkpath(dir) || !labBook.open(QIODevice::WriteOnly) || labBook.write("_Lab book notes:\n") < 0)
        return false;
    labBook.close();
    writer.setFileDir(dir + "/");
    writer.setFileName("Data");
    if (!writer.startSaving(header, {}, labBook.fileName(), timeColumn))
        return false;
    writer.deliver(batch);
    writer.stopSaving();
    return true;
}

} // namespace

class TestExportWriters : public QObject
{
    Q_OBJECT
private slots:
    void headerConversion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QVector<QString>>("infos");
        QTest::addColumn<bool>("timeColumn");
        QTest::addColumn<QString>("written");
        const QString v20 = "GLV Version: 2.0\n\nModel: Tessa\nStart: $DATE $TIME\nActive channels: 1 3\n";
        const QString filled = "GLV Version: 2.0\n\nModel: Tessa\nStart: 05/03/2024 14:07:09.042\nActive channels: 1 3\n";
        QTest::newRow("2.0") << 1 << v20 << QVector<QString>() << false << filled;
        QTest::newRow("2.0 with time column")
            << 1 << v20 << QVector<QString>() << true
            << filled + "\n\nNOT LOADABLE IN PNQ: time stamp in raw data\n";
        // Version 1.0: what its reader reads, on the lines the version 2.0
        // reader reads (the rate's oversampling and nominal value taken
        // once), then the text's own lines where that reader passes them over.
        const QString oneLine = "Corvida Tessa Range: 200 pA Bandwidth: 10 kHz final (SR: 20 kHz) Acquisition time: "
                                "05/03/2024 14:07:09.042";
        QTest::newRow("1.0") << 0 << oneLine + "\n" << QVector<QString>() << false
                             << "GLV Version: 2.0\n\nCorvida Tessa\nChannels: 4\nRange: 200 pA\n"
                                "Sampling frequency (SR): 19.53125 kHz\nFinal bandwidth: 10 kHz\n"
                                "Acquisition start time: 05/03/2024 14:07:09.042\nVersion 1.0 header: "
                                    + oneLine + "\nActive channels: 1 3\n";
        QTest::newRow("1.0 without final newline, lines and placeholders")
            << 0 << "Corvida Quil\n(SR): 10 kHz\nOversampling x4 enabled\n\nNote: $INFO0 $DATE"
            << QVector<QString>{"i0"} << false
            << "GLV Version: 2.0\n\nCorvida Quil\nChannels: 4\nSampling frequency (SR): 39.0625 kHz\n"
               "Version 1.0 header: Corvida Quil\nVersion 1.0 header: (SR): 10 kHz\n"
               "Version 1.0 header: Oversampling x4 enabled\nVersion 1.0 header: Note: i0 05/03/2024\n"
               "Active channels: 1 3\n";
        QTest::newRow("1.0 with time column")
            << 0 << "Corvida Tessa (SR): 5 kHz\n" << QVector<QString>() << true
            << "GLV Version: 2.0\n\nCorvida Tessa\nChannels: 4\nSampling frequency (SR): 4.8828125 kHz\n"
               "Version 1.0 header: Corvida Tessa (SR): 5 kHz\nActive channels: 1 3\n\n\n"
               "NOT LOADABLE IN PNQ: time stamp in raw data\n";
        // A range without its unit word, and a bandwidth whose value is a word.
        QTest::newRow("1.0, range without unit")
            << 0 << "Corvida Tessa Bandwidth: Off final (SR: 5 kHz) Range: 200\n" << QVector<QString>() << false
            << "GLV Version: 2.0\n\nCorvida Tessa\nChannels: 4\nRange: 200\nSampling frequency (SR): 4.8828125 kHz\n"
               "Final bandwidth: Off\nVersion 1.0 header: Corvida Tessa Bandwidth: Off final (SR: 5 kHz) Range: 200\n"
               "Active channels: 1 3\n";
        QTest::newRow("1.0, bandwidth with its unit attached")
            << 0 << "Corvida Tessa Range: 20 nA Bandwidth: 5kHz final (SR: 10 kHz)\n" << QVector<QString>() << false
            << "GLV Version: 2.0\n\nCorvida Tessa\nChannels: 4\nRange: 20 nA\nSampling frequency (SR): 9.765625 kHz\n"
               "Final bandwidth: 5kHz\nVersion 1.0 header: Corvida Tessa Range: 20 nA Bandwidth: 5kHz final (SR: 10 kHz)\n"
               "Active channels: 1 3\n";
        QTest::newRow("eleven infos, whole numbers")
            << 1 << "a $INFO1 b $info10 c\n"
            << QVector<QString>{"i0", "i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8", "i9", "i10"} << false
            << "a i1 b i10 c\n";
        QTest::newRow("other version unchanged") << 2 << "$DATE $INFO0" << QVector<QString>{"x"} << true
                                                 << "$DATE $INFO0";
    }
    void headerConversion()
    {
        QFETCH(int, version);
        QFETCH(QString, source);
        QFETCH(QVector<QString>, infos);
        QFETCH(bool, timeColumn);
        QFETCH(QString, written);
        QCOMPARE(glvtext::convertHeader(version, source, infos, timeColumn, {0, 2}, When), written);
        if (version != 0 || timeColumn)
            return;
        // A version 1.0 copy reads what its source reads (the bandwidth: its first word).
        const MfrHeader_t in = glv::parse(source), out = glv::parse(written);
        QCOMPARE(out.version, 1);
        QCOMPARE(out.model, in.model);
        QCOMPARE(out.channelsNumber, in.channelsNumber);
        QCOMPARE(out.range, in.range);
        QCOMPARE(out.rangeUnit, in.rangeUnit);
        QCOMPARE(out.samplingRateHz, in.samplingRateHz);
        QCOMPARE(out.acquisitionTime, in.acquisitionTime);
        QCOMPARE(out.bandwidth, in.bandwidth.section(' ', 0, 0));
    }

    // A range's header starts at the range's first sample: the source's
    // start and that sample's time, to the ms (as the range's lab book moves
    // its times), the date too; the whole recording's stays as it was.
    void rangeStartsAtItsFirstSample_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<double>("rateHz");
        QTest::addColumn<qlonglong>("first");
        QTest::addColumn<QString>("start"); // the copy's, as read
        const QString v20 = "GLV Version: 2.0\n\nCorvida Tessa\nChannels: 3\nSampling frequency (SR): 10 kHz\n"
                            "Acquisition start time: %1\nActive channels: 1 3\n";
        QTest::newRow("2.023 s") << v20.arg("05/03/2024 14:07:09.042") << 10000.0 << 20230LL
                                 << "05/03/2024 14:07:11.065";
        QTest::newRow("to the ms") << v20.arg("05/03/2024 14:07:09.042") << 3000.0 << 2LL << "05/03/2024 14:07:09.043";
        QTest::newRow("past midnight") << v20.arg("05/03/2024 23:59:58.500") << 10000.0 << 20230LL
                                       << "06/03/2024 00:00:00.523";
        QTest::newRow("into a new year") << v20.arg("31/12/2024 23:59:59.999") << 10000.0 << 10LL
                                         << "01/01/2025 00:00:00.000";
        QTest::newRow("a start without ms") << v20.arg("05/03/2024 14:07:09") << 10000.0 << 5000LL
                                            << "05/03/2024 14:07:09.500";
        QTest::newRow("whole recording") << v20.arg("05/03/2024 14:07:09") << 10000.0 << 0LL << "05/03/2024 14:07:09";
        QTest::newRow("a start that does not read") << v20.arg("05/03/2024 25:00:00") << 10000.0 << 5000LL
                                                     << "05/03/2024 25:00:00";
        QTest::newRow("version 1.0") << "Corvida Tessa (SR): 10 kHz Acquisition time: 05/03/2024 23:59:59.000\n"
                                     << 9765.625 << 9765LL << "06/03/2024 00:00:00.000";
        // Shorter forms of the start are moved too, and written in full.
        QTest::newRow("a tenth of a second") << v20.arg("05/03/2024 14:07:09.5") << 10000.0 << 20230LL
                                             << "05/03/2024 14:07:11.523";
        QTest::newRow("hundredths") << v20.arg("05/03/2024 14:07:09.25") << 10000.0 << 20230LL
                                    << "05/03/2024 14:07:11.273";
        QTest::newRow("an unpadded date") << v20.arg("5/3/2024 23:59:58.500") << 10000.0 << 20230LL
                                          << "06/03/2024 00:00:00.523";
        QTest::newRow("version 1.0, unpadded") << "Corvida Tessa (SR): 10 kHz Acquisition time: 5/3/2024 23:59:59.5\n"
                                               << 9765.625 << 9765LL << "06/03/2024 00:00:00.500";
        // The reader splits words at any space.
        QTest::newRow("no-break spaces")
            << QString(v20).replace("Acquisition start time: ", QString("Acquisition\u00a0start time:\u00a0"))
                   .arg("05/03/2024 14:07:09.042")
            << 10000.0 << 20230LL << "05/03/2024 14:07:11.065";
    }
    void rangeStartsAtItsFirstSample()
    {
        QFETCH(QString, source);
        QFETCH(double, rateHz);
        QFETCH(qlonglong, first);
        QFETCH(QString, start);
        QTemporaryDir dir;
        Probed<pnq::BinaryDataWriter> writer(channelsOneAndThree(rateHz), 0);
        writer.setFirstSample(first);
        MessageLog log;
        QVERIFY(writeOnce(writer, dir.path(), packets(3), false, source));
        const QString written = QString::fromUtf8(readAll(writer.getHeaderFileName()));
        QCOMPARE(glv::parse(written).acquisitionTime, start);
        // A start kept in a range is said.
        const bool kept = first > 0 && start == glv::parse(source).acquisitionTime;
        QCOMPARE(log.texts(QtInfoMsg).filter("keeps the recording's start").size(), kept ? 1 : 0);
        // Nothing else changes.
        if (glv::versionOf(source) == 1)
            QCOMPARE(written, QString(source).replace(glv::parse(source).acquisitionTime, start));
    }

    // A tenth of a second per batch, at least 1000; the channels not switched off.
    void builtFromTheHeader()
    {
        pnq::CsvDataWriter slow(channelsOneAndThree(10000));
        QCOMPARE(slow.getBatchSize(), 1000u);
        pnq::CsvDataWriter fast(channelsOneAndThree(100000));
        QCOMPARE(fast.getBatchSize(), 10000u);
        QCOMPARE(fast.getActiveChannels(), (QVector<int>{0, 2}));
        QCOMPARE(fast.getPacketPositions(), (QVector<int>{0, 1}));
    }

    // The folder holds the converted header and the copied lab book.
    void folderHeaderAndLabBook()
    {
        QTemporaryDir dir;
        Probed<pnq::BinaryDataWriter> writer(channelsOneAndThree(), 0);
        QVERIFY(writeOnce(writer, dir.path(), packets(3), false));
        QCOMPARE(writer.getHeaderFileName(), dir.path() + "/Data/Data.glv");
        QCOMPARE(readAll(writer.getHeaderFileName()), QByteArray("GLV Version: 2.0\n\nModel: Tessa\n"));
        QCOMPARE(readAll(dir.path() + "/Data/Data_lab_book.txt"), QByteArray("_Lab book notes:\n"));
    }

    // CSV with the time column: the header's channel numbers, then columns
    // named after their position for values past them; times at 10 kHz.
    void csvWithTime_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("the header's channels")
            << 2
            << QByteArray("current channel 1,current channel 3,voltage channel [mV], time [ms]\n"
                          "1,2,0,0\n"
                          "11,12,1,0.1\n"
                          "21,22,2,0.2\n");
        QTest::newRow("a value past them")
            << 3
            << QByteArray("current channel 1,current channel 3,current channel 3,voltage channel [mV], time [ms]\n"
                          "1,2,3,0,0\n"
                          "11,12,13,1,0.1\n"
                          "21,22,23,2,0.2\n");
    }
    void csvWithTime()
    {
        QFETCH(int, width);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        Probed<pnq::CsvDataWriter> writer(channelsOneAndThree());
        QVERIFY(writeOnce(writer, dir.path(), packets(3, width), true));
        QCOMPARE(readAll(dir.path() + "/Data/Data_000.csv"), written);
        QVERIFY(readAll(writer.getHeaderFileName()).endsWith("NOT LOADABLE IN PNQ: time stamp in raw data\n"));
    }

    // Every time of a long export is the index times the step, to the digits
    // written: no drift from adding the step row by row. The steps are exact
    // decimals (numerator / 10^digits), so the expected texts are built with
    // integers.
    void csvTimeIsIndexTimesStep_data()
    {
        QTest::addColumn<double>("rateHz");
        QTest::addColumn<qint64>("numerator");
        QTest::addColumn<int>("digits");
        QTest::newRow("10 kHz, 0.1 ms") << 10000.0 << qint64(1) << 1;
        QTest::newRow("1.25 kHz, 0.8192 ms") << 1220.703125 << qint64(8192) << 4;
    }
    void csvTimeIsIndexTimesStep()
    {
        QFETCH(double, rateHz);
        QFETCH(qint64, numerator);
        QFETCH(int, digits);
        constexpr int Rows = 100000;
        constexpr int BatchRows = 7000; // the count goes on across batches
        QTemporaryDir dir;
        Probed<pnq::CsvDataWriter> writer(channelsOneAndThree(rateHz));
        writer.setFileDir(dir.path() + "/");
        writer.setFileName("Data");
        QVERIFY(writer.startSaving("GLV Version: 2.0\n", {}, QString(), true));
        for (int first = 0; first < Rows; first += BatchRows)
            writer.deliver(packets(qMin(BatchRows, Rows - first)));
        writer.stopSaving();

        const QList<QByteArray> lines = readAll(dir.path() + "/Data/Data_000.csv").split('\n');
        QCOMPARE(lines.size(), Rows + 2); // the column row, the rows, nothing after the last end
        qint64 scale = 1;
        for (int d = 0; d < digits; ++d)
            scale *= 10;
        int wrong = 0;
        QByteArray firstWrong;
        for (qint64 i = 0; i < Rows; ++i) {
            const QByteArray &line = lines.at(int(i) + 1);
            const QByteArray time = line.mid(line.lastIndexOf(',') + 1);
            const qint64 product = i * numerator;
            QByteArray fraction = QByteArray::number(product % scale).rightJustified(digits, '0');
            while (fraction.endsWith('0'))
                fraction.chop(1);
            const QByteArray expected =
                QByteArray::number(product / scale) + (fraction.isEmpty() ? QByteArray() : "." + fraction);
            if (time != expected && wrong++ == 0)
                firstWrong = "row " + QByteArray::number(i) + ": " + time + " for " + expected;
        }
        QVERIFY2(wrong == 0, qPrintable(QString("%1 of %2 times wrong, first %3").arg(wrong).arg(Rows).arg(QString(firstWrong))));
    }

    // DAT with cut index 0: every value as it came, the voltage, the time.
    void datUnfilteredWithTime()
    {
        QTemporaryDir dir;
        Probed<pnq::BinaryDataWriter> writer(channelsOneAndThree(), 0);
        QVERIFY(writer.getFilter()->passesThrough());
        std::vector<DataPacket> batch = packets(3);
        batch[1].setValue(0, 1.17549435e-38f);
        batch[2].setValue(1, -3.4028235e38f);
        QVERIFY(writeOnce(writer, dir.path(), batch, true));
        const std::vector<float> v = readFloats(dir.path() + "/Data/Data_000.dat");
        QCOMPARE(v, (std::vector<float>{1, 2, 0, 0, 1.17549435e-38f, 12, 1, 0.1f, 21, -3.4028235e38f, 2, 0.2f}));
    }

    // The filter is made for the header's rate (a prepared rate takes the
    // table's); an index outside the list is refused and keeps the filter; a
    // writer built with one does not start.
    void firChoice_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("cut");
        QTest::addColumn<double>("prepared");
        QTest::newRow("9.77 kHz, 500 Hz") << 9765.625 << 1 << 9765.625;
        QTest::newRow("10 kHz, 500 Hz") << 10000.0 << 1 << 10000.0;
        QTest::newRow("60 kHz, 2 kHz") << 60000.0 << 3 << 60000.0;
        QTest::newRow("100 kHz, 10 kHz") << 100000.0 << 5 << 100000.0;
    }
    void firChoice()
    {
        QFETCH(double, rate);
        QFETCH(int, cut);
        QFETCH(double, prepared);
        pnq::BinaryDataWriter writer(channelsOneAndThree(rate), 0);
        QCOMPARE(writer.getCutFrequencies(), (QVector<double>{-1, 500, 1000, 2000, 5000, 10000}));
        QVERIFY(writer.setCutFrequency(cut));
        const FirFilter *chosen = writer.getFilter();
        QCOMPARE(chosen->samplingRate, prepared);
        QCOMPARE(chosen->cutFrequency, writer.getCutFrequencies()[cut]);
        const auto taps = chosen->coefficients;
        QVERIFY(!writer.setCutFrequency(-1));
        QVERIFY(!writer.setCutFrequency(6));
        QCOMPARE(writer.getFilter(), chosen);
        QVERIFY(writer.getFilter()->coefficients == taps);
        QCOMPARE(writer.getCutIndex(), cut);
    }
    void badCutDoesNotStart()
    {
        QTemporaryDir dir;
        Probed<pnq::BinaryDataWriter> writer(channelsOneAndThree(), 6);
        QVERIFY(!writeOnce(writer, dir.path(), packets(1), false));
        QVERIFY(!QFileInfo::exists(dir.path() + "/Data"));
    }

    // A filtered channel: a constant 1 crosses 0.5 between instants 124 and 125.
    void datFiltered()
    {
        QTemporaryDir dir;
        Probed<pnq::BinaryDataWriter> writer(channelsOneAndThree(), 1);
        std::vector<DataPacket> batch = packets(300);
        for (DataPacket &p : batch)
            p.setValue(0, 1.0f);
        QVERIFY(writeOnce(writer, dir.path(), batch, false));
        const std::vector<float> v = readFloats(dir.path() + "/Data/Data_000.dat");
        QCOMPARE(v.size(), std::size_t(900));
        QVERIFY(v[3 * 124] < 0.5f);
        QVERIFY(v[3 * 125] > 0.5f);
        QVERIFY(std::fabs(v[3 * 299] - 1.0f) < 1e-6f);
        QCOMPARE(v[3 * 299 + 2], 299.0f); // the voltage is not filtered
    }

    // The filter is made for the recording's own rate, also between the
    // prepared ones: each offered cut keeps a sine at half of it within
    // 0.1 dB and takes 40 dB or more off one above it (a tenth above, or
    // 200 Hz for the lowest cuts, whose 251 taps need about 150 Hz at 25 kHz
    // to go from the cut to 40 dB down).
    void firCutsAtTheRecordingsRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("cut");
        QTest::addColumn<double>("sineHz");
        QTest::addColumn<bool>("passes");
        const struct
        {
            int cut;
            double pass, stop;
        } cuts[] = {{1, 250, 700}, {2, 500, 1200}, {3, 1000, 2200}, {4, 2500, 5500}, {5, 5000, 11000}};
        for (const auto &c : cuts) {
            const QString name = QString("25 kHz, cut %1, sine %2 Hz");
            QTest::newRow(qPrintable(name.arg(c.cut).arg(c.pass))) << 25000.0 << c.cut << c.pass << true;
            QTest::newRow(qPrintable(name.arg(c.cut).arg(c.stop))) << 25000.0 << c.cut << c.stop << false;
        }
        QTest::newRow("25 kHz, cut 5 kHz, sine 6 kHz") << 25000.0 << 4 << 6000.0 << false;
        QTest::newRow("60 kHz, cut 5 kHz, sine 5.5 kHz") << 60000.0 << 4 << 5500.0 << false;
        QTest::newRow("prepared 9.77 kHz, cut 2 kHz, sine 2.2 kHz") << 9765.625 << 3 << 2200.0 << false;
        QTest::newRow("prepared 9.77 kHz, cut 2 kHz, sine 1 kHz") << 9765.625 << 3 << 1000.0 << true;
    }
    void firCutsAtTheRecordingsRate()
    {
        QFETCH(double, rate);
        QFETCH(int, cut);
        QFETCH(double, sineHz);
        QFETCH(bool, passes);
        QTemporaryDir dir;
        Probed<pnq::BinaryDataWriter> writer(channelsOneAndThree(rate), cut);
        const double pi = std::acos(-1.0);
        const int n = int(rate); // a second
        const double amplitude = 1000;
        std::vector<DataPacket> batch = packets(n);
        for (int s = 0; s < n; ++s)
            batch[std::size_t(s)].setValue(0, float(amplitude * std::sin(2 * pi * sineHz * s / rate)));
        QVERIFY(writeOnce(writer, dir.path(), batch, false));
        const std::vector<float> v = readFloats(dir.path() + "/Data/Data_000.dat");
        QCOMPARE(v.size(), std::size_t(3 * n));
        // The sine's amplitude once the filter is full, by projection.
        double sine = 0, cosine = 0;
        const int from = FirFilter::Taps;
        for (int s = from; s < n; ++s) {
            sine += double(v[std::size_t(3 * s)]) * std::sin(2 * pi * sineHz * s / rate);
            cosine += double(v[std::size_t(3 * s)]) * std::cos(2 * pi * sineHz * s / rate);
        }
        const double gainDb = 20 * std::log10(2 * std::hypot(sine, cosine) / (n - from) / amplitude);
        const QByteArray said = QByteArray::number(gainDb, 'f', 2) + " dB";
        if (passes)
            QVERIFY2(std::fabs(gainDb) <= 0.1, said);
        else
            QVERIFY2(gainDb <= -40, said);
    }

    // A filtered copy says so: its header gives the band the taps pass
    // (-3 dB, in the line's unit, beside the cut) as the bandwidth where that
    // is lower than the source's (or the source names none), and its lab
    // book one note naming the filter and that band, at the recording's
    // start before every other entry. An unfiltered export changes neither.
    void firCopySaysItIsFiltered_data()
    {
        QTest::addColumn<QString>("bandwidth"); // the source's line, or none
        QTest::addColumn<int>("cut");
        QTest::addColumn<QString>("written");   // the copy's line
        QTest::addColumn<QString>("filter");    // the note's cut and band; empty: no note
        QTest::newRow("10 kHz, cut 1 kHz") << "Final bandwidth: 10 kHz\n" << 2
                                           << "Final bandwidth: 0.919 kHz (FIR low-pass 1 kHz)\n"
                                           << "1 kHz (-3 dB at 919 Hz";
        QTest::newRow("500 Hz, cut 1 kHz")
            << "Final bandwidth: 500 Hz\n" << 2 << "Final bandwidth: 500 Hz\n" << "1 kHz (-3 dB at 919 Hz";
        QTest::newRow("cut at the source's bandwidth, passing less")
            << "Final bandwidth: 10 kHz\n" << 5 << "Final bandwidth: 9.92 kHz (FIR low-pass 10 kHz)\n"
            << "10 kHz (-3 dB at 9.92 kHz";
        QTest::newRow("Off, cut 500 Hz") << "Final bandwidth: Off\n" << 1
                                         << "Final bandwidth: 420 Hz (FIR low-pass 500 Hz)\n"
                                         << "500 Hz (-3 dB at 420 Hz";
        QTest::newRow("words as written") << "  final BANDWIDTH:  10  kHz  \n" << 3
                                          << "  final BANDWIDTH:  1.92 kHz (FIR low-pass 2 kHz)  \n"
                                          << "2 kHz (-3 dB at 1.92 kHz";
        QTest::newRow("in Hz") << "Final bandwidth: 10000 Hz\n" << 2 << "Final bandwidth: 919 Hz (FIR low-pass 1 kHz)\n"
                               << "1 kHz (-3 dB at 919 Hz";
        QTest::newRow("no line") << "" << 3 << "Final bandwidth: 1.92 kHz (FIR low-pass 2 kHz)\n"
                                 << "2 kHz (-3 dB at 1.92 kHz";
        // A number without unit is in the unit of the rate, and stays without.
        QTest::newRow("no unit, rate in kHz")
            << "Sampling frequency (SR): 50 kHz\nFinal bandwidth: 10\n" << 2
            << "Sampling frequency (SR): 50 kHz\nFinal bandwidth: 0.919 (FIR low-pass 1 kHz)\n"
            << "1 kHz (-3 dB at 919 Hz";
        QTest::newRow("no unit, rate in Hz")
            << "Sampling frequency (SR): 50000 Hz\nFinal bandwidth: 10000\n" << 2
            << "Sampling frequency (SR): 50000 Hz\nFinal bandwidth: 919 (FIR low-pass 1 kHz)\n"
            << "1 kHz (-3 dB at 919 Hz";
        QTest::newRow("unfiltered export") << "Final bandwidth: 10 kHz\n" << 0 << "Final bandwidth: 10 kHz\n" << "";
    }
    void firCopySaysItIsFiltered()
    {
        QFETCH(QString, bandwidth);
        QFETCH(int, cut);
        QFETCH(QString, written);
        QFETCH(QString, filter);
        const QString text = "GLV Version: 2.0\n\nCorvida Tessa\nChannels: 3\n"
                             "Acquisition start time: 05/03/2024 14:07:09.042\n%1Active channels: 1 3\n";
        QTemporaryDir dir;
        MfrHeader_t header = channelsOneAndThree(50000);
        header.acquisitionTime = "05/03/2024 14:07:09.042";
        Probed<pnq::BinaryDataWriter> writer(header, cut);
        QVERIFY(writeOnce(writer, dir.path(), packets(3), false, text.arg(bandwidth)));
        QCOMPARE(QString::fromUtf8(readAll(writer.getHeaderFileName())), text.arg(written));
        const QByteArray note = "14:07:09.042, 00:00:00.000, Written Note, 'FIR low-pass " + filter.toUtf8()
                                + "; 251 taps; the data lag 125 samples)'\n";
        QCOMPARE(readAll(dir.path() + "/Data/Data_lab_book.txt"),
                 QByteArray("_Lab book notes:\n") + (filter.isEmpty() ? QByteArray() : note));
    }

    // The copy reads back with its bandwidth and the filter's note as a
    // written note at 0 s, before the source's entries (a later relative
    // time after it, so no day counted as wrapped); without a source lab
    // book the note is the copy's only entry.
    void filteredCopyReadsBack_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QList<double>>("seconds");
        QTest::newRow("notes") << QByteArray("_Session lab book file: x\n_Lab book notes:\n"
                                             "14:07:10.042, 00:00:01.000, Written Note, 'seal ok'\n")
                               << QStringList({"FIR low-pass 2 kHz (-3 dB at 1.92 kHz; 251 taps; the data lag 125 samples)", "seal ok"})
                               << QList<double>({0.0, 1.0});
        QTest::newRow("no lab book") << QByteArray() << QStringList({"FIR low-pass 2 kHz (-3 dB at 1.92 kHz; 251 taps; the data lag 125 samples)"})
                                     << QList<double>({0.0});
    }
    void filteredCopyReadsBack()
    {
        QFETCH(QByteArray, source);
        QFETCH(QStringList, notes);
        QFETCH(QList<double>, seconds);
        QTemporaryDir dir;
        MfrHeader_t header = channelsOneAndThree(50000);
        header.acquisitionTime = "05/03/2024 14:07:09.042";
        Probed<pnq::BinaryDataWriter> writer(header, 3);
        QString labBook;
        if (!source.isEmpty()) {
            QFile file(dir.path() + "/source_lab_book.txt");
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(source), qint64(source.size()));
            labBook = file.fileName();
        }
        writer.setFileDir(dir.path() + "/");
        writer.setFileName("Data");
        QVERIFY(writer.startSaving("GLV Version: 2.0\n\nCorvida Tessa\nChannels: 3\nSampling frequency (SR): 50 kHz\n"
                                   "Final bandwidth: 10 kHz\nActive channels: 1 3\n",
                                   {}, labBook, false));
        writer.deliver(packets(3));
        writer.stopSaving();
        MultiFileReader copy(writer.getHeaderFileName());
        QCOMPARE(copy.getStatus(), 0);
        QCOMPARE(copy.getHeader().bandwidth, QString("1.92")); // kHz, as the source's 10
        QVERIFY(copy.GetMarkerStore());
        const QList<Marker *> markers = copy.GetMarkerStore()->GetAllMarker();
        QCOMPARE(markers.size(), notes.size());
        for (int i = 0; i < markers.size(); ++i) {
            QCOMPARE(markers[i]->GetType(), MARKER_WRITTEN_NOTE);
            QCOMPARE(markers[i]->GetChannel(), 0);
            QCOMPARE(dynamic_cast<IMarker_Note *>(markers[i])->GetNote(), notes[i]);
            QCOMPARE(markers[i]->GetRelativeSeconds(), seconds[i]);
        }
    }

    // A filtered copy's bandwidth is the band its own taps pass: the copy of
    // an impulse is its impulse response, whose gain falls 3 dB at the
    // header's bandwidth (read back in the source line's unit) and at the
    // note's figure, within 2 %. A cut at or above half the rate copies the
    // samples as they are and keeps the source's line.
    void filteredCopyBandwidthIsWhatItsTapsPass_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("cut");
        for (double rate : {9765.625, 25000.0, 200000.0, 400000.0}) {
            for (int cut = 1; cut < FirTable::cutFrequencies().size(); ++cut)
                QTest::newRow(qPrintable(QString("%1 at %2 Hz").arg(FirTable::cutText(FirTable::cutFrequencies()[cut]))
                                             .arg(rate)))
                    << rate << cut;
        }
    }
    void filteredCopyBandwidthIsWhatItsTapsPass()
    {
        QFETCH(double, rate);
        QFETCH(int, cut);
        QTemporaryDir dir;
        MfrHeader_t header = channelsOneAndThree(rate);
        header.acquisitionTime = "05/03/2024 14:07:09.042";
        Probed<pnq::BinaryDataWriter> writer(header, cut);
        std::vector<DataPacket> batch = packets(400);
        for (DataPacket &p : batch)
            p.setValue(0, 0.0f);
        batch[0].setValue(0, 1.0f);
        const QString text = "GLV Version: 2.0\n\nCorvida Tessa\nChannels: 3\nSampling frequency (SR): "
                             + QString::number(rate, 'g', 12) + " Hz\nFinal bandwidth: 100 kHz\nActive channels: 1 3\n";
        QVERIFY(writeOnce(writer, dir.path(), batch, false, text));
        const std::vector<float> v = readFloats(dir.path() + "/Data/Data_000.dat");
        QCOMPARE(v.size(), std::size_t(3 * 400));
        std::vector<double> response(400);
        for (std::size_t i = 0; i < response.size(); ++i)
            response[i] = double(v[3 * i]);
        MultiFileReader copy(writer.getHeaderFileName());
        QCOMPARE(copy.getStatus(), 0);
        const QList<Marker *> notes = copy.GetMarkerStore() ? copy.GetMarkerStore()->GetAllMarker() : QList<Marker *>();

        const double cutHz = FirTable::cutFrequencies()[cut];
        if (cutHz >= rate / 2) {
            QCOMPARE(QString::fromUtf8(readAll(writer.getHeaderFileName())), text);
            QVERIFY(notes.isEmpty());
            QCOMPARE(response[0], 1.0);
            QCOMPARE(int(std::count(response.begin(), response.end(), 0.0)), 399);
            return;
        }
        // The gain relative to 0 Hz on a fine grid up to half the rate, the
        // crossing of 1/sqrt(2) placed between the two points around it.
        const double pi = std::acos(-1.0);
        const auto gain = [&](double f) {
            std::complex<double> sum = 0;
            for (std::size_t i = 0; i < response.size(); ++i)
                sum += response[i] * std::polar(1.0, -2 * pi * f * double(i) / rate);
            return std::abs(sum);
        };
        const double dc = gain(0);
        const int steps = 20000;
        double measured = 0;
        for (int i = 1; i <= steps && measured == 0; ++i) {
            const double f0 = rate / 2 * (i - 1) / steps, f1 = rate / 2 * i / steps;
            const double g0 = gain(f0) / dc, g1 = gain(f1) / dc;
            if (g1 < std::sqrt(0.5))
                measured = f0 + (f1 - f0) * (g0 - std::sqrt(0.5)) / (g0 - g1);
        }
        QVERIFY(measured > 0);
        const QString said = QString("-3 dB at %1 Hz, header %2 kHz").arg(measured).arg(copy.getHeader().bandwidth);
        bool number = false;
        const double headerHz = copy.getHeader().bandwidth.toDouble(&number) * 1000;
        QVERIFY2(number && std::fabs(headerHz - measured) <= 0.02 * measured, qPrintable(said));
        QVERIFY2(readAll(writer.getHeaderFileName()).contains(" kHz (FIR low-pass " + FirTable::cutText(cutHz).toUtf8() + ")\n"),
                 readAll(writer.getHeaderFileName()).constData());

        QCOMPARE(notes.size(), 1);
        const QString note = dynamic_cast<IMarker_Note *>(notes.first())->GetNote();
        const QRegularExpressionMatch m =
            QRegularExpression("^FIR low-pass (.+) \\(-3 dB at ([0-9.]+) (k?)Hz; 251 taps; the data lag 125 samples\\)$")
                .match(note);
        QVERIFY2(m.hasMatch() && m.captured(1) == FirTable::cutText(cutHz), qPrintable(note));
        const double noteHz = m.captured(2).toDouble() * (m.captured(3).isEmpty() ? 1 : 1000);
        QVERIFY2(std::fabs(noteHz - measured) <= 0.02 * measured, qPrintable(note + "; " + said));
    }

    // Batches large enough to be filtered on several threads, each thread a
    // block of adjacent channels: every channel, each its own noise, comes
    // out as when it is filtered alone, with the voltage beside it.
    void datFilteredChannelsStayApart_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("rateHz");
        QTest::newRow("4 channels at 100 kHz") << 4 << 100000.0;
        QTest::newRow("7 channels at 200 kHz") << 7 << 200000.0;
    }
    void datFilteredChannelsStayApart()
    {
        QFETCH(int, channels);
        QFETCH(double, rateHz);
        QTemporaryDir dir;
        MemoryReader reader(channels, 0, 0, rateHz);
        Probed<pnq::BinaryDataWriter> writer(reader.getHeader(), 3);
        const int n = int(writer.getBatchSize());
        QVERIFY(FirChannels::threadsFor(*writer.getFilter(), channels, n) > 1
                || std::thread::hardware_concurrency() < 2);
        std::mt19937 random(11);
        std::normal_distribution<float> noise(0, 100);
        std::vector<DataPacket> batch(static_cast<std::size_t>(n), DataPacket(channels));
        std::vector<std::vector<double>> inputs(static_cast<std::size_t>(channels),
                                                std::vector<double>(static_cast<std::size_t>(n)));
        for (int s = 0; s < n; ++s) {
            for (int c = 0; c < channels; ++c) {
                const float x = noise(random) + 1000.0f * float(c);
                batch[std::size_t(s)].setValue(c, x);
                inputs[std::size_t(c)][std::size_t(s)] = x;
            }
            batch[std::size_t(s)].setVc(float(s));
        }
        QVERIFY(writeOnce(writer, dir.path(), batch, false));
        const std::vector<float> v = readFloats(dir.path() + "/Data/Data_000.dat");
        QCOMPARE(v.size(), std::size_t(n) * std::size_t(channels + 1));
        for (int c = 0; c < channels; ++c) {
            FirChannels alone(1);
            std::copy(inputs[std::size_t(c)].begin(), inputs[std::size_t(c)].end(), alone.inputs(0, n));
            std::vector<float> expected(static_cast<std::size_t>(n));
            alone.run(0, *writer.getFilter(), n, expected.data(), 1);
            for (int s = 0; s < n; ++s) {
                if (v[std::size_t(s) * std::size_t(channels + 1) + std::size_t(c)] != expected[std::size_t(s)])
                    QFAIL(qPrintable(QString("channel %1, sample %2").arg(c).arg(s)));
            }
        }
        for (int s = 0; s < n; ++s)
            QCOMPARE(v[std::size_t(s) * std::size_t(channels + 1) + std::size_t(channels)], float(s));
    }

    // The merge job replaces the recorded channels before the start: every
    // listed position is filtered and written, not only the header's.
    void datReplacedChannels()
    {
        QTemporaryDir dir;
        Probed<pnq::BinaryDataWriter> writer(channelsOneAndThree(), 0);
        QVERIFY(writer.setChannels({0, 1, 2}, {0, 2, 3}));
        QVERIFY(writeOnce(writer, dir.path(), packets(2, 3), false));
        const std::vector<float> v = readFloats(dir.path() + "/Data/Data_000.dat");
        QCOMPARE(v, (std::vector<float>{1, 2, 3, 0, 11, 12, 13, 1}));
    }

    // ABF: the header's range, ten counts per mV, this program as creator.
    void abfValues()
    {
        QTemporaryDir dir;
        Probed<pnq::AbfDataWriter> writer(channelsOneAndThree());
        std::vector<DataPacket> batch = packets(3);
        batch[0].setValue(0, 100.0f);  // half the range
        batch[0].setVc(100.0f);
        batch[1].setVc(3276.75f);      // past the voltage's span
        batch[2].setValue(0, -400.0f); // past the range
        QVERIFY(writeOnce(writer, dir.path(), batch, false,
                          "GLV Version: 2.0\n\nChannels: 3\nActive channels: 1 3\n"));
        writer.closeAbfFile();
        ABF abf;
        QCOMPARE(abf.Open(dir.path() + "/Data/Data_CH001_000.abf", QIODevice::ReadOnly), 1);
        QVERIFY(abf.ReadAllSections() > 0);
        qint16 raw[6] = {};
        QCOMPARE(abf.ReadRawData(raw, 0, sizeof raw), 1);
        QCOMPARE(raw[0], qint16(16384));
        QCOMPARE(raw[1], qint16(1000));
        QCOMPARE(raw[3], qint16(32767));
        QCOMPARE(raw[4], qint16(-32768));
        QCOMPARE(abf.fileInfo().get(AbfFileInfo::uCreatorVersion), 0x01040600u);
        QVERIFY(QFile::exists(dir.path() + "/Data/Data_CH003_000.abf"));
        QVERIFY(readAll(dir.path() + "/Data/Data_CH001_000.abf").contains(QByteArray("PNQ\0", 4)));
    }

    // A folder that cannot be made fails the start of every format.
    void startFailsWithoutFolder_data()
    {
        QTest::addColumn<int>("fileType");
        QTest::newRow("dat") << int(ExportJob::Dat);
        QTest::newRow("csv") << int(ExportJob::Csv);
        QTest::newRow("abf") << int(ExportJob::Abf);
    }
    void startFailsWithoutFolder()
    {
        QFETCH(int, fileType);
        QTemporaryDir dir;
        QFile blocker(dir.path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        std::unique_ptr<pnq::DataWriter> writer(ExportJob::makeWriter(fileType, channelsOneAndThree()));
        writer->writer()->setFileDir(blocker.fileName() + "/");
        QVERIFY(!writer->startSaving("GLV Version: 2.0\n", {}, QString(), false));
        QVERIFY(!writer->writer()->isSaving());
        QVERIFY(writer->getHeaderFileName().isEmpty());
    }

    // No range above 0: nothing is written.
    void abfWithoutRange()
    {
        QTemporaryDir dir;
        MfrHeader_t header = channelsOneAndThree();
        header.range = 0;
        Probed<pnq::AbfDataWriter> writer(header);
        QVERIFY(!writeOnce(writer, dir.path(), packets(1), false));
        QVERIFY(!QFileInfo::exists(dir.path() + "/Data"));
    }

    // A disk slower than the reader, the queue before the writer full: every
    // sample is exported, in order, and no error is reported.
    void slowDiskLosesNothing()
    {
        QTemporaryDir dir;
        const long long samples = 600000;
        // Instants this wide fill the ring long before the end.
        const int channels = 16;
        MemoryReader reader(channels, samples);
        struct SlowWriter : pnq::BinaryDataWriter
        {
            using pnq::BinaryDataWriter::BinaryDataWriter;
            ~SlowWriter() override
            {
                stop();
                waitForWorker();
            }
            void saveRows(const RowBlock *blocks, int n) override
            {
                // The first batch waits until the queue is full: the manager
                // then waits for the writer, the ring fills, the producer waits.
                for (int waited = 0; !full && waited < 60000; ++waited) {
                    const RowFeed *queue = feed.load();
                    full = queue && queue->isBacklogFull();
                    QThread::msleep(1);
                }
                QThread::msleep(1);
                pnq::BinaryDataWriter::saveRows(blocks, n);
            }
            std::atomic<bool> full{false};
            std::atomic<const RowFeed *> feed{nullptr};
        };
        auto *writer = new SlowWriter(reader.getHeader(), 0);
        writer->setFileDir(dir.path() + "/");
        writer->setFileName("Data");
        QVERIFY(writer->startSaving("GLV Version: 2.0\nChannels: 2\nActive channels: 1 2\n", {}, QString(), false));
        ExportJob job(std::make_unique<FileReaderProducer>(&reader), writer);
        writer->feed = job.getFeed();
        QCOMPARE(runToTheEnd(job), 0);
        QVERIFY(writer->full.load());
        QVERIFY(job.getProducer()->getBuffer().capacity() * RowBlock::Capacity < unsigned(samples));
        const std::vector<float> v = readFloats(dir.path() + "/Data/Data_000.dat");
        const std::size_t row = channels + 1;
        QCOMPARE(v.size(), row * std::size_t(samples));
        for (long long s = 0; s < samples; ++s) {
            const float *r = v.data() + std::size_t(s) * row;
            if (r[0] != MemoryReader::current(0, s, 0) || r[channels - 1] != MemoryReader::current(0, s, channels - 1)
                || r[channels] != MemoryReader::voltage(s))
                QFAIL(qPrintable(QString("sample %1").arg(s)));
        }
    }

    // A write error is reported once and finishes the producer: the job ends early.
    void writeErrorEndsTheJob()
    {
        QTemporaryDir dir;
        MemoryReader reader(1, 2000000);
        struct FullDisk : pnq::CsvDataWriter
        {
            using pnq::CsvDataWriter::CsvDataWriter;
            ~FullDisk() override
            {
                stop();
                waitForWorker();
            }
            bool writeToFile(const char *, qint64) override { return false; }
        };
        auto *writer = new FullDisk(reader.getHeader());
        writer->setFileDir(dir.path() + "/");
        QVERIFY(writer->startSaving("GLV Version: 2.0\nChannels: 2\nActive channels: 1 2\n", {}, QString(), false));
        ExportJob job(std::make_unique<FileReaderProducer>(&reader), writer);
        QCOMPARE(runToTheEnd(job), 1);
        QVERIFY(job.hasFailed());
        QVERIFY(writer->getWrittenSamples() < 2000000u);
    }

    // A filter thread that cannot be started fails the filtered copy as a
    // write error does: reported once, nothing written after it, the copy
    // short by whole rows (the first small batches go without helper threads).
    void filterThreadThatCannotStart()
    {
        if (std::thread::hardware_concurrency() < 2)
            QSKIP("no helper thread");
        QTemporaryDir dir;
        MemoryReader reader(4, 300000, 0, 100000);
        auto *writer = new pnq::BinaryDataWriter(reader.getHeader(), 3);
        writer->setFileDir(dir.path() + "/");
        writer->setFileName("Data");
        QVERIFY(writer->startSaving("GLV Version: 2.0\nChannels: 2\nActive channels: 1 2\n", {}, QString(), false));
        QVERIFY(FirChannels::threadsFor(*writer->getFilter(), 4, int(writer->getBatchSize())) > 1);
        QSignalSpy said(writer, &::DataWriter::errorSaving);
        const FirChannels::ThreadStart before = FirChannels::setThreadStart([](std::function<void()>) -> std::thread {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
        ExportJob job(std::make_unique<FileReaderProducer>(&reader), writer);
        MessageLog log;
        const int errors = runToTheEnd(job);
        FirChannels::setThreadStart(before);
        // No batch after the failed one is filtered or written.
        QCOMPARE(log.texts(QtCriticalMsg).size(), 1);
        QCOMPARE(errors, 1);
        QVERIFY(job.hasFailed());
        QCOMPARE(said.count(), 1);
        QCOMPARE(said.first().first().toString(), QString("FIR: a filter thread could not be started."));
        const qint64 row = 5 * sizeof(float);
        const qint64 size = QFileInfo(dir.path() + "/Data/Data_000.dat").size();
        QVERIFY(size < 300000 * row);
        QCOMPARE(size % row, 0);
    }

    // An ABF export left for an independent reader (a CTest after this one):
    // each file beside the values it must read back, within a count.
    void abfForAnIndependentReader()
    {
        const QString folder = TEST_ARTIFACTS_DIR "/export-abf";
        QDir(folder).removeRecursively();
        const long long samples = 5003;
        MemoryReader reader(2, samples);
        reader.header.range = 100000; // the reader's values stay within it
        auto *writer = new pnq::AbfDataWriter(reader.getHeader());
        writer->setFileDir(folder + "/");
        writer->setFileName("Data");
        QVERIFY(writer->startSaving("GLV Version: 2.0\nChannels: 2\nActive channels: 1 2\n", {}, QString(), false));
        ExportJob job(std::make_unique<FileReaderProducer>(&reader), writer);
        QCOMPARE(runToTheEnd(job), 0);
        writer->closeAbfFile();
        for (int c = 0; c < 2; ++c) {
            QFile expected(folder + QString("/Data/Data_CH%1_000.f32").arg(c + 1, 3, 10, QChar('0')));
            QVERIFY(expected.open(QIODevice::WriteOnly));
            std::vector<float> values;
            for (long long s = 0; s < samples; ++s) {
                values.push_back(MemoryReader::current(0, s, c));
                values.push_back(MemoryReader::voltage(s));
            }
            const qint64 bytes = qint64(values.size() * sizeof(float));
            QCOMPARE(expected.write(reinterpret_cast<const char *>(values.data()), bytes), bytes);
        }
    }
};

QTEST_MAIN(TestExportWriters)
#include "tst_ExportWriters.moc"
