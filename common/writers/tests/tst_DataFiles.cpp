// What the raw float and CSV files hold, record by record and number by number.
#include "common/testsupport/AbfWriter.h"
#include "common/testsupport/FileSizeLimit.h"
#include "common/testsupport/TextLines.h"
#include "helper_Writers.h"

#include <QtTest>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr double Rate = 10000;

// Packet i: current c is 1000 i + 10 (c + 1) + 0.5, the voltage -7.25 - i.
DataPacket shaped(int i, int currents)
{
    DataPacket p(currents, 1);
    for (int c = 0; c < currents; ++c)
        p.setValue(c, float(1000 * i + 10 * (c + 1)) + 0.5f);
    p.setVc(-7.25f - float(i));
    return p;
}

std::vector<DataPacket> shapedBatch(int n, int currents)
{
    std::vector<DataPacket> batch;
    for (int i = 0; i < n; ++i)
        batch.push_back(shaped(i, currents));
    return batch;
}

// Writes one batch into a fresh recording and returns the first data file.
template <class Writer>
QByteArray recordOnce(ProbedWriter<Writer> &writer, std::vector<DataPacket> batch, const QString &folder)
{
    writer.setFileDir(folder + "/");
    writer.setFileName("Data");
    if (!writer.startSaving(QString(), {}))
        return QByteArray();
    writer.deliver(std::move(batch));
    writer.stopSaving();
    return readAll(writer.getSavePath() + "Data_000" + writer.getExtension());
}

// The same instants as packets and as blocks of rows (the last one short).
// Currents within and beyond 200 pA, a NaN, a -0.0; the voltage varies.
struct Instants
{
    explicit Instants(int n, int currents)
    {
        for (int i = 0; i < n; ++i) {
            DataPacket p(currents, 1);
            for (int c = 0; c < currents; ++c)
                p.setValue(c, float((37 * i + 101 * c) % 701 - 350) * 0.73f);
            p.setVc(float(i % 97) * 2.5f - 120.0f);
            packets.push_back(p);
        }
        packets[5].setValue(1, std::numeric_limits<float>::quiet_NaN());
        packets[7].setValue(0, -0.0f);
        for (int first = 0; first < n; first += RowBlock::Capacity) {
            blocks.emplace_back(currents, qMin(RowBlock::Capacity, n - first));
            RowBlock &b = blocks.back();
            for (int i = 0; i < b.getRows(); ++i) {
                for (int c = 0; c < currents; ++c)
                    b.row(i)[c] = packets[std::size_t(first + i)].getValue(c);
                b.row(i)[currents] = packets[std::size_t(first + i)].vc;
            }
        }
    }
    std::vector<DataPacket> packets;
    std::vector<RowBlock> blocks;
};

// Every data file of a recording, by name: the bytes of raw and CSV files,
// the values of ABF files (their headers hold the time and a random id).
QMap<QString, QByteArray> dataFiles(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList({"*.dat", "*.csv", "*.abf"}, QDir::Files)) {
        if (!name.endsWith(".abf")) {
            files.insert(name, readAll(folder + name));
            continue;
        }
        const AbfFileContent content(folder + name);
        files.insert(name, QByteArray(reinterpret_cast<const char *>(content.values.constData()),
                                      int(content.values.size() * int(sizeof(qint16)))));
    }
    return files;
}

// A recording of the instants, handed over as packets or as rows; its folder.
template <class Writer>
QString recordInstants(Writer &writer, const Instants &instants, bool asRows, const QString &folder)
{
    writer.setFileDir(folder + "/");
    writer.setFileName("Data");
    if (!writer.startSaving(QString(), {}))
        return QString();
    if (asRows)
        writer.receiveRows(instants.blocks.data(), int(instants.blocks.size()));
    else
        writer.deliver(instants.packets);
    writer.stopSaving();
    return writer.getSavePath();
}


