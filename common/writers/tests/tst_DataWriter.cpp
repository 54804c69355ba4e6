// The recording as a whole: folder, header, data-file numbering and splits,
// automatic stop, setters while saving, failures at the start and in writing.
// Batches are handed to the writer on the test thread, as its worker would.
#include "common/testsupport/MessageLog.h"
#include "common/testsupport/AbfWriter.h"
#include "common/testsupport/FileSizeLimit.h"
#include "helper_Writers.h"

#include "common/writers/RecordingFolder.h"

#include <QtTest>

#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <thread>

namespace {

const QString Template = QStringLiteral("TWK test header\n");

// 10 kHz; the tests hand batches of 10,000 packets (a second each) over.
constexpr double Rate = 10000;
constexpr int Batch = 10000;
// A raw recording's row: the 4 currents and the voltage, as floats.
constexpr int RowBytes = 5 * int(sizeof(float));

// A writer of raw data or CSV: 4 currents and the voltage at Rate.
std::unique_ptr<DataWriter> splittableWriter(bool csv)
{
    if (csv)
        return std::make_unique<ProbedWriter<CsvDataWriter>>(4, 1, Rate);
    return std::make_unique<ProbedWriter<BinaryDataWriter>>(4, 1, Rate);
}


// A writer whose files cannot be cut back after a failed write.
template <class Writer>
class Uncuttable : public Writer
{
public:
    Uncuttable() : Writer(4, 1, Rate, QVector<bool>()) {}
    ~Uncuttable() override
    {
        this->stop();
        this->waitForWorker();
    }

protected:
    bool cutFile(QFileDevice &, qint64) override
    {
        errno = EIO;
        return false;
    }
};

// An ABF writer that cannot write a header block again either.
class StuckHeaderAbfWriter : public TestAbfWriter
{
public:
    using TestAbfWriter::TestAbfWriter;

protected:
    int rewriteBlock(ABF &, HeaderBlock) override
    {
        errno = EIO;
        return ABF::WriteFailed;
    }
};

// The sizing rules of every writer, as a variant sees them.
struct Sizing : DataWriter {
    using DataWriter::backlogFor;
    using DataWriter::batchFor;
};

} // namespace

class TestDataWriter : public QObject
{
    Q_OBJECT

private slots:
    void constructed()
    {
        MessageLog log;
        {
            // A tenth of a second of samples, at least 1000.
            BinaryDataWriter slow(1, 1, 1000, {});
            QCOMPARE(slow.getBatchSize(), 1000u);
            QVERIFY(!slow.enabled.load());
            CsvDataWriter fast(1, 1, 200000.7, {});
            QCOMPARE(fast.getBatchSize(), 20000u);
        }
        QCOMPARE(log.texts(QtInfoMsg),
                 (QStringList{"Data Writer: Buffered consumer deleted", "Binary Data Writer: Buffered consumer deleted"}));
    }

