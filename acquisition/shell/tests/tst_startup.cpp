// The program's start and end in a temporary home: settings, folders, run log,
// the copy of a crashed run's log and its box, the box of a refused amplifier
// description, the exit code, and the end without "configs.csv". The whole
// start-up runs in-process, one application object after the other.
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "acquisition/shell/AcquisitionMain.h"
#include "acquisition/shell/MainWindow.h"
#include "acquisition/shell/RunLog.h"
#include "acquisition/shell/StartUp.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_home.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

using Home = testhome::TemporaryHome;
using testhome::readBytes;

QStringList crashCopies()
{
    return QDir(startup::logsFolder()).entryList({"Log*.txt"}, QDir::Files, QDir::Name).filter(QRegularExpression("^Log\\d{14}\\.txt$"));
}

QVariant setting(const QString &key)
{
    return QSettings().value(key);
}

// Runs the whole program; `during` runs before the event loop, then the loop
// ends with `loopResult` after `afterMs`.
int runProgram(int loopResult, const std::function<void(MainWindow &)> &during = {}, int afterMs = 0)
{
    static char name[] = "TWK3";
    static char *argv[] = {name, nullptr};
    static int argc = 1;
    return runAcquisition(argc, argv, [&](MainWindow &w) {
        if (during)
            during(w);
        QTimer::singleShot(afterMs, [loopResult] { QCoreApplication::exit(loopResult); });
    });
}

} // namespace

class TestStartUp : public QObject
{
    Q_OBJECT