// The instants in three parts, each handed over on its own, as packets or
// as rows; the size limit (when set) is in force for the second part and,
// unless room comes back, for the rest of the recording. A note, when asked
// for, comes after the second part, at 0.5 s.
template <class Writer>
QString recordInThirds(Writer &writer, const Instants &instants, bool asRows, const QString &folder, rlim_t limit,
                       bool roomBack, bool note)
{
    writer.setFileDir(folder + "/");
    writer.setFileName("Data");
    if (!writer.startSaving(QString(), {}))
        return QString();
    const int blocks = int(instants.blocks.size()) / 3;
    const std::size_t packets = instants.packets.size() / 3;
    std::unique_ptr<FileSizeLimit> full;
    for (int part = 0; part < 3; ++part) {
        if (part == 1 && limit > 0)
            full = std::make_unique<FileSizeLimit>(limit);
        if (part == 2 && roomBack)
            full.reset();
        if (part == 2 && note)
            writer.onReceiveTag("00:00:00.500", "a note");
        if (asRows) {
            writer.receiveRows(instants.blocks.data() + part * blocks, blocks);
        } else {
            const auto first = instants.packets.begin() + std::ptrdiff_t(part * packets);
            std::vector<DataPacket> batch(first, first + std::ptrdiff_t(packets));
            writer.receiveBuffer(&batch);
        }
    }
    writer.stopSaving();
    return writer.getSavePath();
}

// A recording of the instants in three parts by a writer of the format;
// its data files' contents, by name (see dataFiles()).
QMap<QString, QByteArray> recordFormatInThirds(const QString &format, const QVector<bool> &off, const Instants &instants,
                                               bool asRows, const QString &folder, rlim_t limit, bool roomBack,
                                               bool note, QStringList *errors)
{
    QString saved;
    auto watch = [errors](DataWriter &w) {
        QObject::connect(&w, &DataWriter::errorSaving, [errors](const QString &m) { *errors << m; });
    };
    if (format == "dat") {
        ProbedWriter<BinaryDataWriter> writer(4, 1, Rate, off);
        watch(writer);
        saved = recordInThirds(writer, instants, asRows, folder, limit, roomBack, note);
    } else if (format == "csv") {
        ProbedWriter<CsvDataWriter> writer(4, 1, Rate, off);
        watch(writer);
        saved = recordInThirds(writer, instants, asRows, folder, limit, roomBack, note);
    } else {
        TestAbfWriter writer(4, 1, Rate, off);
        watch(writer);
        saved = recordInThirds(writer, instants, asRows, folder, limit, roomBack, note);
        writer.closeAbfFile();
    }
    return saved.isEmpty() ? QMap<QString, QByteArray>() : dataFiles(saved);
}

// A recording of the batches by the writer, the disk full (see
// FileSizeLimit) at `limit` bytes a file from the first one on; its folder,
// and the samples the writer counts as written.
template <class Writer>
QString recordOnFullDisk(Writer &writer, const std::vector<std::vector<DataPacket>> &batches, const QString &folder,
                         rlim_t limit, quint64 *written)
{
    writer.setFileDir(folder + "/");
    writer.setFileName("Data");
    if (!writer.startSaving(QString(), {}))
        return QString();
    {
        const FileSizeLimit full(limit);
        for (std::vector<DataPacket> batch : batches)
            writer.receiveBuffer(&batch);
    }
    writer.stopSaving();
    *written = writer.getWrittenSamples();
    return writer.getSavePath();
}

// The sample instants a recording's data files of the format hold whole (ABF:
// those every channel file holds); -1 when a file is not as the format writes it.
qint64 instantsIn(const QString &folder, const QString &format, int columns)
{
    qint64 held = std::numeric_limits<qint64>::max();
    const QStringList names = QDir(folder).entryList({"*." + format}, QDir::Files);
    for (const QString &name : names) {
        const QString path = folder + name;
        if (format == "abf") {
            const AbfFileContent file(path);
            if (!file.ok)
                return -1;
            held = qMin(held, qint64(file.values.size() / 2));
        } else if (format == "csv") {
            const QByteArray text = readAll(path);
            if (!text.isEmpty() && !text.endsWith('\n'))
                return -1;
            held = qMin(held, qMax(qint64(0), qint64(text.count('\n')) - 1));
        } else {
            const qint64 bytes = QFileInfo(path).size();
            if (bytes % (columns * 4) != 0)
                return -1;
            held = qMin(held, bytes / (columns * 4));
        }
    }
    return names.isEmpty() ? -1 : held;
}

} // namespace

