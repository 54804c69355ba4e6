// Recordings of the built program that end the hard way, in each format:
// killed (SIGKILL, as a power cut would end it) 6 s into a recording at the
// slowest rate, or stopped by a disk that fills (no file of the program may
// grow past 600,003 bytes). What they leave is whole: the lab book with its
// head lines and the note; the killed data files hold all but the last 0.25 s
// at most, in whole rows, each ABF file read back by an independent reader;
// after the full disk, data files of whole rows, ABF files equal in length and
// read back to it by an independent reader, and one run-log line naming the
// failed file. The recordings stay in the build's "recordings-ended" folder
// with a list, for the analysis program's lab-book test.
#include "common/testsupport/FileSizeLimit.h"
#include "common/writers/ABF.h"
#include "helper_home.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QString Amplifier = QStringLiteral("CTessa0107");
constexpr int Currents = 4;
constexpr rlim_t FileLimit = 600003;
// A kill may lose what the writer had not yet handed to the system: at most this.
// Under the thread sanitizer on a busy machine the instrumented reading and
// decoding themselves fall behind the clock the kill is timed by, so only a
// looser figure says anything there; the other builds hold the real one.
#if defined(__SANITIZE_THREAD__)
constexpr double KillLosesAtMostS = 0.5;
#else
constexpr double KillLosesAtMostS = 0.25;
#endif
constexpr qint64 KilledAfterMs = 6000;

// Waits for a line of the driver ("@@ " + text) in its output file.
bool waitForLine(QProcess &p, const QString &output, const QByteArray &text, int ms)
{
    return testhome::waitFor([&] {
        return testhome::readBytes(output).contains("@@ " + text) || p.state() != QProcess::Running;
    }, ms) && testhome::readBytes(output).contains("@@ " + text);
}

