// The recording probe's command line and what it prints.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/export/AbfDataWriter.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "common/testsupport/AbfWriter.h"
#include "common/testsupport/ChildProgram.h"
#include "common/testsupport/TextLines.h"
#include "tools/recprobe/RecProbe.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>

namespace {

int probe(const QStringList &args, QString *out, QString *err = nullptr)
{
    QString e;
    QTextStream o(out), es(err ? err : &e);
    return recprobe::run(args, o, es);
}


// The built probe's export in a process of its own; fault: the failing disk's
// settings (see write_fault_shim.cpp), none for a clean export.
int exportAsProgram(const QStringList &args, const QMap<QString, QString> &fault, QString *err)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!fault.isEmpty()) {
        env.insert("LD_PRELOAD", WRITE_FAULT_SHIM);
        // The library comes before an instrumented build's runtime.
        const QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "verify_asan_link_order=0");
        for (auto f = fault.begin(); f != fault.end(); ++f)
            env.insert(f.key(), f.value());
    }
    probe.setProcessEnvironment(env);
    probe.start(RECPROBE_PATH, QStringList{"export"} + args);
    if (!probe.waitForFinished(120000)) {
        probe.kill();
        probe.waitForFinished();
        return -1;
    }
    *err = QString::fromLocal8Bit(probe.readAllStandardError());
    return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fixture's recording of `samples` samples in folder.
fixture::Recording recordingIn(const QString &folder, qint64 samples)
{
    fixture::Spec spec;
    spec.folder = folder + "/";
    spec.samples = samples;
    return fixture::write(spec);
}

// Sample 40,000 has the longest CSV line by far; the others differ in length too.
constexpr qint64 LongLineSample = 40000;
float unevenCurrent(qint64 i, int c)
{
    if (i == LongLineSample)
        return -1.17549435e-38f;
    return float((i * 7 + c * 3) % 23 - 11) * (i % 3 == 0 ? 1.0f : 0.25f);
}

} // namespace