class TestDataFiles : public QObject
{
    Q_OBJECT

private slots:
    // ".dat" records: the active currents, then one voltage float (0.0
    // without a voltage channel). Column -1 is the voltage, -2 a 0.0.
    void datRecords_data()
    {
        QTest::addColumn<int>("currents");
        QTest::addColumn<int>("voltages");
        QTest::addColumn<QVector<bool>>("off");
        QTest::addColumn<int>("packetCurrents");
        QTest::addColumn<QVector<int>>("columns");
        QTest::newRow("channels 2 and 4 off, voltage: 12 bytes")
            << 4 << 1 << QVector<bool>{false, true, false, true} << 4 << QVector<int>{0, 2, -1};
        QTest::newRow("all off, voltage: 4 bytes") << 4 << 1 << QVector<bool>(4, true) << 4 << QVector<int>{-1};
        QTest::newRow("no voltage channel") << 4 << 0 << QVector<bool>(4, false) << 4
                                            << QVector<int>{0, 1, 2, 3, -2};
        QTest::newRow("two voltage channels count as one") << 2 << 2 << QVector<bool>() << 2
                                                           << QVector<int>{0, 1, -1};
        QTest::newRow("missing flags mean on") << 3 << 1 << QVector<bool>{true} << 3 << QVector<int>{1, 2, -1};
        QTest::newRow("packet narrower than the writer") << 4 << 1 << QVector<bool>{false, false, true, false} << 2
                                                          << QVector<int>{0, 1, -2, -1};
        QTest::newRow("no-dither value after the currents") << 2 << 1 << QVector<bool>() << 3
                                                             << QVector<int>{0, 1, -1};
    }
    void datRecords()
    {
        QFETCH(int, currents);
        QFETCH(int, voltages);
        QFETCH(QVector<bool>, off);
        QFETCH(int, packetCurrents);
        QFETCH(QVector<int>, columns);
        QTemporaryDir dir;
        ProbedWriter<BinaryDataWriter> writer(currents, voltages, Rate, off);
        const int n = 3;
        const std::vector<DataPacket> batch = shapedBatch(n, packetCurrents);
        const std::vector<float> values = floatsOf(recordOnce(writer, batch, dir.path()));

        std::vector<float> expected;
        for (int i = 0; i < n; ++i) {
            for (int c : columns)
                expected.push_back(c >= 0 ? batch[std::size_t(i)].getValue(c) : c == -1 ? batch[std::size_t(i)].vc : 0.0f);
        }
        QCOMPARE(values, expected);
        QCOMPARE(writer.recordFloats(), columns.size());
    }