    QString savedCwd = QDir::currentPath();

private slots:
    void initTestCase()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qunsetenv("CORVIDA_INSTALL");
    }

    void cleanup()
    {
        qInstallMessageHandler(nullptr);
        QDir::setCurrent(savedCwd);
    }

    void firstStartMakesNoCopy()
    {
        Home home;
        const startup::Prepared p = startup::prepare();
        QVERIFY(!p.previousRunCrashed);
        QVERIFY(p.crashCopy.isEmpty());
        QVERIFY(crashCopies().isEmpty());
        QVERIFY(QDir(home.dir.path() + "/TWK/Logs").exists());
        QVERIFY(QDir(home.dir.path() + "/TWK/Trials").exists());
        QCOMPARE(setting("crash").toBool(), true);
        QCOMPARE(setting("version").toString(), QString("3.8.23"));
        QCOMPARE(readBytes(home.dir.path() + "/TWK/Logs/Log.txt"), QByteArray("TWK 3.8.23\n"));
        QCOMPARE(QCoreApplication::organizationName(), QString("Corvida S.R.L."));
        QCOMPARE(QCoreApplication::applicationName(), QString("Corvida Data Reader"));
    }

    void restartAfterAKilledRunCopiesItsLog()
    {
        Home home;
        startup::prepare();
        runlog::writeLine("12:00:00 Info:     the last words");
        runlog::close(); // the process dies here: "crash" stays true
        const QByteArray killedLog = readBytes(startup::runLogPath());

        const startup::Prepared p = startup::prepare();
        QVERIFY(p.previousRunCrashed);
        QCOMPARE(crashCopies().size(), 1);
        QCOMPARE(p.crashCopy, startup::logsFolder() + crashCopies().first());
        QCOMPARE(readBytes(p.crashCopy), killedLog);
        QCOMPARE(readBytes(startup::runLogPath()), QByteArray("TWK 3.8.23\n"));
    }

    void existingCopyNameIsRefusedButNamed()
    {
        Home home;
        startup::prepare();
        runlog::close();
        // The copy of this second and of the next already exist.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList taken;
        for (int s = 0; s < 2; ++s) {
            const QString path = startup::logsFolder() + "Log" + now.addSecs(s).toString("yyyyMMddhhmmss") + ".txt";
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("older copy\n");
            taken << path;
        }
        const QString named = copyCrashFile();
        QVERIFY2(taken.contains(named), qPrintable(named));
        QCOMPARE(readBytes(named), QByteArray("older copy\n"));
    }

    // A slot lock that cannot be made (here: its name taken by a folder, as
    // by a full disk or a file system without locks) tells nothing of a run
    // in that slot: its crash flag is neither shown nor cleared, and the run
    // takes the next slot, or with none a log of its own and no crash flag.
    // One line of the run's log says why.
    void slotsItCannotLock_data()
    {
        QTest::addColumn<int>("unlockable"); // the first slots, each a folder
        QTest::addColumn<QString>("log");    // this run's, in the logs folder; empty: its own
        QTest::addColumn<QString>("said");
        QTest::newRow("the first") << 1 << "Log_2.txt" << "Run slot passed over: ";
        QTest::newRow("every one") << startup::MaxInstances << "" << "No run slot held (";
    }
    void slotsItCannotLock()
    {
        QFETCH(int, unlockable);
        QFETCH(QString, log);
        QFETCH(QString, said);
        Home home;
        QDir::setCurrent(BUILD_ROOT);
        startup::prepare();
        runlog::writeLine("12:00:00 Info:     the last words");
        runlog::close(); // a run that died, or one still running: nobody can tell
        const QString logs = startup::logsFolder();
        const QByteArray previousLog = readBytes(logs + "Log.txt");
        for (int slot = 0; slot < unlockable; ++slot) {
            const QString lock = logs + (slot == 0 ? QString(".Log.lock") : QString(".Log_%1.lock").arg(slot + 1));
            QFile::remove(lock);
            QVERIFY(QDir().mkpath(lock));
        }

        ScriptedSeam seam;
        QCOMPARE(runProgram(0), 0);
        QVERIFY2(seam.unexpected.isEmpty(), qPrintable(seam.unexpected.join("; ")));
        QVERIFY(crashCopies().isEmpty());
        QCOMPARE(readBytes(logs + "Log.txt"), previousLog);
        QCOMPARE(setting("crash").toBool(), true);
        QCOMPARE(setting("labbook_active").toBool(), true);
        const QString own = startup::runLogPath();
        if (log.isEmpty())
            QVERIFY2(QRegularExpression("/Log_pid\\d+\\.txt$").match(own).hasMatch(), qPrintable(own));
        else
            QCOMPARE(own, logs + log);
        const QStringList lines = QString::fromUtf8(readBytes(own)).split('\n');
        QCOMPARE(lines.first(), QString("TWK 3.8.23"));
        const QStringList notices = lines.filter("cannot be made (Is a directory)");
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(said + "the lock file \"" + logs + ".Log.lock\""), qPrintable(notices.first()));
        if (log.isEmpty())
            QVERIFY2(notices.first().contains("keeps no crash flag"), qPrintable(notices.first()));
        else
            QCOMPARE(setting("crash_2").toBool(), false);
    }

    void exitCodeAndSettingsAfterTheLoop_data()
    {
        QTest::addColumn<int>("loopResult");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("negative") << -1 << 1;
        QTest::newRow("large") << 42 << 1;
    }
    void exitCodeAndSettingsAfterTheLoop()
    {
        QFETCH(int, loopResult);
        QFETCH(int, exitCode);
        Home home;
        QDir::setCurrent(BUILD_ROOT);
        ScriptedSeam seam;
        QCOMPARE(runProgram(loopResult), exitCode);
        QCOMPARE(setting("crash").toBool(), false);
        QCOMPARE(setting("labbook_active").toBool(), true);
        QVERIFY(seam.unexpected.isEmpty());
    }

    void crashBoxOnceAtTheFirstResize()
    {
        Home home;
        QDir::setCurrent(BUILD_ROOT);
        startup::prepare();
        runlog::writeLine("13:14:15 Info:     before the kill");
        runlog::close();

        ScriptedSeam seam;
        QString title, text, informative;
        int shown = 0;
        seam.answerDialog(QMessageBox::Ok, [&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            QVERIFY(box);
            ++shown;
            title = box->windowTitle();
            text = box->text();
            informative = box->informativeText();
        });
        const int code = runProgram(0, [&](MainWindow &w) {
            // Another size than the screen's 800 x 600, which the maximised window has already.
            w.resize(700, 500);
            QCOMPARE(shown, 1);
            w.resize(900, 650);
        });
        QCOMPARE(code, 0);
        QCOMPARE(shown, 1);
        QCOMPARE(title, QString("A critical error has been detected during the previous session of TWK3"));
        QCOMPARE(crashCopies().size(), 1);
        const QString copy = startup::logsFolder() + crashCopies().first();
        QCOMPARE(text, QString("Please report the following error message to support@corvida.example:"));
        QCOMPARE(informative, "We detected an unexpected crash during the previous session. Please send us an email "
                              "to support@corvida.example attaching the following log file:\n" + copy);
        QVERIFY(readBytes(copy).contains("before the kill"));
        QVERIFY(seam.unexpected.isEmpty());
    }

    // A description of the simulated amplifiers that is refused is said where
    // the user looks: in a box once the window stands, and in the run log,
    // each naming the file, the variable that named it and the line.
    void refusedAmplifiersAreSaidInTheWindowAndTheLog_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason"); // "%folder" is the configuration folder
        QTest::newRow("key twice") << "CMira0042 config=mira_1ch.ccf2 clock=10000 clock=-10000"
                                   << "clock= is given twice";
        // The sample device table lists no Tessa of subversion 0 and firmware 0.
        QTest::newRow("identity not listed")
                << "CMira0042 config=mira_1ch.ccf2 version=2"
                << "no row for version 2 (Tessa), subversion 0, firmware 0 in %folder/configs.csv";
    }
    void refusedAmplifiersAreSaidInTheWindowAndTheLog()
    {
        QFETCH(QString, line);
        QFETCH(QString, reason);
        Home home;
        QDir::setCurrent(BUILD_ROOT);
        reason.replace("%folder", QDir::currentPath() + "/configs");
        const QString path = home.dir.filePath("amplifiers.txt");
        QFile description(path);
        QVERIFY(description.open(QIODevice::WriteOnly));
        description.write(("# the rig\n" + line + "\n").toUtf8());
        description.close();
        qputenv(SimulatedUsbBus::DescriptionVariable, path.toLocal8Bit());
        auto unset = qScopeGuard([] { qunsetenv(SimulatedUsbBus::DescriptionVariable); });
        // The process's default bus is made once: the program gets a bus of
        // this test's own, which plugs its amplifiers as the default one does.
        SimulatedUsbBus bus;
        ScopedUsbLink link(&bus);

        ScriptedSeam seam;
        seam.answerMessage(QMessageBox::Ok);
        MainWindow *window = nullptr;
        bool windowShown = false;
        seam.onMessage = [&] {
            windowShown = window && window->isVisible();
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        };
        // Without the box, the loop ends with 1 (a fallback, not a measure).
        const int code = runProgram(1, [&](MainWindow &w) {
            window = &w;
            bus.plugDefaultAmplifiers();
        }, 60000);
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(code, 0);
        QVERIFY(seam.unexpected.isEmpty());
        QVERIFY(windowShown);
        const QString refusal = path + " (named by CORVIDA_SIMULATED_AMPLIFIERS): line 2: " + reason;
        QCOMPARE(seam.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(seam.shown[0].title, QString("Simulated amplifiers not plugged"));
        QCOMPARE(seam.shown[0].text, "The description of the simulated amplifiers was refused:\n" + refusal);
        const QString log = QString::fromUtf8(readBytes(startup::runLogPath()));
        QVERIFY2(log.contains(" Simulated amplifiers not plugged: " + refusal + "\n"), qPrintable(log));
    }

    void missingConfigsCsvEndsWithStatusZero()
    {
        Home home;
        QTemporaryDir empty;
        QDir::setCurrent(empty.path());
        ScriptedSeam seam;
        QString title, informative;
        seam.answerDialog(QMessageBox::Ok, [&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            QVERIFY(box);
            title = box->windowTitle();
            informative = box->informativeText();
        });
        // The loop would end with 1 if the program's own quit were lost.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runProgram(1, {}, 5000), 0);
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(title, QString("A critical error has been detected"));
        QCOMPARE(informative, QString("configs.csv file is missing, old or corrupted. Please ask for a valid file"));
        QVERIFY(seam.unexpected.isEmpty());
        QVERIFY(QString(readBytes(startup::runLogPath())).contains("Critical: configs.csv file is missing"));
    }

    void noCriticalBoxWithoutALivingApplication_data()
    {
        QTest::addColumn<bool>("whileDestroyed");
        QTest::newRow("application gone") << false;
        QTest::newRow("application being destroyed") << true;
    }
    void noCriticalBoxWithoutALivingApplication()
    {
        QFETCH(bool, whileDestroyed);
        Home home;
        startup::prepare();
        ScriptedSeam seam;
        qInstallMessageHandler(messageHandler);
        runlog::setGuiThread(QThread::currentThread());
        {
            static char name[] = "TWK3";
            static char *argv[] = {name, nullptr};
            static int argc = 1;
            QApplication app(argc, argv);
            if (whileDestroyed) {
                auto *last = new QObject(&app);
                QObject::connect(last, &QObject::destroyed, [] { qCritical().noquote() << "late failure"; });
            }
        }
        if (!whileDestroyed)
            qCritical().noquote() << "late failure";
        runlog::setGuiThread(nullptr);
        QVERIFY(seam.unexpected.isEmpty());
        QVERIFY(QString(readBytes(startup::runLogPath())).contains("Critical: late failure"));
    }
};

QTEST_APPLESS_MAIN(TestStartUp)
#include "tst_startup.moc"
