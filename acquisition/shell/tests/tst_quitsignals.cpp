// Ctrl+C and SIGTERM end a running program as closing its window does: the
// program, recording in ABF, exits with 0, its files are whole, the crash flag
// is cleared and the next start (the built TWK3, ended the same way) makes no
// crash copy. Also when what read its output has ended first (a pipe through
// "tee" that Ctrl+C ended), while a box of the start is open, and while the
// device's read is held up for good (the program run by this test's own
// executable as a child, the simulated amplifier's reads held).
#include "acquisition/shell/AcquisitionMain.h"
#include "acquisition/shell/StopStep.h"
#include "common/testsupport/OutputPipe.h"
#include "common/widgets/ScriptedSeam.h"
#include "common/writers/ABF.h"
#include "helper_home.h"
#include "helper_recording.h"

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
#include <cstdio>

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

// The argument that makes this executable the program, for
// endsWhileTheDevicesReadIsHeld().
const char *const HeldReadsProgram = "--held-reads-program";

// What the program, run by the test's child, does from its event loop: it
// records from the amplifier into `folder`, holds the amplifier's reads
// from a moment on and never lets them go, then stops; SIGTERM comes while
// the stop waits for the amplifier's last data. Says "@@ recording <path>"
// and "@@ written <samples>" on its standard output.
void recordWithReadsHeld(MainWindow &w, const QString &folder)
{
    const std::shared_ptr<SimulatedAmplifier> amp = session::amplifier(Amplifier);
    storeRecordingSettings(folder + "/", "held", 0);
    if (!amp || !session::connectTo(w, Amplifier)) {
        w.close();
        return;
    }
    w.onSaveRequest(DcvQuickSave);
    DataWriter *writer = w.getRecordingWriter();
    if (!writer || !QTest::qWaitFor([writer] { return writer->getWrittenSamples() > 0; }, 30000)) {
        w.close();
        return;
    }
    std::printf("@@ recording %s\n", qPrintable(writer->getSavePath()));
    std::fflush(stdout);
    amp->holdReads(true);
    if (!QTest::qWaitFor([amp] { return amp->readsWaiting() == 1; }, 30000)) {
        w.close();
        return;
    }
    DeviceConfigModel *model = w.getModel();
    QObject::connect(model, &DeviceConfigModel::recordingStop, [writer] {
        std::printf("@@ written %llu\n", static_cast<unsigned long long>(writer->getWrittenSamples()));
        std::fflush(stdout);
    });
    auto *raiser = new QTimer(&w);
    QObject::connect(raiser, &QTimer::timeout, [model, raiser] {
        if (!model->isWaitingForAmplifier())
            return;
        raiser->stop();
        ::raise(SIGTERM);
    });
    raiser->start(StopStep::TickMs);
    w.onSaveRequest(DcvQuickSave); // the user's stop
}

int heldReadsProgram(char **argv)
{
    const QString folder = QString::fromLocal8Bit(argv[2]);
    ScriptedSeam seam;
    int argc = 1;
    return runAcquisition(argc, argv, [folder](MainWindow &w) {
        QTimer::singleShot(0, &w, [&w, folder] { recordWithReadsHeld(w, folder); });
    });
}

// The value after "@@ <key> " in the program's output.
QString said(const QByteArray &output, const QByteArray &key)
{
    const QByteArray head = "@@ " + key + " ";
    const int at = output.indexOf(head);
    const int end = at < 0 ? -1 : output.indexOf('\n', at);
    return end > at ? QString::fromUtf8(output.mid(at + head.size(), end - at - head.size())) : QString();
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

    // The device's read held up for good (a starved thread, a driver that
    // does not answer) and SIGTERM while the user's stop waits for the
    // amplifier's last data: the program ends once the stop is over,
    // without waiting for the read, as closing its window does: exit status
    // 0, the run ended normally, the recording finished as the stop left it
    // (every sample written that the stop received), the run log saying the
    // link was left.
    void endsWhileTheDevicesReadIsHeld()
    {
        QTemporaryDir home;
        const QString output = home.path() + "/output.txt";
        QProcess program;
        program.setStandardOutputFile(output);
        testhome::startIn(program, home.path(), QCoreApplication::applicationFilePath(),
                          {HeldReadsProgram, home.path() + "/recordings"});
        QVERIFY(program.waitForStarted());
        QVERIFY2(program.waitForFinished(120000), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(!crashFlag(home.path()));

        const QByteArray out = testhome::readBytes(output);
        const QString path = said(out, "recording");
        QVERIFY2(!path.isEmpty(), out.constData());
        bool known = false;
        const qint64 written = said(out, "written").toLongLong(&known);
        QVERIFY2(known && written > 0, out.constData());
        QCOMPARE(QFileInfo(path + "held_000.dat").size(), written * (Channels + 1) * qint64(sizeof(float)));
        const QByteArray log = testhome::readBytes(home.path() + "/TWK/Logs/Log.txt");
        QVERIFY(log.contains("Ending on SIGTERM"));
        QVERIFY(log.contains("The device's read did not return within 2 s: the program ends without closing its link"));
    }
};

int main(int argc, char **argv)
{
    // The child of endsWhileTheDevicesReadIsHeld(): the program.
    if (argc > 2 && qstrcmp(argv[1], HeldReadsProgram) == 0)
        return heldReadsProgram(argv);
    QCoreApplication app(argc, argv);
    TestQuitSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitsignals.moc"
