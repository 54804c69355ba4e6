// The recording probe's command line and what it prints.
#include "analysis/files/tests/RecordingFixture.h"
#include "common/testsupport/ChildProgram.h"
#include "tools/recprobe/RecProbe.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

int probe(const QStringList &args, QString *out, QString *err = nullptr)
{
    QString e;
    QTextStream o(out), es(err ? err : &e);
    return recprobe::run(args, o, es);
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
        QVERIFY(out.contains("notLoadableReason: no valid sampling rate\n"));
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
        fixture::Spec spec;
        spec.folder = dir.path() + "/";
        spec.samples = 3000;
        const fixture::Recording r = fixture::write(spec);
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
