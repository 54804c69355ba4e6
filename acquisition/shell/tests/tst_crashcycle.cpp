// The built program, killed and started again in a temporary home: the second
// start keeps the first run's log, which named each simulated amplifier once.
#include "helper_home.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using testhome::readBytes;
using testhome::waitFor;

namespace {

// The serials of the simulated amplifiers; each must appear in a "Device detected" line exactly
// once in the first run's log.
const QStringList Amplifiers = {"CMira0042", "CTessa0107"};

} // namespace

class TestCrashCycle : public QObject
{
    Q_OBJECT

private slots:
    void killedRunIsKeptAtTheNextStart()
    {
        QTemporaryDir home;
        const QString logs = home.path() + "/TWK/Logs/";
        const QString log = logs + "Log.txt";

        QProcess first;
        testhome::startProgram(first, home.path());
        QVERIFY(first.waitForStarted());
        // Rereads the log on every poll because the running program keeps appending to it; the
        // condition holds only once every serial has its own detection line.
        const bool detected = waitFor([&] {
            const QByteArray text = readBytes(log);
            for (const QString &serial : Amplifiers)
                if (!text.contains(("Device detected: \"" + serial + "\"").toUtf8()))
                    return false;
            return true;
        }, 60000);
        // On a timeout the message is the log as it stands, so the failure shows how far the
        // program got.
        QVERIFY2(detected, readBytes(log).constData());
        // kill() gives the program no chance to shut down, so the exit status is CrashExit and the
        // log is left exactly as the crash found it.
        first.kill();
        QVERIFY(first.waitForFinished());
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        const QByteArray firstLog = readBytes(log);
        QVERIFY(firstLog.startsWith("TWK 3.8.23\n"));
        for (const QString &serial : Amplifiers)
            QCOMPARE(firstLog.count(("Device detected: \"" + serial + "\"").toUtf8()), 1);

        QProcess second;
        testhome::startProgram(second, home.path());
        QVERIFY(second.waitForStarted());
        QStringList copies;
        const bool copied = waitFor([&] {
            // The glob also matches Log.txt itself; the filter keeps only names with fourteen
            // digits between "Log" and ".txt", the kept copies.
            copies = QDir(logs).entryList(QStringList() << "Log*.txt", QDir::Files)
                         .filter(QRegularExpression("^Log\\d{14}\\.txt$"));
            return !copies.isEmpty() && readBytes(log).startsWith("TWK 3.8.23\n");
        }, 30000);
        // Killed before the checks below, so the second process ends even when a check returns
        // early.
        second.kill();
        second.waitForFinished();
        QVERIFY(copied);
        QCOMPARE(copies.size(), 1);
        // The single copy must equal the first run's log byte for byte.
        QCOMPARE(readBytes(logs + copies.first()), firstLog);
    }
};

QTEST_GUILESS_MAIN(TestCrashCycle)
#include "tst_crashcycle.moc"