class TestRecProbe : public QObject
{
    Q_OBJECT

private slots:
    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("option first") << QStringList{"--markers"};
        QTest::newRow("unknown option") << QStringList{"r.glv", "--values"};
        QTest::newRow("samples without count") << QStringList{"r.glv", "--samples", "0"};
        QTest::newRow("samples not numbers") << QStringList{"r.glv", "--samples", "a", "5"};
        QTest::newRow("negative count") << QStringList{"r.glv", "--samples", "0", "-1"};
        QTest::newRow("load without last") << QStringList{"r.glv", "--load", "0", "--markers"};
    }
    void usage()
    {
        QFETCH(QStringList, args);
        QString out, err;
        QCOMPARE(probe(args, &out, &err), recprobe::UsageError);
        QVERIFY(out.isEmpty());
        QVERIFY(err.contains("usage: recprobe HEADER"));
    }

    void opened()
    {
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path());
        spec.switchedOff = {false, false, true, false};
        spec.samples = 20000;
        spec.notes.push_back(fixture::note(1250, "probe note", 3));
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        QString out;
        QCOMPARE(probe({r.header, "--samples", "19998", "3", "--markers", "--load", "0", "20000"}, &out), 0);
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        const QStringList expected{
            "status 0",
            "version: 2.0",
            "loadable: true",
            "notLoadableReason: ",
            "model: Tessa",
            "range: 200",
            "rangeUnit: pA",
            "samplingRate: 10000",
            "samplingRateHz: 10000",
            "samplingRateUnit: Hz",
            "bandwidth: 1",
            "acquisitionTime: 05/03/2024 14:07:09.250",
            "channelsNumber: 4",
            "activeChannelsNumber: 3",
            "activeChannels: 0 1 3",
            "switchedOff: 0 0 1 0",
            "size: 20000",
            "channels: 4",
            "labBook: " + r.base + "_lab_book.txt",
        };
        QCOMPARE(lines.mid(0, expected.size()), expected);
        const auto sample = [&](qint64 i) {
            return QString::asprintf("%lld %.9g %.9g %.9g %.9g", i, double(spec.current(i, 0)),
                                     double(spec.current(i, 1)), double(spec.current(i, 3)), double(spec.voltage(i)));
        };
        QCOMPARE(lines.at(expected.size()), sample(19998));
        QCOMPARE(lines.at(expected.size() + 1), sample(19999));
        QCOMPARE(lines.at(expected.size() + 2), QString("20000 0 0 0 0")); // beyond the end
        QVERIFY(lines.at(expected.size() + 3).contains("probe note"));
        QVERIFY(lines.at(expected.size() + 3).contains("00:00:01.250"));
        QCOMPARE(lines.size(), expected.size() + 4 + 4);
        QVERIFY(lines.at(expected.size() + 4).startsWith("model 0: start 0 finish 20000 factor 4 values 10000 min "));
        QVERIFY(lines.last().startsWith("model 3: start 0 finish 20000 factor 4 values 10000 min -200 max 199 unit mV "
                                        "frequency 10000"));
    }

    void notOpened()
    {
        QString out;
        QCOMPARE(probe({"/nonexistent/r.glv", "--load", "5", "5"}, &out), 1);
        QVERIFY(out.startsWith("status 5\n"));
        QVERIFY(out.contains("notLoadableReason: no valid sampling rate: expected a sampling rate in interval "
                             "[1, 100000000] Hz; found: none\n"));
        QVERIFY(out.endsWith("load refused\n"));
    }

    void exportUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{"export"};
        QTest::newRow("no format") << QStringList{"export", "r.glv", "out", "Copy"};
        QTest::newRow("unknown format") << QStringList{"export", "r.glv", "out", "Copy", "txt"};
        QTest::newRow("cut of a CSV export") << QStringList{"export", "r.glv", "out", "Copy", "csv", "--cut", "1"};
        QTest::newRow("cut without index") << QStringList{"export", "r.glv", "out", "Copy", "dat", "--cut"};
        QTest::newRow("cut not a number") << QStringList{"export", "r.glv", "out", "Copy", "dat", "--cut", "x"};
        QTest::newRow("unknown option") << QStringList{"export", "r.glv", "out", "Copy", "dat", "--fast"};
    }
    void exportUsage()
    {
        QFETCH(QStringList, args);
        QString out, err;
        QCOMPARE(probe(args, &out, &err), recprobe::UsageError);
        QVERIFY(out.isEmpty());
        QVERIFY(err.contains("usage: recprobe export"));
    }

    // The export prints the new header, which opens with the source's size;
    // a cut index outside the list writes nothing.
    void exported()
    {
        QTemporaryDir dir;
        const fixture::Recording r = recordingIn(dir.path(), 3000);
        QVERIFY(r.ok);
        QString out, err;
        QCOMPARE(probe({"export", r.header, dir.path() + "/copies", "Copy", "dat", "--cut", "2"}, &out, &err), 0);
        QCOMPARE(out, dir.path() + "/copies/Copy/Copy.glv\n");
        QString probed;
        QCOMPARE(probe({out.trimmed()}, &probed), 0);
        QVERIFY(probed.contains("\nsize: 3000\n"));

        err.clear();
        QCOMPARE(probe({"export", r.header, dir.path() + "/cut", "Copy", "dat", "--cut", "6"}, &out, &err),
                 recprobe::UsageError);
        QVERIFY(err.contains("no cut frequency of index 6"));
        QVERIFY(!QFileInfo::exists(dir.path() + "/cut"));
    }

    // ABF export of headers whose channel list the ABF files, one per channel
    // and named by it, cannot hold: the export either reads back as the
    // source shows, every column, or is refused with its reason before
    // anything is written.
    void abfChannelList_data()
    {
        QTest::addColumn<QVector<bool>>("off");
        QTest::addColumn<QString>("line");    // a header line to replace (pattern)
        QTest::addColumn<QString>("becomes");
        QTest::addColumn<QString>("refusal"); // empty: exported whole
        const QVector<bool> oneAndThree{false, true, false, true};
        const QVector<bool> first{false, true, true, true};
        const QString active = "^Active channels:.*$";
        const QString list = pnq::AbfDataWriter::ChannelListText;
        QTest::newRow("channels 1 and 3 of 4") << oneAndThree << QString() << QString() << QString();
        QTest::newRow("no current channel") << QVector<bool>(4, true) << QString() << QString()
                                            << ::AbfDataWriter::noCurrentChannelText("export");
        QTest::newRow("1 1") << oneAndThree << active << "Active channels: 1 1" << list;
        QTest::newRow("0") << first << active << "Active channels: 0" << list;
        QTest::newRow("1 7 of 4") << oneAndThree << active << "Active channels: 1 7" << list;
        QTest::newRow("2 1 3 4") << QVector<bool>(4, false) << active << "Active channels: 2 1 3 4" << list;
        QTest::newRow("no Channels: line") << oneAndThree << "^Channels: 4\n" << QString() << list;
    }
    void abfChannelList()
    {
        QFETCH(QVector<bool>, off);
        QFETCH(QString, line);
        QFETCH(QString, becomes);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        fixture::Spec spec;
        spec.folder = dir.path() + "/";
        spec.switchedOff = off;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        if (!line.isEmpty()) {
            QFile header(r.header);
            QVERIFY(header.open(QIODevice::ReadOnly));
            QString text = QString::fromUtf8(header.readAll());
            header.close();
            const QString before = text;
            text.replace(QRegularExpression(line, QRegularExpression::MultilineOption), becomes);
            QVERIFY(text != before);
            QVERIFY(header.open(QIODevice::WriteOnly | QIODevice::Truncate));
            header.write(text.toUtf8());
        }
        MultiFileReader source(r.header);
        QCOMPARE(source.getStatus(), 0);

        const QString out = dir.path() + "/copies";
        QString written, err;
        const int code = probe({"export", r.header, out, "Copy", "abf"}, &written, &err);
        if (!refusal.isEmpty()) {
            QVERIFY2(code == 1, qPrintable(QString("exit %1: %2").arg(code).arg(written)));
            QCOMPARE(err, "recprobe: export refused: " + refusal + "\n");
            QVERIFY(!QFileInfo::exists(out));
            return;
        }
        QCOMPARE(code, 0);
        MultiFileReader copy(written.trimmed());
        QCOMPARE(copy.getStatus(), 0);
        QCOMPARE(copy.getChannelsCount(), source.getChannelsCount());
        QCOMPARE(copy.getSize(), source.getSize());
        // A current to the ABF step of its range (200 pA); the voltage to 0.1 mV.
        for (int c = 0; c < source.getChannelsCount(); ++c) {
            const double step = c + 1 < source.getChannelsCount() ? 200.0 / 32768 : 0.1;
            for (qint64 i = 0; i < source.getSize(); ++i) {
                const double got = copy.getSampleAt(i, c), expected = source.getSampleAt(i, c);
                QVERIFY2(std::abs(got - expected) < step,
                         qPrintable(QString("channel %1, sample %2: %3, not %4").arg(c).arg(i).arg(got).arg(expected)));
            }
        }
    }

    // A whole export takes a free final name: a link there, also one whose
    // target is gone, is passed over. A rename that fails keeps the working
    // name, and the probe says so and exits non-zero.
    void exportFinalName_data()
    {
        QTest::addColumn<bool>("danglingLink");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("dangling link at the name") << true << 0 << QStringList{"Copy", "Copy_01"};
        QTest::newRow("rename fails") << false << 1 << QStringList{"Copy.incomplete"};
    }
    void exportFinalName()
    {
        QFETCH(bool, danglingLink);
        QFETCH(int, exitCode);
        QFETCH(QStringList, entries);
        QTemporaryDir dir;
        const fixture::Recording r = recordingIn(dir.path(), 3000);
        QVERIFY(r.ok);
        const QString out = dir.path() + "/out";
        QVERIFY(QDir().mkpath(out));
        QMap<QString, QString> fault;
        if (danglingLink)
            QVERIFY(QFile::link(dir.path() + "/gone", out + "/Copy"));
        else
            fault.insert("RENAME_FAULT_FROM", "/out/Copy.incomplete");
        QString err;
        QCOMPARE(exportAsProgram({r.header, out, "Copy", "dat"}, fault, &err), exitCode);
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), entries);
        if (exitCode != 0)
            QVERIFY2(err.contains("recprobe: the export was written whole, but its folder keeps its working name: "
                                  + out + "/Copy.incomplete"),
                     qPrintable(err));
        else
            QVERIFY(QFileInfo(out + "/Copy").isSymLink());
    }

    // An export whose data file (ABF: the second channel's) meets a failed
    // write: a short write, then no space, then room again, or a disk that
    // stays full; its CSV lines differ in length. The probe exits non-zero
    // and leaves a prefix of the clean export, of whole rows (ABF: every
    // channel file of one length), nothing from after the failure. When the
    // file cannot even be cut back, its run-log line says it is not whole.
    void exportMeetsFailedWrite_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mode");
        const QString dat = "_000.dat";
        QTest::newRow("dat, room back") << QStringList{"dat"} << dat << "once";
        QTest::newRow("filtered dat, room back") << QStringList{"dat", "--cut", "2"} << dat << "once";
        QTest::newRow("csv, room back") << QStringList{"csv"} << "_000.csv" << "once";
        QTest::newRow("abf, room back") << QStringList{"abf"} << "_CH002_000.abf" << "once";
        QTest::newRow("dat, disk stays full") << QStringList{"dat"} << dat << "full";
        QTest::newRow("csv, disk stays full") << QStringList{"csv"} << "_000.csv" << "full";
        QTest::newRow("abf, disk stays full") << QStringList{"abf"} << "_CH002_000.abf" << "full";
        QTest::newRow("dat, no cut back") << QStringList{"dat"} << dat << "cut";
    }
    void exportMeetsFailedWrite()
    {
        QFETCH(QStringList, format);
        QFETCH(QString, file);
        QFETCH(QString, mode);
        QTemporaryDir dir;
        fixture::Spec spec;
        spec.folder = dir.path() + "/";
        spec.samples = 60000;
        spec.current = unevenCurrent;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        const QStringList clean{r.header, dir.path() + "/clean", "Copy"};
        const QStringList failed{r.header, dir.path() + "/failed", "Copy"};
        QString err;
        QCOMPARE(exportAsProgram(clean + format, {}, &err), 0);
        const QString cleanBase = dir.path() + "/clean/Copy/Copy";
        // An export that did not end whole keeps its working name.
        const QString failedBase = dir.path() + "/failed/Copy.incomplete/Copy";
        const QByteArray whole = bytesOf(cleanBase + file);
        QVERIFY(whole.size() > 100000);

        // The size the file cannot pass: within a row, or, for CSV on a disk
        // that stays full, all of the longest line but its end, which the cut
        // then frees for a shorter later line.
        qint64 at = whole.size() / 2 + 5;
        if (format.first() == "csv" && mode == "full") {
            const QList<QByteArray> lines = whole.split('\n');
            at = 0;
            for (qint64 l = 0; l <= LongLineSample; ++l)
                at += lines.at(int(l)).size() + 1;
            at += lines.at(int(LongLineSample) + 1).size();
        }
        const QMap<QString, QString> fault{
            {"WRITE_FAULT_FILE", "/failed/Copy.incomplete/Copy" + file}, {"WRITE_FAULT_AT", QString::number(at)},
            {"WRITE_FAULT_MODE", mode}};
        QCOMPARE(exportAsProgram(failed + format, fault, &err), 1);
        QVERIFY2(err.contains("recprobe: the export could not be written whole"), qPrintable(err));
        QCOMPARE(QDir(dir.path() + "/failed").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{"Copy.incomplete"});

        if (format.first() == "abf") {
            qint64 entries = -1;
            for (const QString channel : {"_CH001_000.abf", "_CH002_000.abf"}) {
                const AbfFileContent got(failedBase + channel);
                const AbfFileContent expected(cleanBase + channel);
                QVERIFY(got.ok && expected.ok);
                QVERIFY(entries < 0 || got.values.size() == entries);
                entries = got.values.size();
                QVERIFY(entries > 0 && entries < expected.values.size());
                int differs = 0;
                while (differs < entries && got.values.at(differs) == expected.values.at(differs))
                    ++differs;
                QVERIFY2(differs == entries, qPrintable(QString("%1: sample %2 of %3 is not the clean export's")
                                                            .arg(channel).arg(differs / 2).arg(entries / 2)));
                const ABF_Section data = got.abf.section(ABF::DataSection);
                QCOMPARE(QFileInfo(failedBase + channel).size(), qint64(data.uBlockIndex) * 512 + 2 * entries);
            }
            return;
        }
        const QByteArray got = bytesOf(failedBase + file);
        QVERIFY(got.size() > 0 && got.size() < whole.size());
        int differs = 0;
        while (differs < got.size() && got.at(differs) == whole.at(differs))
            ++differs;
        const QString where = format.first() == "csv" ? QString("line %1").arg(got.left(differs).count('\n') + 1)
                                                      : QString("row %1").arg(differs / 20);
        QVERIFY2(differs == got.size(), qPrintable(QString("%1 bytes; from %2 on not the clean export's")
                                                       .arg(got.size()).arg(where)));
        if (mode == "cut") {
            QCOMPARE(got.size(), int(at));
            QVERIFY(got.size() % 20 != 0);
            QVERIFY2(err.contains("Left not whole: " + failedBase + file + ": Input/output error"), qPrintable(err));
        } else if (format.first() == "dat") {
            QCOMPARE(got.size() % 20, 0);
        } else {
            QVERIFY(got.endsWith('\n'));
            const QString line = firstLineNotIn(got, whole);
            QVERIFY2(line.isEmpty(), qPrintable(line));
        }
    }

    // An ABF export whose second file cannot take its protocol block again
    // at the close: the probe exits non-zero and its run log names that file
    // as not whole; the first file holds the whole export, no tag past it.
    void abfHeaderFailsAtClose()
    {
        QTemporaryDir dir;
        const fixture::Spec spec = fixture::specIn(dir.path());
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        const QString base = dir.path() + "/failed/Copy.incomplete/Copy";
        const QMap<QString, QString> fault{
            {"WRITE_FAULT_FILE", "/failed/Copy.incomplete/Copy_CH002_000.abf"}, {"WRITE_FAULT_AT", "512"},
            {"WRITE_FAULT_MODE", "rewrite"}};
        QString err;
        QCOMPARE(exportAsProgram({r.header, dir.path() + "/failed", "Copy", "abf"}, fault, &err), 1);
        QVERIFY2(err.contains("Left not whole: " + base + "_CH002_000.abf: Input/output error"), qPrintable(err));
        QVERIFY2(!err.contains("Left not whole: " + base + "_CH001_000.abf"), qPrintable(err));
        const AbfFileContent first(base + "_CH001_000.abf");
        QVERIFY(first.ok);
        QCOMPARE(first.values.size(), 2 * spec.samples);
        QVERIFY(first.tags.isEmpty());
    }

    // An export killed mid-way leaves its folder under a name that says it
    // is not whole: nothing in it takes the export's own name.
    void exportKilled()
    {
        QTemporaryDir dir;
        fixture::Spec spec;
        spec.folder = dir.path() + "/";
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        // Rows of zeros after the first ones: an export long enough to be
        // caught while it writes (4 currents and the voltage, 20 bytes a row).
        const qint64 rows = 50000000;
        QVERIFY(QFile::resize(r.base + "_000.dat", rows * 20));
        const QString out = dir.path() + "/copies";

        QProcess child;
        startChildProgram(child, dir.path(), RECPROBE_PATH, {"export", r.header, out, "Copy", "dat"}, dir.path());
        QVERIFY(child.waitForStarted());
        // Held still at its first written rows, then killed.
        QString data;
        QElapsedTimer waited;
        waited.start();
        while ((data = writtenData(out)).isEmpty() || QFileInfo(data).size() == 0) {
            QVERIFY(waited.elapsed() < 60000 && child.state() == QProcess::Running);
            QThread::msleep(1);
        }
        QVERIFY(::kill(pid_t(child.processId()), SIGSTOP) == 0);
        const qint64 held = QFileInfo(data).size();
        QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(held < rows * 20, qPrintable(QString::number(held)));

        QVERIFY2(!QFileInfo::exists(out + "/Copy"), qPrintable(data));
        QCOMPARE(QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Copy.incomplete"});
        QCOMPARE(QFileInfo(data).path(), out + "/Copy.incomplete");
    }

    // Copies of a version 1.0 recording (raw or ABF data) in every form its
    // header's words may take: each opens with the source's rate (its
    // oversampling and nominal rate taken once), range (with or without its
    // unit), channels, bandwidth (its value and unit written, of which the
    // version 2.0 line reads the first word), start and samples (ABF: to one
    // 16-bit step), and exports again as ABF; with a time column it is
    // refused as not loadable, as a version 2.0 copy is.
    void v10Copies_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("abfData");
        QTest::addColumn<QStringList>("options"); // format, then the export's options
        QTest::addColumn<QString>("bandwidth");   // the copy's line's value; empty: no line
        QTest::addColumn<QString>("refusal");     // empty: opens
        const QString start = "Acquisition time: 05/03/2024 14:07:09.250";
        const QString oneLine =
            "Corvida Tessa Range: 200 pA Bandwidth: 10 kHz final (SR: 20 kHz) " + start + " P/N 7\n";
        QTest::newRow("one line, dat") << oneLine << false << QStringList{"dat"} << "10 kHz" << QString();
        QTest::newRow("one line, csv") << oneLine << false << QStringList{"csv"} << "10 kHz" << QString();
        QTest::newRow("one line, abf") << oneLine << false << QStringList{"abf"} << "10 kHz" << QString();
        QTest::newRow("one line, filtered dat") << oneLine << false << QStringList{"dat", "--cut", "2"}
                                                << "0.969 kHz (FIR low-pass 1 kHz)" << QString();
        QTest::newRow("one line, abf data, dat") << oneLine << true << QStringList{"dat"} << "10 kHz" << QString();
        QTest::newRow("one line, abf data, abf") << oneLine << true << QStringList{"abf"} << "10 kHz" << QString();
        QTest::newRow("oversampling x2 enabled")
            << "Corvida Tessa\nRange: 200 pA\nSampling frequency (SR): 20 kHz\nOversampling x2 enabled\n"
               "Bandwidth: 10 kHz\n" + start + "\n"
            << false << QStringList{"dat"} << "10 kHz" << QString();
        QTest::newRow("bandwidth and rate on one line")
            << "Corvida Tessa\nRange: 200 pA\nBandwidth: 1 kHz (SR: 20 kHz)\n" + start + "\n" << false
            << QStringList{"abf"} << "1 kHz" << QString();
        QTest::newRow("a stray active channels line")
            << oneLine + "Active channels: -1\n" << false << QStringList{"dat"} << "10 kHz" << QString();
        // The range's unit word missing: the range as read, without one.
        const QString bareRange = "Corvida Tessa (SR): 5 kHz " + start + " Range: 200\n";
        QTest::newRow("range without unit, dat") << bareRange << false << QStringList{"dat"} << QString() << QString();
        QTest::newRow("range without unit, abf") << bareRange << false << QStringList{"abf"} << QString() << QString();
        // Read as version 1.0 all the same.
        QTest::newRow("version 2.0 lines")
            << "GLV Version: 1.0\n\nCorvida Tessa four-channel nanopore amplifier\nChannels: 4\nRange: 200 pA\n"
               "Sampling frequency (SR): 10 kHz\nBandwidth: 1 kHz\nAcquisition start time: 05/03/2024 14:07:09.250\n"
            << false << QStringList{"csv"} << "1 kHz" << QString();
        QTest::newRow("time column, dat") << oneLine << false << QStringList{"dat", "--time"} << QString()
                                          << "time stamp in raw data";
        QTest::newRow("time column, csv") << oneLine << false << QStringList{"csv", "--time"} << QString()
                                          << "time stamp in raw data";
        // Its rows would read shifted by the time column.
        QTest::newRow("version 2.0 lines, time column")
            << "GLV Version: 1.0\n\nCorvida Tessa\nChannels: 4\nRange: 200 pA\nSampling frequency (SR): 10 kHz\n"
            << false << QStringList{"dat", "--time"} << QString() << "time stamp in raw data";
    }
    void v10Copies()
    {
        QFETCH(QString, header);
        QFETCH(bool, abfData);
        QFETCH(QStringList, options);
        QFETCH(QString, bandwidth);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const fixture::Recording r =
            fixture::write(fixture::specIn(dir.path(), abfData ? fixture::Format::Abf : fixture::Format::Dat));
        QVERIFY(r.ok);
        QVERIFY(fixture::asVersion10(r, header));
        MultiFileReader source(r.header);
        QCOMPARE(source.getStatus(), 0);
        QCOMPARE(source.getHeader().version, 0);

        QString written, err;
        QCOMPARE(probe(QStringList{"export", r.header, dir.path() + "/copies", "Copy"} + options, &written, &err), 0);
        MultiFileReader copy(written.trimmed());
        const MfrHeader_t in = source.getHeader(), out = copy.getHeader();
        if (!refusal.isEmpty()) {
            QCOMPARE(copy.getStatus(), 5);
            QCOMPARE(out.notLoadableReason, refusal);
            return;
        }
        QString probed;
        QVERIFY2(probe({written.trimmed()}, &probed) == 0, qPrintable(probed));
        QCOMPARE(out.version, 1);
        QCOMPARE(out.samplingRateHz, in.samplingRateHz);
        QCOMPARE(out.samplingRate, in.samplingRate);
        QCOMPARE(out.samplingRateUnit, in.samplingRateUnit);
        QCOMPARE(out.range, in.range);
        QCOMPARE(out.rangeUnit, in.rangeUnit);
        QCOMPARE(out.model, in.model);
        QCOMPARE(out.channelsNumber, in.channelsNumber);
        QCOMPARE(out.activeChannels, in.activeChannels);
        QCOMPARE(out.switchedOff, in.switchedOff);
        QCOMPARE(out.acquisitionTime, in.acquisitionTime);
        QCOMPARE(out.bandwidth, bandwidth.section(' ', 0, 0));
        QFile copyHeader(written.trimmed());
        QVERIFY(copyHeader.open(QIODevice::ReadOnly));
        const QString copyText = QString::fromUtf8(copyHeader.readAll());
        if (bandwidth.isEmpty())
            QVERIFY2(!copyText.contains("Final bandwidth"), qPrintable(copyText));
        else
            QVERIFY2(copyText.contains("\nFinal bandwidth: " + bandwidth + "\n"), qPrintable(copyText));
        QCOMPARE(copy.getChannelsCount(), source.getChannelsCount());
        QCOMPARE(copy.getSize(), source.getSize());
        // The copy exports as ABF, which needs its range.
        QString again;
        QVERIFY2(probe({"export", written.trimmed(), dir.path() + "/again", "Copy", "abf"}, &again, &err) == 0,
                 qPrintable(err));
        MultiFileReader abf(again.trimmed());
        QCOMPARE(abf.getStatus(), 0);
        QCOMPARE(abf.getHeader().range, in.range);
        if (options.contains("--cut"))
            return; // filtered
        // Raw data as they are; CSV to its six digits; ABF to a step of its
        // range (200 pA) and the voltage to 0.1 mV.
        const QString format = options.first();
        for (int c = 0; c < source.getChannelsCount(); ++c) {
            const bool current = c + 1 < source.getChannelsCount();
            const double step = format == "dat" ? 0 : format == "csv" ? 1e-3 : current ? 200.0 / 32768 : 0.1;
            for (qint64 i = 0; i < source.getSize(); ++i) {
                const double got = copy.getSampleAt(i, c), expected = source.getSampleAt(i, c);
                QVERIFY2(std::abs(got - expected) <= step,
                         qPrintable(QString("channel %1, sample %2: %3, not %4").arg(c).arg(i).arg(got).arg(expected)));
            }
        }
    }

private:
    // The first data file below the folder, empty until there is one.
    static QString writtenData(const QString &folder)
    {
        QDirIterator it(folder, {"*_000.dat"}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
};

QTEST_MAIN(TestRecProbe)
#include "tst_recprobe.moc"