QStringList lines(const QString &path)
{
    QString text = QString::fromUtf8(testhome::readBytes(path));
    if (text.endsWith('\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split('\n');
}

// The recording's start as its header gives it ("$DATE $TIME" of the
// writer's start, to the millisecond); invalid when there is none.
QDateTime startOf(const QString &header)
{
    for (const QString &line : lines(header)) {
        if (line.startsWith("Acquisition start time: "))
            return QDateTime::fromString(line.mid(24).trimmed(), "dd/MM/yyyy hh:mm:ss.zzz");
    }
    return QDateTime();
}

// The rate the driver chose, from its line "connected SERIAL at RATE Hz, ...".
double rateOf(const QString &output)
{
    const QString text = QString::fromUtf8(testhome::readBytes(output));
    const int at = text.indexOf(" at ", text.indexOf("@@ connected "));
    return at < 0 ? 0 : text.mid(at + 4, text.indexOf(" Hz", at) - at - 4).toDouble();
}

} // namespace

class TestEndedRecordings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QDir(ENDED_DIR).removeRecursively();
        QVERIFY(QDir().mkpath(ENDED_DIR));
    }

    void ended_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("fullDisk");
        for (const QString &format : QStringList{"dat", "csv", "abf"}) {
            QTest::newRow(qPrintable("killed-" + format)) << format << false;
            QTest::newRow(qPrintable("fulldisk-" + format)) << format << true;
        }
    }
    void ended()
    {
        QFETCH(QString, format);
        QFETCH(bool, fullDisk);
        const QString kind = QTest::currentDataTag();
        QTemporaryDir home;
        const QString folder = QString(ENDED_DIR) + "/" + kind;
        const QString output = home.path() + "/output.txt";
        const QString runLog = home.path() + "/TWK/Logs/Log.txt";
        QProcess program;
        program.setStandardOutputFile(output);
        const QStringList arguments{"--device", Amplifier,  "--rate", fullDisk ? "50 kHz" : "1.25 kHz", "--record",
                                    format,     "--folder", folder,   "--note", "note " + kind};
        {
            // Inherited by the program; the test itself writes freely again.
            std::unique_ptr<FileSizeLimit> limit;
            if (fullDisk)
                limit = std::make_unique<FileSizeLimit>(FileLimit);
            testhome::startIn(program, home.path(), TWK3_SCRIPTED_PATH, arguments);
            QVERIFY(program.waitForStarted());
        }
        QVERIFY2(waitForLine(program, output, "noted", 120000), "the program did not record a note");
        const QString recording = folder + "/" + format + "_run/";
        const QString base = recording + format + "_run";
        if (fullDisk) {
            // The program stops the recording and tells the user; then it ends normally.
            QVERIFY(testhome::waitFor([&] { return testhome::readBytes(runLog).contains("Write failed:"); }, 120000));
            QVERIFY(testhome::waitFor([&] {
                const QStringList books = QDir(home.path() + "/TWK/Labbook").entryList({"labs_*.txt"});
                return !books.isEmpty()
                       && testhome::readBytes(home.path() + "/TWK/Labbook/" + books.first()).contains("_Stopped recording");
            }, 60000));
            ::kill(pid_t(program.processId()), SIGTERM);
            QVERIFY(program.waitForFinished(60000));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        }
        double killedAtS = 0;
        if (!fullDisk) {
            const QDateTime start = startOf(base + ".glv");
            QVERIFY2(start.isValid(), qPrintable(base + ".glv"));
            QDateTime now = QDateTime::currentDateTime();
            while (start.msecsTo(now) < KilledAfterMs) {
                QThread::msleep(qMax(qint64(1), qMin(qint64(50), KilledAfterMs - start.msecsTo(now))));
                now = QDateTime::currentDateTime();
            }
            ::kill(pid_t(program.processId()), SIGKILL);
            killedAtS = double(start.msecsTo(now)) / 1000.0;
            QVERIFY(program.waitForFinished(60000));
            QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        }

        // The lab book: its head lines, then the note.
        const QStringList book = lines(base + "_lab_book.txt");
        QVERIFY2(book.size() >= 5, qPrintable(base + "_lab_book.txt: " + book.join(" | ")));
        QVERIFY(book.at(0).startsWith("_Session lab book file: "));
        QVERIFY(book.at(1).startsWith("_Started recording: "));
        QCOMPARE(book.at(2), QString("_Lab book notes:"));
        QCOMPARE(book.filter("'note " + kind + "'").size(), 1);
        // What the full disk refused is said as such, at most once (at the
        // files' end; on a slow machine with what the program had not read
        // by the stop).
        const QStringList losses = book.filter("missing before this point");
        QVERIFY2(losses.size() <= (fullDisk ? 1 : 0), qPrintable(losses.join(" | ")));
        for (const QString &loss : losses)
            QVERIFY2(loss.contains(": the recording's files could not be written"), qPrintable(loss));
        QVERIFY(QFileInfo(base + ".glv").size() > 0);

        if (!fullDisk) {
            // What the files keep in whole rows (ABF: each file by its own
            // header, every one read back), against the time of the kill.
            const double rate = rateOf(output);
            QVERIFY2(rate > 1000 && rate < 1300, qPrintable(QString::number(rate)));
            qint64 kept = 0;
            if (format == "dat") {
                const qint64 size = QFileInfo(base + "_000.dat").size();
                QCOMPARE(size % (4 * (Currents + 1)), qint64(0));
                kept = size / (4 * (Currents + 1));
            } else if (format == "csv") {
                const QByteArray text = testhome::readBytes(base + "_000.csv");
                QVERIFY(text.isEmpty() || text.endsWith('\n'));
                kept = qMax(0, text.count('\n') - 1);
            } else {
                const QStringList files = QDir(recording).entryList({"*.abf"}, QDir::Files);
                QCOMPARE(files.size(), Currents);
                kept = -1;
                for (const QString &name : files) {
                    ABF abf;
                    QCOMPARE(abf.Open(recording + name, QIODevice::ReadOnly), 1);
                    QCOMPARE(abf.ReadAllSections(), 1);
                    const qint64 samples = abf.section(ABF::DataSection).llNumEntries / 2;
                    kept = kept < 0 ? samples : qMin(kept, samples);
                    QProcess reader;
                    reader.start("/usr/bin/python3", {STFIO_CHECK, recording + name, "--channels", "Input:pA,Vc:mV",
                                                      "--samples", QString::number(samples)});
                    QVERIFY(reader.waitForFinished(120000));
                    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardOutput() + reader.readAllStandardError());
                }
            }
            const double lost = killedAtS - double(kept) / rate;
            qInfo().noquote() << kind << "killed at" << killedAtS << "s kept" << double(kept) / rate << "s: lost" << lost
                              << "s";
            QVERIFY2(lost <= KillLosesAtMostS,
                     qPrintable(QString("killed %1 s in, %2 samples kept at %3 Hz: %4 s lost")
                                    .arg(killedAtS).arg(kept).arg(rate).arg(lost)));
        }

        if (fullDisk) {
            const QStringList failures = QString::fromUtf8(testhome::readBytes(runLog)).split('\n').filter("Write failed:");
            QCOMPARE(failures.size(), 1);
            QVERIFY2(failures.first().contains(recording) && failures.first().endsWith(": File too large"),
                     qPrintable(failures.first()));
            if (format == "dat") {
                const qint64 size = QFileInfo(base + "_000.dat").size();
                QVERIFY(size > 0);
                QCOMPARE(size % (4 * (Currents + 1)), qint64(0));
            } else if (format == "csv") {
                const QByteArray text = testhome::readBytes(base + "_000.csv");
                QVERIFY(text.endsWith('\n'));
                for (const QByteArray &line : text.chopped(1).split('\n'))
                    QCOMPARE(line.count(','), Currents);
            } else {
                const QStringList files = QDir(recording).entryList({"*.abf"}, QDir::Files);
                QCOMPARE(files.size(), Currents);
                qint64 entries = -1;
                QStringList check{STFIO_CHECK};
                for (const QString &name : files) {
                    ABF abf;
                    QCOMPARE(abf.Open(recording + name, QIODevice::ReadOnly), 1);
                    QCOMPARE(abf.ReadAllSections(), 1);
                    const ABF_Section data = abf.section(ABF::DataSection);
                    QVERIFY2(entries < 0 || data.llNumEntries == entries, qPrintable(name));
                    entries = data.llNumEntries;
                    QCOMPARE(QFileInfo(recording + name).size(), qint64(data.uBlockIndex) * 512 + 2 * entries);
                    check << recording + name;
                }
                QVERIFY(entries > 0);
                check << "--channels" << "Input:pA,Vc:mV" << "--samples" << QString::number(entries / 2);
                QProcess reader;
                reader.start("/usr/bin/python3", check);
                QVERIFY(reader.waitForFinished(120000));
                QVERIFY2(reader.exitCode() == 0, reader.readAllStandardOutput() + reader.readAllStandardError());
            }
        }

        // For the analysis program's lab-book test: kind, header, seconds, samples (not counted here).
        QFile list(QString(ENDED_DIR) + "/recordings.txt");
        QVERIFY(list.open(QIODevice::Append | QIODevice::Text));
        list.write((kind + " " + base + ".glv 0 0\n").toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestEndedRecordings)
#include "tst_endedrecordings.moc"
