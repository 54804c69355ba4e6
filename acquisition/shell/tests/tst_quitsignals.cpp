// Ctrl+C and SIGTERM end a running program as closing its window does: the
// program, recording in ABF, exits with 0, its files are whole, the crash flag
// is cleared and the next start (the built TWK3, ended the same way) makes no
// crash copy. Also when what read its output has ended first (a pipe through
// "tee" that Ctrl+C ended), and while a box of the start is open.
#include "common/testsupport/OutputPipe.h"
#include "common/writers/ABF.h"
#include "helper_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

namespace {

// The text after "@@ recording " in the program's output file, once it is there.
QString waitForRecording(QProcess &p, const QString &output, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && p.state() == QProcess::Running) {
        const QByteArray seen = testhome::readBytes(output);
        const int at = seen.indexOf("@@ recording ");
        const int end = at < 0 ? -1 : seen.indexOf('\n', at);
        if (end > at)
            return QString::fromUtf8(seen.mid(at + 13, end - at - 13));
        p.waitForFinished(100);
    }
    return QString();
}

bool crashFlag(const QString &home)
{
    QSettings stored(home + "/.config/Corvida S.R.L./Corvida Data Reader.conf", QSettings::IniFormat);
    return stored.value("crash", true).toBool();
}

QStringList crashCopies(const QString &home)
{
    return QDir(home + "/TWK/Logs/").entryList({"Log*.txt"}, QDir::Files).filter(QRegularExpression("^Log\\d{14}\\.txt$"));
}

} // namespace

class TestQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void endsAsClosing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("outputClosed"); // its reader ended before the signal
        QTest::newRow("Ctrl+C") << int(SIGINT) << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("Ctrl+C, output closed") << int(SIGINT) << true;
        QTest::newRow("SIGTERM, output closed") << int(SIGTERM) << true;
    }
    void endsAsClosing()
    {
        QFETCH(int, signal);
        QFETCH(bool, outputClosed);
        QTemporaryDir home;
        const QString folder = home.path() + "/recordings";

        QProcess recording;
        const QString output = home.path() + "/output.txt";
        OutputPipe pipe(home.path());
        QString path;
        const QStringList arguments{"--device", "CTessa0107", "--rate", "10 kHz", "--record", "abf", "--folder", folder};
        if (outputClosed) {
            QVERIFY(pipe.readEnd >= 0);
            recording.setStandardOutputFile(pipe.fifo);
            startChildProgram(recording, home.path(), TWK3_SCRIPTED_PATH, arguments, BUILD_ROOT,
                              QProcess::MergedChannels);
            QVERIFY(recording.waitForStarted());
            QElapsedTimer clock;
            clock.start();
            while (path.isEmpty() && clock.elapsed() < 90000 && recording.state() == QProcess::Running) {
                pipe.drain();
                const int at = pipe.seen.indexOf("@@ recording ");
                const int end = at < 0 ? -1 : pipe.seen.indexOf('\n', at);
                if (end > at)
                    path = QString::fromUtf8(pipe.seen.mid(at + 13, end - at - 13));
                recording.waitForFinished(50);
            }
        } else {
            recording.setStandardOutputFile(output);
            testhome::startIn(recording, home.path(), TWK3_SCRIPTED_PATH, arguments);
            QVERIFY(recording.waitForStarted());
            path = waitForRecording(recording, output, 90000);
        }
        QVERIFY2(!path.isEmpty(), "the program did not start recording");
        QVERIFY(crashFlag(home.path())); // set while it runs
        QTest::qWait(1500);
        // As "tee" ended by the Ctrl+C before the program gets it.
        pipe.close();
        ::kill(pid_t(recording.processId()), signal);
        QVERIFY(recording.waitForFinished(60000));
        QCOMPARE(recording.exitStatus(), QProcess::NormalExit);
        QCOMPARE(recording.exitCode(), 0);
        QVERIFY(!crashFlag(home.path()));

        // Every channel file finished: its header and data read back whole.
        const QStringList files = QDir(path).entryList({"*.abf"}, QDir::Files);
        QCOMPARE(files.size(), 4);
        for (const QString &name : files) {
            ABF abf;
            QCOMPARE(abf.Open(path + name, QIODevice::ReadOnly), 1);
            QCOMPARE(abf.ReadAllSections(), 1);
            const ABF_Section data = abf.section(ABF::DataSection);
            QVERIFY2(data.llNumEntries > 10000, qPrintable(name)); // 1.5 s at 10 kHz, two channels
            QVERIFY(QFileInfo(path + name).size() >= qint64(data.uBlockIndex) * 512 + 2 * data.llNumEntries);
            QCOMPARE(abf.section(ABF::ADCSection).llNumEntries, 2);
        }
        QVERIFY(QFileInfo::exists(path + "abf_run.glv"));

        // The next start is an ordinary one; it ends the same way. (The run
        // log goes first, so that the new run's lines are the only ones.)
        QVERIFY(QFile::remove(home.path() + "/TWK/Logs/Log.txt"));
        QProcess next;
        testhome::startProgram(next, home.path());
        QVERIFY(next.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(testhome::readBytes(home.path() + "/TWK/Logs/Log.txt").contains("Device detected:"), 60000);
        ::kill(pid_t(next.processId()), signal);
        QVERIFY(next.waitForFinished(60000));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
        QVERIFY(crashCopies(home.path()).isEmpty());
        QVERIFY(!crashFlag(home.path()));
        QVERIFY(testhome::readBytes(home.path() + "/TWK/Logs/Log.txt").startsWith("TWK 3.8.23\n"));
    }

    // A box the start shows (the built program, its real boxes on the
    // screen, nobody to answer them) does not keep a signal out: the box
    // goes, and the program ends as closing its window does.
    void endsAsClosingDuringAStartUpBox_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("crashed"); // the box: the previous run's crash, else no configuration folder
        QTest::newRow("no configuration folder, SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("no configuration folder, Ctrl+C") << int(SIGINT) << false;
        QTest::newRow("crash box, SIGTERM") << int(SIGTERM) << true;
    }
    void endsAsClosingDuringAStartUpBox()
    {
        QFETCH(int, signal);
        QFETCH(bool, crashed);
        QTemporaryDir home;
        const QString log = home.path() + "/TWK/Logs/Log.txt";
        if (crashed) {
            QSettings stored(home.path() + "/.config/Corvida S.R.L./Corvida Data Reader.conf", QSettings::IniFormat);
            stored.setValue("crash", true);
            QVERIFY(QDir().mkpath(home.path() + "/TWK/Logs"));
            QFile killed(log);
            QVERIFY(killed.open(QIODevice::WriteOnly) && killed.write("TWK 3.8.23\n") > 0);
        }
        QProcess program;
        program.setStandardOutputFile(QProcess::nullDevice());
        // Started where no configuration folder is, or from the build's.
        startChildProgram(program, home.path(), TWK3_PATH, {}, crashed ? QString(BUILD_ROOT) : home.path());
        QVERIFY(program.waitForStarted());
        // The box is up: the configuration folder's box follows this line at
        // once; the crash box is up before the event loop, whose device
        // detection then runs within the box's own.
        const QByteArray before = crashed ? "Device detected:" : "Config files directory:";
        QTRY_VERIFY_WITH_TIMEOUT(testhome::readBytes(log).contains(before) || program.state() != QProcess::Running, 60000);
        QCOMPARE(program.state(), QProcess::Running);
        ::kill(pid_t(program.processId()), signal);
        QVERIFY2(program.waitForFinished(60000), "the program ignored the signal");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(!crashFlag(home.path()));
        QCOMPARE(crashCopies(home.path()).size(), crashed ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