    // A recording read back reaches the writers as blocks of rows: each
    // format writes from them what it writes from the same instants as
    // packets, with every channel recorded (rows copied whole) or not.
    void rowsWriteAsPackets_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVector<bool>>("off");
        for (const QString format : {"dat", "csv", "abf"}) {
            QTest::newRow(qPrintable(format + ", every channel")) << format << QVector<bool>(4, false);
            QTest::newRow(qPrintable(format + ", channel 3 off")) << format << QVector<bool>{false, false, true, false};
        }
    }
    void rowsWriteAsPackets()
    {
        QFETCH(QString, format);
        QFETCH(QVector<bool>, off);
        QTemporaryDir dir;
        const Instants instants(301, 4);
        QMap<QString, QByteArray> written[2];
        for (int asRows = 0; asRows < 2; ++asRows) {
            const QString folder = dir.path() + (asRows ? "/rows" : "/packets");
            QString saved;
            if (format == "dat") {
                ProbedWriter<BinaryDataWriter> writer(4, 1, Rate, off);
                saved = recordInstants(writer, instants, asRows, folder);
            } else if (format == "csv") {
                ProbedWriter<CsvDataWriter> writer(4, 1, Rate, off);
                saved = recordInstants(writer, instants, asRows, folder);
            } else {
                TestAbfWriter writer(4, 1, Rate, off);
                saved = recordInstants(writer, instants, asRows, folder);
                writer.closeAbfFile();
            }
            QVERIFY(!saved.isEmpty());
            written[asRows] = dataFiles(saved);
        }
        QCOMPARE(written[0].size(), format == "abf" ? 4 - off.count(true) : 1);
        QCOMPARE(written[1], written[0]);
    }

    // A write that fails in the middle of the second of three parts: the
    // recording keeps what came before the failure, cut back to whole rows
    // (ABF: every channel file the same number of samples), and nothing
    // after it, whether room comes back for the third part or the disk stays
    // full. So each data file is a prefix of the same recording made without
    // a failure, taken line by line for CSV, whose lines differ in length:
    // the cut frees the bytes of a long line, which a shorter later one
    // would fit into. Every channel recorded (raw rows copied whole) or not.
    // An ABF file ends with its data, also when a note made after the
    // failure (at a time past the data) waits for the close: no tag follows.
    void nothingAfterAFailedWrite_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("asRows");
        QTest::addColumn<QVector<bool>>("off");
        QTest::addColumn<bool>("roomBack");
        QTest::addColumn<bool>("note");
        const QVector<bool> all(4, false);
        const QVector<bool> third{false, false, true, false};
        for (const QString format : {"dat", "csv", "abf"}) {
            for (const bool roomBack : {true, false}) {
                const QString room = roomBack ? ", room back" : ", disk stays full";
                QTest::newRow(qPrintable(format + ", rows, every channel" + room))
                    << format << true << all << roomBack << false;
                QTest::newRow(qPrintable(format + ", rows, channel 3 off" + room))
                    << format << true << third << roomBack << false;
                QTest::newRow(qPrintable(format + ", packets" + room)) << format << false << all << roomBack << false;
            }
        }
        QTest::newRow("abf, packets, a note after the failure, room back") << "abf" << false << all << true << true;
    }
    void nothingAfterAFailedWrite()
    {
        QFETCH(QString, format);
        QFETCH(bool, asRows);
        QFETCH(QVector<bool>, off);
        QFETCH(bool, roomBack);
        QFETCH(bool, note);
        QTemporaryDir dir;
        const int part = 16 * RowBlock::Capacity;
        const Instants instants(3 * part, 4);
        QStringList errors;
        const QMap<QString, QByteArray> clean =
            recordFormatInThirds(format, off, instants, asRows, dir.path() + "/clean", 0, true, false, &errors);
        QVERIFY(errors.isEmpty());
        QCOMPARE(clean.size(), format == "abf" ? 4 - off.count(true) : 1);
        const QByteArray cleanFirst = clean.first();

        // Where the second part fails: half-way through a row for raw data
        // and ABF; for CSV at the last byte of its longest line, so that the
        // cut frees all but one byte of it.
        const int columns = 5 - off.count(true);
        qint64 limit = 0;
        qint64 kept = 0; // bytes (ABF: values) the failed file keeps
        if (format == "dat") {
            kept = qint64(part + part / 2) * columns * 4;
            limit = kept + 7;
        } else if (format == "abf") {
            kept = 2 * qint64(part + part / 2);
            limit = 3072 + 2 * kept + 3;
        } else {
            const QList<QByteArray> lines = cleanFirst.split('\n');
            qint64 at = 0;
            for (int l = 0; l <= part; ++l)
                at += lines.at(l).size() + 1;
            int longest = part + 1;
            for (int l = part + 1; l <= 2 * part; ++l) {
                if (lines.at(l).size() > lines.at(longest).size())
                    longest = l;
            }
            for (int l = part + 1; l < longest; ++l)
                at += lines.at(l).size() + 1;
            kept = at;
            limit = at + lines.at(longest).size();
            // The fixture shows the fault: a later line fits into the freed bytes.
            QVERIFY(lines.at(2 * part + 1).size() + 1 <= lines.at(longest).size());
        }

        const QMap<QString, QByteArray> failed =
            recordFormatInThirds(format, off, instants, asRows, dir.path() + "/failed", rlim_t(limit), roomBack, note,
                                 &errors);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(failed.keys(), clean.keys());
        for (auto f = failed.begin(); f != failed.end(); ++f) {
            const QByteArray &got = f.value();
            const QByteArray &whole = clean.value(f.key());
            if (format == "csv") {
                QVERIFY(got.endsWith('\n'));
                const QString line = firstLineNotIn(got, whole);
                QVERIFY2(line.isEmpty(), qPrintable(line));
            } else if (format == "dat") {
                QCOMPARE(got.size() % (columns * 4), 0);
            }
            QVERIFY2(whole.startsWith(got), qPrintable(f.key() + ": not a prefix of the recording"));
            QCOMPARE(got.size(), format == "abf" ? int(kept) * 2 : int(kept));
            if (format == "abf") {
                // The size of the cut back: nothing after the data.
                const QString path = dir.path() + "/failed/Data/" + f.key();
                QCOMPARE(QFileInfo(path).size(), 3072 + 2 * kept);
                const AbfFileContent file(path);
                for (qint32 time : file.tagTimes())
                    QVERIFY2(time < file.values.size(), qPrintable(QString("%1: a tag at %2").arg(f.key()).arg(time)));
            }
        }
    }

    // What a writer counts as written after its writes failed is what its
    // files hold: the report of the failure tells the user how much of the
    // recording is missing by it. Every write fails (the disk full before
    // the first batch), or the second batch fails half-way through a row and
    // is cut back. ABF: a file per channel, each after a 3,072-byte header,
    // 4 bytes (current and voltage) a sample.
    void writtenIsWhatTheFilesHold_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("kept"); // instants the files keep
        for (const QString format : {"dat", "csv", "abf"}) {
            QTest::newRow(qPrintable(format + ", every write fails")) << format << 0;
            QTest::newRow(qPrintable(format + ", the second batch fails half-way")) << format << 1500;
        }
    }
    void writtenIsWhatTheFilesHold()
    {
        QFETCH(QString, format);
        QFETCH(int, kept);
        QTemporaryDir dir;
        const int batch = 1000;
        std::vector<std::vector<DataPacket>> batches;
        for (int b = 0; b < 3; ++b)
            batches.push_back(numberedBatch(qint64(b) * batch, batch));
        const quint64 made = 3 * batch;
        const QVector<bool> all(4, false);
        const int columns = 5;

        // A few bytes more than the instants kept: the cut takes them off.
        rlim_t limit = 0;
        if (format == "dat") {
            limit = rlim_t(kept) * columns * 4 + 7;
        } else if (format == "abf") {
            limit = 3072 + rlim_t(kept) * 4 + 3;
        } else {
            QByteArray text = CsvDataWriter::columnRow({0, 1, 2, 3}, true);
            const std::size_t head = std::size_t(text.size());
            text.resize(int(head) + (3 * batch) * CsvDataWriter::rowChars(4));
            char *end = text.data() + head;
            for (int b = 0; b < 2; ++b)
                end = CsvDataWriter::putRows(end, batches[std::size_t(b)].data(), batch, {0, 1, 2, 3}, true);
            text.truncate(int(end - text.constData()));
            const QList<QByteArray> lines = text.split('\n');
            qint64 at = 0;
            for (int l = 0; l <= kept; ++l)
                at += lines.at(l).size() + 1;
            limit = rlim_t(at + 3);
        }

        quint64 written = 0;
        QStringList errors;
        QString saved;
        auto record = [&](auto &writer) {
            QObject::connect(&writer, &DataWriter::errorSaving, [&errors](const QString &m) { errors << m; });
            saved = recordOnFullDisk(writer, batches, dir.path(), limit, &written);
        };
        if (format == "dat") {
            ProbedWriter<BinaryDataWriter> writer(4, 1, Rate, all);
            record(writer);
        } else if (format == "csv") {
            ProbedWriter<CsvDataWriter> writer(4, 1, Rate, all);
            record(writer);
        } else {
            TestAbfWriter writer(4, 1, Rate, all);
            record(writer);
            writer.closeAbfFile();
        }
        QVERIFY(!saved.isEmpty());
        QCOMPARE(errors.size(), 1);
        const qint64 held = instantsIn(saved, format, columns);
        QCOMPARE(held, qint64(kept));
        QCOMPARE(written, quint64(held));
        QCOMPARE(made - written, made - quint64(kept));
    }

    // The records of a block of rows are those of the same instants as
    // packets, for any channel set (narrower than the block, out of order,
    // every channel), with and without the voltage, and with a gap after
    // each record (a time column), which stays as it was.
    void blockRecordsAsPackets_data()
    {
        QTest::addColumn<QVector<int>>("channels");
        QTest::addColumn<bool>("voltage");
        QTest::addColumn<bool>("gap");
        const QList<QPair<QString, QVector<int>>> sets{
            {"{0,1} of 4", {0, 1}}, {"{1,2}", {1, 2}}, {"{2,0}", {2, 0}}, {"all", {0, 1, 2, 3}}};
        for (const auto &set : sets) {
            for (const bool voltage : {true, false}) {
                for (const bool gap : {false, true}) {
                    QTest::newRow(qPrintable(set.first + (voltage ? ", voltage" : ", no voltage")
                                             + (gap ? ", time column" : "")))
                        << set.second << voltage << gap;
                }
            }
        }
    }
    void blockRecordsAsPackets()
    {
        QFETCH(QVector<int>, channels);
        QFETCH(bool, voltage);
        QFETCH(bool, gap);
        const Instants instants(301, 4);
        const int stride = channels.size() + 1 + (gap ? 1 : 0);
        const std::size_t floats = instants.packets.size() * std::size_t(stride);
        const float untouched = -12345.5f;
        std::vector<float> fromPackets(floats, untouched);
        std::vector<float> fromBlocks(floats, untouched);
        BinaryDataWriter::fillRecords(instants.packets.data(), int(instants.packets.size()), channels, voltage,
                                      fromPackets.data(), stride);
        float *out = fromBlocks.data();
        for (const RowBlock &block : instants.blocks) {
            BinaryDataWriter::fillRecords(block, channels, voltage, out, stride);
            out += std::size_t(block.getRows()) * std::size_t(stride);
        }
        // Bytes, not floats: the NaN and the -0.0 as they are.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(fromBlocks.data()), int(floats * sizeof(float))),
                 QByteArray(reinterpret_cast<const char *>(fromPackets.data()), int(floats * sizeof(float))));
        const std::size_t i = 9;
        QCOMPARE(fromBlocks[i * std::size_t(stride)], instants.packets[i].getValue(channels.first()));
        QCOMPARE(fromBlocks[i * std::size_t(stride) + std::size_t(channels.size())],
                 voltage ? instants.packets[i].vc : 0.0f);
        if (gap)
            QCOMPARE(fromBlocks[i * std::size_t(stride) + std::size_t(stride - 1)], untouched);
    }

    // One batch, one write: 10,000 packets of two currents and the voltage
    // (ten of the writer's own batches at 10 kHz).
    void datBatchIsOneWrite()
    {
        QTemporaryDir dir;
        ProbedWriter<BinaryDataWriter> writer(4, 1, Rate, {false, true, false, true});
        QVERIFY(writer.getBatchSize() == 1000);
        recordOnce(writer, shapedBatch(10000, 4), dir.path());
        QCOMPARE(writer.writeSizes(), std::vector<qint64>{120000});
    }

    // The CSV column row and rows. Without a voltage channel every line
    // ends with ",".
    void csvRows_data()
    {
        QTest::addColumn<int>("voltages");
        QTest::addColumn<QVector<bool>>("off");
        QTest::addColumn<QString>("expected");
        QTest::newRow("channels 1 and 3, voltage")
            << 1 << QVector<bool>{false, true, false, true}
            << "current channel 1,current channel 3,voltage channel [mV]\n"
               "10.5,30.5,-7.25\n1010.5,1030.5,-8.25\n";
        QTest::newRow("no voltage channel") << 0 << QVector<bool>{false, true, false, true}
                                            << "current channel 1,current channel 3,\n10.5,30.5,\n1010.5,1030.5,\n";
        QTest::newRow("all off") << 1 << QVector<bool>(4, true) << "voltage channel [mV]\n-7.25\n-8.25\n";
        QTest::newRow("nothing at all") << 0 << QVector<bool>(4, true) << "\n\n\n";
    }
    void csvRows()
    {
        QFETCH(int, voltages);
        QFETCH(QVector<bool>, off);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        ProbedWriter<CsvDataWriter> writer(4, voltages, Rate, off);
        QCOMPARE(QString::fromLatin1(recordOnce(writer, shapedBatch(2, 4), dir.path())), expected);
        QCOMPARE(writer.writeSizes().size(), std::size_t(1));
    }

    // Numbers as C's "%g": six significant digits, the C locale.
    void csvNumbers_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1234567") << 1234567.0f << "1.23457e+06";
        QTest::newRow("0.1") << 0.1f << "0.1";
        QTest::newRow("100") << 100.0f << "100";
        QTest::newRow("12.345678") << 12.345678f << "12.3457";
        QTest::newRow("-0.000123") << -0.000123f << "-0.000123";
        QTest::newRow("1e-05") << 1e-05f << "1e-05";
        QTest::newRow("123456") << 123456.0f << "123456";
        QTest::newRow("999999.5") << 999999.5f << "1e+06";
        QTest::newRow("0") << 0.0f << "0";
        QTest::newRow("-0") << -0.0f << "-0";
        QTest::newRow("longest") << -1.17549435e-38f << "-1.17549e-38";
        QTest::newRow("smallest") << std::numeric_limits<float>::denorm_min() << "1.4013e-45";
        QTest::newRow("largest") << std::numeric_limits<float>::max() << "3.40282e+38";
        QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << "nan";
        QTest::newRow("inf") << std::numeric_limits<float>::infinity() << "inf";
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << "-inf";
    }
    void csvNumbers()
    {
        QFETCH(float, value);
        QFETCH(QString, text);
        char out[CsvDataWriter::MaxNumberChars];
        const char *end = CsvDataWriter::putNumber(out, value);
        QCOMPARE(QString::fromLatin1(out, int(end - out)), text);
        char reference[32];
        std::snprintf(reference, sizeof reference, "%g", double(value));
        QCOMPARE(QString::fromLatin1(out, int(end - out)), QString::fromLatin1(reference));
    }

    // Split CSV recordings: only the first file has the column row.
    void csvColumnRowOnlyInFirstFile()
    {
        QTemporaryDir dir;
        ManualClock time;
        ProbedWriter<CsvDataWriter> writer(2, 1, Rate);
        splitEveryMinute(writer, dir.path(), time);
        QVERIFY(writer.startSaving(QString(), {}));
        writer.deliver(shapedBatch(1, 2));
        time.ms += 60000;
        writer.deliver(shapedBatch(1, 2));
        writer.stopSaving();
        QCOMPARE(readAll(writer.getSavePath() + "Data_000.csv"),
                 QByteArray("current channel 1,current channel 2,voltage channel [mV]\n10.5,20.5,-7.25\n"));
        QCOMPARE(readAll(writer.getSavePath() + "Data_001.csv"), QByteArray("10.5,20.5,-7.25\n"));
    }

    // Replaced channels: the values read from the given packet positions, in
    // that order, recorded under the given numbers (header, CSV columns, ABF
    // files). Refused for lists of different lengths and while saving.
    void replacedChannels()
    {
        QTemporaryDir dir;
        const std::vector<DataPacket> batch = shapedBatch(3, 4);
        const QVector<int> positions{3, 0};
        const QVector<int> numbers{5, 1};

        ProbedWriter<BinaryDataWriter> dat(4, 1, Rate);
        QVERIFY(!dat.setChannels({0}, {}));
        QVERIFY(dat.setChannels(positions, numbers));
        const std::vector<float> v = floatsOf(recordOnce(dat, batch, dir.path() + "/dat"));
        QCOMPARE(v, (std::vector<float>{40.5f, 10.5f, -7.25f, 1040.5f, 1010.5f, -8.25f, 2040.5f, 2010.5f, -9.25f}));
        QVERIFY(readAll(dat.getSavePath() + "Data.glv").endsWith("Active channels: 6 2\n"));

        ProbedWriter<CsvDataWriter> csv(4, 1, Rate);
        QVERIFY(csv.setChannels(positions, numbers));
        const QByteArray text = recordOnce(csv, batch, dir.path() + "/csv");
        QVERIFY(text.startsWith("current channel 6,current channel 2,voltage channel [mV]\n40.5,10.5,-7.25\n"));

        TestAbfWriter abf(4, 1, Rate);
        QVERIFY(abf.setChannels(positions, numbers));
        abf.setFileDir(dir.path() + "/abf/");
        abf.setFileName("Data");
        QVERIFY(abf.startSaving(QString(), {}));
        QVERIFY(!abf.setChannels({0}, {0}));
        abf.deliver(batch);
        abf.stopSaving();
        abf.closeAbfFile();
        const QString base = abf.getSavePath() + "Data";
        QVERIFY(QFile::exists(base + "_CH006_000.abf"));
        QVERIFY(QFile::exists(base + "_CH002_000.abf"));
        QCOMPARE(QDir(abf.getSavePath()).entryList({"*.abf"}).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDataFiles)
#include "tst_DataFiles.moc"