    // Any rate, down to none and up to past every count, sizes its batch and
    // queue with a defined number: at a bound, never a wrapped one.
    void sizing_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<unsigned int>("batch");
        QTest::addColumn<std::size_t>("backlog");
        QTest::newRow("1 kHz") << 1e3 << 1000u << std::size_t(2622);
        QTest::newRow("200 kHz") << 2e5 << 20000u << std::size_t(40);
        QTest::newRow("100 MHz") << 1e8 << 10000000u << std::size_t(40);
        QTest::newRow("1e-300 Hz") << 1e-300 << 1000u << std::size_t(1 << 18);
        QTest::newRow("0 Hz") << 0.0 << 1000u << std::size_t(263);
        QTest::newRow("-5 Hz") << -5.0 << 1000u << std::size_t(263);
        QTest::newRow("nan") << std::nan("") << 1000u << std::size_t(263);
        QTest::newRow("inf") << HUGE_VAL << UINT_MAX << std::size_t(1);
        QTest::newRow("2e28 Hz") << 2e28 << UINT_MAX << SIZE_MAX;
        QTest::newRow("1e300 Hz") << 1e300 << UINT_MAX << SIZE_MAX;
    }
    void sizing()
    {
        QFETCH(double, rate);
        QFETCH(unsigned int, batch);
        QFETCH(std::size_t, backlog);
        QCOMPARE(Sizing::batchFor(rate), batch);
        QCOMPARE(Sizing::backlogFor(rate, batch), backlog);
    }

    // Folder and file names. A taken folder gets "_01", "_02", ... while the
    // files inside keep the recording's name.
    void names_data()
    {
        QTest::addColumn<bool>("setters");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("no setter") << false << QString() << QStringList() << "save" << "save";
        QTest::newRow("free") << true << "/" << QStringList() << "Data" << "Data";
        QTest::newRow("taken") << true << "/" << QStringList{"Data"} << "Data_01" << "Data";
        QTest::newRow("taken twice") << true << "/" << QStringList{"Data", "Data_01"} << "Data_02" << "Data";
        QTest::newRow("prefix without slash") << true << "/pre" << QStringList() << "preData" << "Data";
    }
    void names()
    {
        QFETCH(bool, setters);
        QFETCH(QString, prefix);
        QFETCH(QStringList, taken);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QTemporaryDir dir;
        for (const QString &t : taken)
            QVERIFY(QDir(dir.path()).mkdir(t));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));

        BinaryDataWriter writer(1, 1, Rate, {});
        if (setters) {
            writer.setFileDir(dir.path() + prefix);
            writer.setFileName(name);
        }
        QSignalSpy paths(&writer, &DataWriter::updateSavePath);
        const bool started = writer.startSaving(Template, {});
        writer.stopSaving();
        QDir::setCurrent(previous);
        QVERIFY(started);

        const QString expected = setters ? dir.path() + "/" + folder : "./" + folder;
        QCOMPARE(writer.getSavePath(), expected + "/");
        QCOMPARE(paths.count(), 1);
        QCOMPARE(paths.at(0).at(0).toString(), expected);
        QCOMPARE(writer.getFileName(), name + ".dat");
        const QString inside = dir.path() + "/" + folder + "/" + name;
        QVERIFY(QFile::exists(inside + ".glv"));
        QVERIFY(QFile::exists(inside + "_000.dat"));
        QVERIFY(!QFile::exists(inside + "_001.dat"));
    }

    // Another recording of the same name makes its folder between this
    // one's look at the name and its own folder: the folders stay two.
    void folderMadeMeanwhile_data()
    {
        QTest::addColumn<bool>("working");
        QTest::newRow("recording") << false;
        QTest::newRow("working folder") << true;
    }
    void folderMadeMeanwhile()
    {
        struct Raced : ProbedWriter<BinaryDataWriter> {
            using ProbedWriter<BinaryDataWriter>::ProbedWriter;
            utils::NewFolder makeDirectory(const QString &path) override
            {
                if (!raced)
                    raced = QDir().mkdir(path);
                return ProbedWriter<BinaryDataWriter>::makeDirectory(path);
            }
            bool raced = false;
        };
        QFETCH(bool, working);
        const QString suffix = working ? QString(DataWriter::IncompleteSuffix) : QString();
        QTemporaryDir dir;
        Raced writer(1, 1, Rate);
        writer.setFileDir(dir.path() + "/");
        writer.setFileName("Data");
        writer.setWorkingFolder(working);
        QVERIFY(writer.startSaving(Template, {}));
        writer.stopSaving();
        QVERIFY(writer.raced);
        QCOMPARE(writer.getSavePath(), dir.path() + "/Data_01" + suffix + "/");
        QVERIFY(QDir(dir.path() + "/Data" + suffix).isEmpty());
    }

    // A name taken while the recording was written, by a folder or by a
    // link whose target is gone: the working folder takes the next name.
    void finalNameTakenMeanwhile_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("folder") << false;
        QTest::newRow("dangling link") << true;
    }
    void finalNameTakenMeanwhile()
    {
        QFETCH(bool, link);
        QTemporaryDir dir;
        BinaryDataWriter writer(1, 1, Rate, {});
        writer.setFileDir(dir.path() + "/");
        writer.setFileName("Data");
        writer.setWorkingFolder(true);
        QVERIFY(writer.startSaving(Template, {}));
        writer.stopSaving();
        const QString taken = dir.path() + "/Data";
        QVERIFY(link ? QFile::link(dir.path() + "/gone", taken) : QDir().mkdir(taken));
        QVERIFY(writer.completeFolder());
        QCOMPARE(writer.getSavePath(), dir.path() + "/Data_01/");
        QVERIFY(QFile::exists(dir.path() + "/Data_01/Data.glv"));
        QCOMPARE(QFileInfo(taken).isSymLink(), link);
    }

    // The header file, byte for byte.
    void header_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("infos");
        QTest::addColumn<QVector<bool>>("off");
        QTest::addColumn<QString>("expected");
        const QVector<bool> none(4, false);
        QStringList eleven;
        for (int i = 0; i <= 10; ++i)
            eleven << QString("i%1").arg(i);
        QTest::newRow("any case") << "TWK\n$info0 $INFO1 $Info0\n" << QStringList{"a", "b"} << none
                                  << "TWK\na b a\nActive channels: 1 2 3 4\n";
        QTest::newRow("whole numbers") << "$INFO1 $INFO10 $INFO11 $INFO01\n" << eleven << none
                                       << "i1 i10 $INFO11 $INFO01\nActive channels: 1 2 3 4\n";
        QTest::newRow("more placeholders than infos") << "$INFO10 $INFO1\n" << QStringList{"a", "b"} << none
                                                      << "$INFO10 b\nActive channels: 1 2 3 4\n";
        QTest::newRow("infos as typed") << "$INFO0\n" << QStringList{"\\1 $0 & %1"} << none
                                        << "\\1 $0 & %1\nActive channels: 1 2 3 4\n";
        QTest::newRow("date and time") << "$DATE $TIME $date $time\n" << QStringList() << none
                                       << "05/03/2024 14:07:09.042 $date $time\nActive channels: 1 2 3 4\n";
        QTest::newRow("channels 2 and 4 off") << "" << QStringList() << QVector<bool>{false, true, false, true}
                                              << "Active channels: 1 3\n";
        QTest::newRow("no active channel") << "x\n" << QStringList() << QVector<bool>(4, true)
                                           << "x\nActive channels:\n";
        QTest::newRow("template without final line end") << "x" << QStringList() << QVector<bool>{true, false}
                                                         << "xActive channels: 2 3 4\n";
    }
    void header()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, infos);
        QFETCH(QVector<bool>, off);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        BinaryDataWriter writer(4, 1, Rate, off);
        writer.setFileDir(dir.path() + "/");
        writer.setFileName("Data");
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9, 42));
        writer.setClock([&] { return when.toMSecsSinceEpoch(); });
        QVERIFY(writer.startSaving(text, infos.toVector()));
        writer.stopSaving();
        QCOMPARE(QString::fromUtf8(readAll(writer.getSavePath() + "Data.glv")),
                 "GLV Version: 2.0\n\n" + expected);
    }

    // While saving the setters change nothing (split minutes excepted).
    void settersRefusedWhileSaving()
    {
        QTemporaryDir dir;
        ManualClock time;
        ProbedWriter<BinaryDataWriter> writer(1, 1, Rate);
        splitEveryMinute(writer, dir.path(), time);
        writer.setStopAfterMinutes(2);
        QVERIFY(writer.startSaving(Template, {}));

        MessageLog log;
        writer.setFileDir("/elsewhere/");
        writer.setFileName("Other");
        writer.setSplitRequest(false);
        writer.setStopRequest(true);
        writer.setStopAfterMinutes(1);
        writer.setSplitEveryMinutes(2);
        QVERIFY(!writer.startSaving(Template, {}));
        QCOMPARE(log.texts(QtDebugMsg), QVector<QString>(6, "Unable to change parameters when saving start").toList());
        QCOMPARE(writer.getFileName(), QString("Data.dat"));
        QCOMPARE(writer.getStopLimit(), quint64(1200000));

        // Still splitting, every two minutes now, and never stopping by itself.
        QSignalSpy stops(&writer, &DataWriter::onAutoStop);
        for (int b = 0; b < 130; ++b) {
            time.ms += 1000;
            writer.deliver(numberedBatch(0, 10));
        }
        QCOMPARE(stops.count(), 0);
        writer.stopSaving();
        QCOMPARE(dataFiles(writer.getSavePath() + "Data", ".dat").size(), 2);
        writer.setFileName("Other");
        QCOMPARE(writer.getFileName(), QString("Other.dat"));
    }

    // A new file begins at the first batch after each split period.
    void splits_data()
    {
        QTest::addColumn<bool>("requested");
        QTest::addColumn<uint>("minutes");
        QTest::addColumn<QVector<int>>("batchesPerFile");
        QTest::newRow("every minute") << true << 1u << QVector<int>{60, 60, 10};
        QTest::newRow("every two minutes") << true << 2u << QVector<int>{120, 10};
        QTest::newRow("not requested") << false << 1u << QVector<int>{130};
    }
    void splits()
    {
        QFETCH(bool, requested);
        QFETCH(uint, minutes);
        QFETCH(QVector<int>, batchesPerFile);
        QTemporaryDir dir;
        ProbedWriter<BinaryDataWriter> writer(1, 1, Rate);
        const qint64 t0 = 1700000000000;
        writer.setClock([&] { return t0 + qint64(writer.getWrittenSamples() / 10); });
        writer.setFileDir(dir.path() + "/");
        writer.setFileName("Data");
        writer.setSplitRequest(requested);
        writer.setSplitEveryMinutes(minutes);
        QVERIFY(writer.startSaving(Template, {}));
        const std::vector<DataPacket> batch = numberedBatch(0, Batch);
        for (int b = 0; b < 130; ++b)
            writer.deliver(batch);
        writer.stopSaving();

        const QStringList files = dataFiles(writer.getSavePath() + "Data", ".dat");
        QCOMPARE(files.size(), batchesPerFile.size());
        for (int f = 0; f < files.size(); ++f)
            QCOMPARE(QFileInfo(files.at(f)).size(), qint64(batchesPerFile.at(f)) * Batch * 8);
    }

    // The writer stops itself once: with the batch that reaches the limit,
    // holding that many samples and no more, whatever comes before the stop
    // arrives (a limit of none stops at once and writes on).
    void automaticStop_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("stopBatch");
        QTest::addColumn<QString>("line");
        QTest::addColumn<qint64>("samples");
        QTest::newRow("one minute at 10 kHz") << 1 << 60 << "Stopping samples: 600000 Limit: 600000" << qint64(600000);
        QTest::newRow("one minute at 10 kHz, the limit inside a batch")
            << 1 << 61 << "Stopping samples: 600000 Limit: 600000" << qint64(600000);
        QTest::newRow("no minutes set") << -1 << 1 << "Stopping samples: 10000 Limit: 0" << qint64(3 * Batch);
    }
    void automaticStop()
    {
        QFETCH(int, minutes);
        QFETCH(int, stopBatch);
        QFETCH(QString, line);
        QFETCH(qint64, samples);
        QTemporaryDir dir;
        MessageLog log;
        ProbedWriter<BinaryDataWriter> writer(1, 1, Rate);
        writer.setFileDir(dir.path() + "/");
        writer.setStopRequest(true);
        if (minutes >= 0)
            writer.setStopAfterMinutes(uint(minutes));
        QSignalSpy stops(&writer, &DataWriter::onAutoStop);
        QVERIFY(writer.startSaving(Template, {}));
        // The limit falls inside the 61st batch when the first is short.
        const bool inside = stopBatch == 61;
        for (int b = 1; b <= stopBatch + 2; ++b) {
            writer.deliver(numberedBatch(0, inside && b == 1 ? Batch / 2 : Batch));
            QCOMPARE(stops.count(), b < stopBatch ? 0 : 1);
        }
        writer.stopSaving();
        QCOMPARE(log.texts(QtInfoMsg).filter("Stopping"), QStringList{line});
        QCOMPARE(QFileInfo(writer.getSavePath() + "save_000.dat").size(), samples * 8);
    }

    // "Stop save after" on the amplifier's own rate, not cut to whole hertz.
    void stopLimitOnTheRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<uint>("minutes");
        QTest::addColumn<quint64>("limit");
        QTest::newRow("10 kHz, a minute") << 10000.0 << 1u << quint64(600000);
        QTest::newRow("1.25 kHz mode (1220.703125 Hz), a minute") << 1220.703125 << 1u << quint64(73242);
        QTest::newRow("1220.703125 Hz, 99 minutes") << 1220.703125 << 99u << quint64(7250977);
    }
    void stopLimitOnTheRate()
    {
        QFETCH(double, rate);
        QFETCH(uint, minutes);
        QFETCH(quint64, limit);
        ProbedWriter<BinaryDataWriter> writer(1, 1, rate);
        writer.setStopRequest(true);
        writer.setStopAfterMinutes(minutes);
        QCOMPARE(writer.getStopLimit(), limit);
    }

    // A recording whose first packets were sampled before its start holds
    // what it receives until it is told how many are not its own; those
    // surely not its own go meanwhile, and a hold that grows past its bound
    // opens with them alone. The header then names the first sample's time.
    void heldHead_data()
    {
        QTest::addColumn<int>("most");       // packets the hold takes
        QTest::addColumn<int>("sureAfter");  // after batch N (0: never), this many surely go
        QTest::addColumn<int>("sure");
        QTest::addColumn<int>("openAfter");  // after batch N (4: at the stop), this many go
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<int>("first");      // the first packet written
        QTest::addColumn<QString>("startTime");
        QTest::newRow("opened at once") << 10000 << 0 << 0 << 0 << 0 << 0 << 0 << "14:07:09.042";
        QTest::newRow("opened later, what surely goes let go meanwhile")
            << 10000 << 1 << 500 << 2 << 1500 << 150 << 1500 << "14:07:09.192";
        QTest::newRow("opened at the stop") << 10000 << 0 << 0 << 4 << 2500 << 0 << 2500 << "14:07:09.042";
        QTest::newRow("past the hold's bound, undecided") << 1500 << 1 << 200 << 4 << 2600 << 0 << 200
                                                           << "14:07:09.042";
    }
    void heldHead()
    {
        QFETCH(int, most);
        QFETCH(int, sureAfter);
        QFETCH(int, sure);
        QFETCH(int, openAfter);
        QFETCH(int, skip);
        QFETCH(int, laterMs);
        QFETCH(int, first);
        QFETCH(QString, startTime);
        QTemporaryDir dir;
        ProbedWriter<BinaryDataWriter> writer(4, 1, Rate);
        writer.setFileDir(dir.path() + "/");
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9, 42));
        writer.setClock([&] { return when.toMSecsSinceEpoch(); });
        writer.holdHead(std::size_t(most));
        QVERIFY(writer.startSaving("Acquisition start time: $DATE $TIME\n", {}));
        if (openAfter == 0)
            writer.openHead(quint64(skip), laterMs);
        for (int b = 1; b <= 3; ++b) {
            writer.deliver(numberedBatch((b - 1) * 1000, 1000));
            if (b == sureAfter)
                writer.skipHeadAtLeast(quint64(sure));
            if (b == openAfter)
                writer.openHead(quint64(skip), laterMs);
        }
        if (openAfter == 4)
            writer.openHead(quint64(skip), laterMs);
        writer.stopSaving();
        const QByteArray data = readAll(writer.getSavePath() + "save_000.dat");
        QCOMPARE(data.size(), (3000 - first) * RowBytes);
        QCOMPARE(numbersOf(data).front(), qint64(first));
        QCOMPARE(writer.getWrittenSamples(), quint64(3000 - first));
        QVERIFY2(QString::fromUtf8(readAll(writer.getSavePath() + "save.glv")).contains("05/03/2024 " + startTime),
                 readAll(writer.getSavePath() + "save.glv").constData());
    }

    // What it receives from the stop's act on is held until the cut says
    // where the recording ends: written up to it, the rest dropped; what is
    // surely the recording's goes meanwhile; without a cut the stop writes
    // everything. With the head's skip as well, the files hold what lies
    // between the two. A quit signal holds every writer made before it.
    void heldTail_data()
    {
        QTest::addColumn<QString>("hold"); // holdTail(), a signal's holdEveryTail(), one before the writer was made
        QTest::addColumn<int>("skip");      // -1: no hold at the head
        QTest::addColumn<int>("keepAfter"); // after batch N (0: never), this many surely kept
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("cutAfter");  // after batch N (0: before the first, 4: at the stop, -1: never)
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("writtenBeforeStop");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("written");
        QTest::newRow("cut before the batches come") << QString("own") << -1 << 0 << 0 << 0 << 2500 << 2500 << 0 << 2500;
        QTest::newRow("cut later, what is surely kept written meanwhile")
            << QString("own") << -1 << 1 << 800 << 3 << 2200 << 2200 << 0 << 2200;
        QTest::newRow("cut at the stop") << QString("own") << -1 << 2 << 1500 << 4 << 2700 << 1500 << 0 << 2700;
        QTest::newRow("no cut: the stop writes what it received") << QString("own") << -1 << 0 << 0 << -1 << 0 << 0 << 0 << 3000;
        QTest::newRow("cut at the first packet") << QString("own") << -1 << 0 << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("head skipped and tail cut") << QString("own") << 500 << 0 << 0 << 2 << 2500 << 2000 << 500 << 2000;
        QTest::newRow("held by a signal, cut later") << QString("signal") << -1 << 1 << 800 << 3 << 2200 << 2200 << 0 << 2200;
        QTest::newRow("a signal before it was made: not held")
            << QString("signal before") << -1 << 0 << 0 << -1 << 0 << 3000 << 0 << 3000;
    }
    void heldTail()
    {
        QFETCH(QString, hold);
        QFETCH(int, skip);
        QFETCH(int, keepAfter);
        QFETCH(int, keep);
        QFETCH(int, cutAfter);
        QFETCH(int, cut);
        QFETCH(int, writtenBeforeStop);
        QFETCH(int, first);
        QFETCH(int, written);
        QTemporaryDir dir;
        if (hold == "signal before")
            DataWriter::holdEveryTail();
        ProbedWriter<BinaryDataWriter> writer(4, 1, Rate);
        writer.setFileDir(dir.path() + "/");
        if (skip >= 0)
            writer.holdHead(100000);
        QVERIFY(writer.startSaving(Template, {}));
        if (skip >= 0)
            writer.openHead(quint64(skip));
        if (hold == "own")
            writer.holdTail();
        else if (hold == "signal")
            DataWriter::holdEveryTail();
        if (cutAfter == 0)
            writer.cutAt(quint64(cut));
        for (int b = 1; b <= 3; ++b) {
            writer.deliver(numberedBatch((b - 1) * 1000, 1000));
            if (b == keepAfter)
                writer.keepAtLeast(quint64(keep));
            if (b == cutAfter)
                writer.cutAt(quint64(cut));
        }
        // The next batch, after the decisions, writes what they let go.
        writer.deliver({});
        QCOMPARE(writer.getWrittenSamples(), quint64(writtenBeforeStop));
        if (cutAfter == 4)
            writer.cutAt(quint64(cut));
        writer.stopSaving();
        QCOMPARE(writer.getWrittenSamples(), quint64(written));
        const QByteArray data = readAll(writer.getSavePath() + "save_000.dat");
        QCOMPARE(data.size(), written * RowBytes);
        if (written > 0) {
            const std::vector<qint64> numbers = numbersOf(data);
            QCOMPARE(numbers.front(), qint64(first));
            QCOMPARE(numbers.back(), qint64(first + written - 1));
        }
    }

    // A stop's act that comes after the writer wrote past it (the window
    // came to the act late): what the files hold past the cut is taken
    // back, in every format, a data file begun after the cut too (removed).
    // Three batches of 1000; with a split, the second file begins at 2000.
    void takenBackPastTheCut_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("split");
        QTest::addColumn<int>("cut");
        QTest::newRow("raw float, inside the last batch") << QString("dat") << false << 2500;
        QTest::newRow("raw float, in an earlier batch") << QString("dat") << false << 1234;
        QTest::newRow("raw float, all of it") << QString("dat") << false << 0;
        QTest::newRow("raw float, before the last file") << QString("dat") << true << 1500;
        QTest::newRow("raw float, in the last file") << QString("dat") << true << 2100;
        QTest::newRow("CSV, in an earlier batch") << QString("csv") << false << 1234;
        QTest::newRow("CSV, all of it") << QString("csv") << false << 0;
        QTest::newRow("CSV, before the last file") << QString("csv") << true << 1500;
        QTest::newRow("ABF, in an earlier batch") << QString("abf") << false << 1234;
    }
    void takenBackPastTheCut()
    {
        QFETCH(QString, format);
        QFETCH(bool, split);
        QFETCH(int, cut);
        QTemporaryDir dir;
        std::unique_ptr<DataWriter> made;
        TestAbfWriter *abf = nullptr;
        if (format == "abf") {
            auto w = std::make_unique<TestAbfWriter>(4, 1, Rate);
            abf = w.get();
            made = std::move(w);
        } else {
            made = splittableWriter(format == "csv");
        }
        DataWriter &writer = *made;
        ManualClock time;
        splitEveryMinute(writer, dir.path(), time);
        writer.setSplitRequest(split);
        QVERIFY(writer.startSaving(Template, {}));
        for (int b = 0; b < 3; ++b) {
            if (b == 2)
                time.ms += 60000;
            std::vector<DataPacket> batch = numberedBatch(b * 1000, 1000);
            writer.receiveBuffer(&batch);
        }
        QCOMPARE(writer.getWrittenSamples(), quint64(3000));
        // The stop's act, handled late: the cut lies behind what was written.
        writer.holdTail();
        writer.cutAt(quint64(cut));
        writer.stopSaving();
        QCOMPARE(writer.getWrittenSamples(), quint64(cut));
        const QString base = writer.getSavePath() + "Data";
        if (format == "abf") {
            abf->closeAbfFile();
            for (int c = 0; c < 4; ++c) {
                const AbfFileContent file(abf->channelFileName(c, 0));
                QVERIFY(file.ok);
                QCOMPARE(file.values.size(), 2 * cut);
            }
            return;
        }
        // What a file begun after the cut held goes with it.
        const QStringList files = dataFiles(base, format == "csv" ? ".csv" : ".dat");
        QCOMPARE(files.size(), split && cut >= 2000 ? 2 : 1);
        if (format == "csv") {
            QByteArray text;
            for (const QString &f : files)
                text += readAll(f);
            QCOMPARE(text.count('\n'), cut + 1);
            if (cut > 0)
                QVERIFY(text.endsWith('\n'));
            return;
        }
        QByteArray data;
        for (const QString &f : files)
            data += readAll(f);
        QCOMPARE(data.size(), cut * RowBytes);
        if (cut > 0)
            QCOMPARE(numbersOf(data).back(), qint64(cut - 1));
    }

    // The time without a write counts only while a write waits for its
    // disk: a writer that has nothing to write is not kept waiting by it.
    void timeWithoutWrite()
    {
        QTemporaryDir dir;
        ProbedWriter<BinaryDataWriter> writer(1, 1, Rate);
        writer.setFileDir(dir.path() + "/");
        QVERIFY(writer.startSaving(Template, {}));
        WorkerGate gate;
        writer.gate = &gate;
        const std::vector<DataPacket> batch = numberedBatch(0, Batch);
        writer.deliver(batch);
        QTest::qWait(300);
        QCOMPARE(writer.msWithoutWrite(), qint64(0));

        gate.close();
        std::thread worker([&] { writer.deliver(batch); });
        gate.entered.acquire();
        QTest::qWait(300);
        const qint64 waited = writer.msWithoutWrite();
        gate.openWide();
        worker.join();
        QVERIFY2(waited >= 300, qPrintable(QString::number(waited)));
        QCOMPARE(writer.msWithoutWrite(), qint64(0));
        writer.stopSaving();
        QCOMPARE(writer.getWrittenSamples(), quint64(2 * Batch));
    }

    // A failed folder or first data file fails the start; what was made stays.
    void failedStart_data()
    {
        QTest::addColumn<bool>("folderFails");
        QTest::newRow("folder") << true;
        QTest::newRow("first data file") << false;
    }
    void failedStart()
    {
        QFETCH(bool, folderFails);
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        ProbedWriter<BinaryDataWriter> writer(2, 1, Rate);
        writer.setFileDir(dir.path() + (folderFails ? "/file/" : "/"));
        writer.setFileName("Data");
        writer.refuseOpen = !folderFails;
        QVERIFY(!writer.startSaving(Template, {}));
        QVERIFY(!writer.isSaving());
        QVERIFY(!writer.enabled.load());
        QCOMPARE(QFile::exists(dir.filePath("Data/Data.glv")), !folderFails);
        QVERIFY(!QFile::exists(dir.filePath("Data/Data_000.dat")));
        writer.setFileName("Other"); // not saving: accepted
        QCOMPARE(writer.getFileName(), QString("Other.dat"));
    }

    // A later file that does not open: writing goes on in the current one and
    // the next batch tries the same number, so the numbers have no gap.
    void failedSplitKeepsNumbering()
    {
        QTemporaryDir dir;
        ManualClock time;
        ProbedWriter<BinaryDataWriter> writer(1, 1, Rate);
        splitEveryMinute(writer, dir.path(), time);
        QVERIFY(writer.startSaving(Template, {}));
        writer.deliver(numberedBatch(0, 100));
        time.ms += 60000;
        writer.refuseOpen = true;
        writer.deliver(numberedBatch(100, 100));
        writer.refuseOpen = false;
        writer.deliver(numberedBatch(200, 100));
        writer.stopSaving();
        const QStringList files = dataFiles(writer.getSavePath() + "Data", ".dat");
        QCOMPARE(files.size(), 2);
        QCOMPARE(QFileInfo(files.at(0)).size(), qint64(200 * 8));
        QCOMPARE(QFileInfo(files.at(1)).size(), qint64(100 * 8));
        QVERIFY(!QFile::exists(writer.getSavePath() + "Data_002.dat"));
    }

    // A later data file on a full disk: one error for the recording, naming
    // that file and the system's reason after the format's words, and the
    // earlier file whole.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::addColumn<QString>("message");
        QTest::newRow("dat") << false << "DAT: Write raw data failed.";
        QTest::newRow("csv") << true << "CSV: Write raw data failed.";
    }
    void fullDisk()
    {
        QFETCH(bool, csv);
        QFETCH(QString, message);
        QTemporaryDir dir;
        ManualClock time;
        std::unique_ptr<DataWriter> writer = splittableWriter(csv);
        splitEveryMinute(*writer, dir.path(), time);
        QSignalSpy errors(writer.get(), &DataWriter::errorSaving);
        QVERIFY(writer->startSaving(Template, {}));
        std::vector<DataPacket> batch = numberedBatch(0, Batch);
        writer->receiveBuffer(&batch);
        writer->receiveBuffer(&batch);
        const QString ext = writer->getExtension();
        const QByteArray before = readAll(writer->getSavePath() + "Data_000" + ext);
        QVERIFY(QFile::link("/dev/full", writer->getSavePath() + "Data_001" + ext));
        time.ms += 60000;
        writer->receiveBuffer(&batch);
        writer->receiveBuffer(&batch);
        writer->stopSaving();
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 message + "\n" + writer->getSavePath() + "Data_001" + ext + ": No space left on device");
        QCOMPARE(readAll(writer->getSavePath() + "Data_000" + ext), before);
        if (csv)
            QCOMPARE(before.count('\n'), 2 * Batch + 1);
        else
            QCOMPARE(before.size(), 2 * Batch * 20);
    }

    // A name whose longest file (the lab book's "_lab_book.txt", a 16-channel
    // ABF recording's "_CH016_000.abf") or numbered working folder (at least
    // "_01.incomplete", the number it would take beside the folders already
    // there) would pass the file system's 255 bytes fails the start before
    // anything is written, saying which; one byte less starts.
    void nameLength_data()
    {
        QTest::addColumn<bool>("abf");
        QTest::addColumn<bool>("working");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("taken");      // folders there before: name, name_01, ...
        QTest::addColumn<QString>("refusal"); // empty: it fits
        const QString file = QStringLiteral("The name is too long: a file of this recording would have a name of 256 "
                                            "bytes, more than the 255 a file name can have.\nPlease choose a shorter name.");
        const QString folder = QStringLiteral("The name is too long: the folder this recording is written in until it "
                                              "is whole, its name followed by \"%1\", would have a name of 256 bytes, "
                                              "more than the 255 a folder name can have.\nPlease choose a shorter name.");
        QTest::newRow("dat, lab book at 255") << false << false << QString(242, 'n') << 0 << QString();
        QTest::newRow("dat, lab book at 256") << false << false << QString(243, 'n') << 0 << file;
        QTest::newRow("abf, CH016 at 255") << true << false << QString(241, 'n') << 0 << QString();
        QTest::newRow("abf, CH016 at 256") << true << false << QString(242, 'n') << 0 << file;
        QTest::newRow("bytes, not characters") << true << false << QString(121, QChar(0xE9)) << 0 << file;
        QTest::newRow("working, _01.incomplete at 255") << false << true << QString(241, 'n') << 0 << QString();
        QTest::newRow("working, _01.incomplete at 256") << false << true << QString(242, 'n') << 0
                                                        << folder.arg("_01.incomplete");
        QTest::newRow("working, _100.incomplete at 255") << false << true << QString(240, 'n') << 100 << QString();
        QTest::newRow("working, _100.incomplete at 256") << false << true << QString(241, 'n') << 100
                                                         << folder.arg("_100.incomplete");
    }
    void nameLength()
    {
        QFETCH(bool, abf);
        QFETCH(bool, working);
        QFETCH(QString, name);
        QFETCH(int, taken);
        QFETCH(QString, refusal);
        const bool fits = refusal.isEmpty();
        QTemporaryDir dir;
        for (int k = 0; k < taken; ++k)
            QVERIFY(QDir(dir.path()).mkdir(k == 0 ? name : name + QString::asprintf("_%02d", k)));
        std::unique_ptr<DataWriter> writer =
            abf ? std::make_unique<TestAbfWriter>(16, 1, Rate) : splittableWriter(false);
        writer->setFileDir(dir.path() + "/");
        writer->setFileName(name);
        writer->setWorkingFolder(working);
        QCOMPARE(writer->isNameTooLong(), !fits);
        QCOMPARE(writer->longestFileNameBytes(), fits ? 255 : 256);
        QCOMPARE(writer->startRefusal(), refusal);
        QCOMPARE(writer->startSaving(Template, {}), fits);
        if (!fits) {
            QCOMPARE(QDir(dir.path()).count(), uint(2 + taken));
            return;
        }
        writer->stopSaving();
        if (taken > 0)
            QCOMPARE(writer->getSavePath(), dir.path() + "/" + name + "_100.incomplete/");
        QFile labBook(utils::recordingLabBookPath(writer->getSavePath(), name));
        QVERIFY2(labBook.open(QIODevice::WriteOnly), qPrintable(labBook.errorString()));
        QCOMPARE(QDir(writer->getSavePath()).count(), uint(abf ? 16 + 4 : 1 + 4));
    }

    // A failed write whose file cannot then be cut back to whole rows: the
    // run log and the report both name the file as not whole. So too each
    // ABF file whose header block cannot be written again after a batch.
    // The report names the failed write's file (the first) and its reason
    // first, then each file not whole, a line each.
    void cutBackFails_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("fits"); // the batch fits on the disk: nothing to cut
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("reason");
        const QString full = "File too large";
        QTest::newRow("dat") << "dat" << false << "DAT: Write raw data failed." << QStringList{"_000.dat"} << full;
        QTest::newRow("csv") << "csv" << false << "CSV: Write raw data failed." << QStringList{"_000.csv"} << full;
        const QStringList abf{"_CH001_000.abf", "_CH002_000.abf", "_CH003_000.abf", "_CH004_000.abf"};
        QTest::newRow("abf") << "abf" << false << "ABF: Write raw data failed." << abf << full;
        // Every file is cut before a header is written: the first failed
        // header does not make the report before the last file is named.
        QTest::newRow("abf, no header written again") << "abf stuck" << false << "ABF: Write raw data failed." << abf
                                                     << full;
        // After a whole batch each file's header is tried before the report.
        QTest::newRow("abf, no header after a whole batch") << "abf stuck" << true << "ABF: Write file info failed."
                                                           << abf << "Input/output error";
    }
    void cutBackFails()
    {
        QFETCH(QString, format);
        QFETCH(bool, fits);
        QFETCH(QString, message);
        QFETCH(QStringList, files);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        MessageLog log;
        std::unique_ptr<DataWriter> writer;
        if (format == "dat")
            writer = std::make_unique<Uncuttable<BinaryDataWriter>>();
        else if (format == "csv")
            writer = std::make_unique<Uncuttable<CsvDataWriter>>();
        else if (format == "abf")
            writer = std::make_unique<Uncuttable<TestAbfWriter>>();
        else
            writer = std::make_unique<Uncuttable<StuckHeaderAbfWriter>>();
        writer->setFileDir(dir.path() + "/");
        writer->setFileName("Data");
        QSignalSpy errors(writer.get(), &DataWriter::errorSaving);
        QVERIFY(writer->startSaving(Template, {}));
        std::vector<DataPacket> batch = numberedBatch(0, Batch);
        if (fits) {
            writer->receiveBuffer(&batch);
        } else {
            // Room for the header and a part of the batch: a cut row.
            FileSizeLimit limit{rlim_t(3072 + 4 * Batch / 3 + 1)};
            QVERIFY(limit.isSet());
            writer->receiveBuffer(&batch);
        }
        writer->stopSaving();
        if (auto *abf = dynamic_cast<AbfDataWriter *>(writer.get()))
            abf->closeAbfFile();
        QStringList paths;
        QStringList lines;
        for (const QString &file : files) {
            paths << writer->getSavePath() + "Data" + file;
            lines << "Left not whole: " + paths.last() + ": Input/output error";
        }
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), message + "\n" + paths.first() + ": " + reason + "\n"
                                                    + paths.join(" is not whole.\n") + " is not whole.");
        QCOMPARE(log.texts(QtWarningMsg).filter("Left not whole:"), lines);
    }

    // A disk that fills in the middle of a batch: the file ends at its last
    // whole row (the rows before the cut kept), nothing is written after the
    // failure even when room comes back, and the run log names the file and
    // the reason once, as the report does.
    void fullDiskEndsAtWholeRow_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::newRow("dat") << false;
        QTest::newRow("csv") << true;
    }
    void fullDiskEndsAtWholeRow()
    {
        QFETCH(bool, csv);
        QTemporaryDir dir;
        MessageLog log;
        std::unique_ptr<DataWriter> writer = splittableWriter(csv);
        writer->setFileDir(dir.path() + "/");
        writer->setFileName("Data");
        QSignalSpy errors(writer.get(), &DataWriter::errorSaving);
        QVERIFY(writer->startSaving(Template, {}));
        const QString path = writer->getSavePath() + "Data_000" + writer->getExtension();
        std::vector<DataPacket> first = numberedBatch(0, Batch);
        std::vector<DataPacket> second = numberedBatch(Batch, Batch);
        std::vector<DataPacket> third = numberedBatch(2 * Batch, Batch);
        writer->receiveBuffer(&first);
        const qint64 oneBatch = QFileInfo(path).size();
        // Room for a third of the next batch and a few bytes: a cut row.
        const qint64 room = oneBatch + oneBatch / 3 + 7;
        {
            FileSizeLimit limit{rlim_t(room)};
            QVERIFY(limit.isSet());
            writer->receiveBuffer(&second);
        }
        writer->receiveBuffer(&third);
        writer->stopSaving();

        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), (csv ? QString("CSV: Write raw data failed.\n")
                                                     : QString("DAT: Write raw data failed.\n"))
                                                    + path + ": File too large");
        const QByteArray bytes = readAll(path);
        QVERIFY2(bytes.size() > oneBatch && bytes.size() < room,
                 qPrintable(QString("%1 bytes after %2").arg(bytes.size()).arg(oneBatch)));
        // The rows are the stream's first ones, each whole.
        std::vector<qint64> numbers;
        if (csv) {
            QVERIFY(bytes.endsWith('\n'));
            const QList<QByteArray> rows = bytes.trimmed().split('\n');
            for (int r = 1; r < rows.size(); ++r) {
                const QList<QByteArray> v = rows.at(r).split(',');
                QCOMPARE(v.size(), 5);
                numbers.push_back(v.at(0).toLongLong() + 65536 * v.at(1).toLongLong());
            }
        } else {
            QCOMPARE(bytes.size() % 20, 0);
            numbers = numbersIn({path});
        }
        QVERIFY(numbers.size() > std::size_t(Batch));
        for (std::size_t i = 0; i < numbers.size(); ++i)
            QCOMPARE(numbers[i], qint64(i));
        const QStringList failures = log.texts(QtWarningMsg).filter("Write failed:");
        QCOMPARE(failures, QStringList{"Write failed: " + path + ": File too large"});
    }
};

QTEST_GUILESS_MAIN(TestDataWriter)
#include "tst_DataWriter.moc"
