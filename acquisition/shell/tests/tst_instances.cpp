// Two built programs running at once on one home, as a lab with two
// amplifiers on one computer runs them: the second start finds no crash, each
// writes a run log of its own, and after the first ends normally and the
// second is killed, the next start keeps the killed one's log whole.
#include "helper_home.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using testhome::readBytes;
using testhome::waitFor;

namespace {

QStringList crashCopies(const QString &logs)
{
    return QDir(logs).entryList({"Log*.txt"}, QDir::Files).filter(QRegularExpression("^Log(_\\d+_)?\\d{14}\\.txt$"));
}

bool detected(const QString &log)
{
    return readBytes(log).contains("Device detected: \"CTessa0107\"");
}

// One writer's lines: the version line first, then every line one message
// with a single time stamp at its start (two writers at their own offsets
// leave lines such as "15:37:23 De15:37:24 Debug:").
QString faultOf(const QByteArray &log)
{
    const QStringList lines = QString::fromUtf8(log).split('\n', Qt::SkipEmptyParts);
    if (lines.isEmpty() || lines.first() != "TWK 3.8.23")
        return "no version line first";
    const QRegularExpression stamp("\\d\\d:\\d\\d:\\d\\d (Debug:|Info:|Critical:)");
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].contains("TWK 3.8.23") || lines[i].indexOf(stamp, 1) > 0)
            return "line " + QString::number(i + 1) + ": " + lines[i];
    }
    return QString();
}

} // namespace

class TestInstances : public QObject
{
    Q_OBJECT

private slots:
    void twoProgramsOnOneHome()
    {
        QTemporaryDir home;
        const QString logs = home.path() + "/TWK/Logs/";

        QProcess first;
        testhome::startProgram(first, home.path());
        QVERIFY(first.waitForStarted());
        QVERIFY2(waitFor([&] { return detected(logs + "Log.txt"); }, 60000), readBytes(logs + "Log.txt").constData());

        QProcess second;
        testhome::startProgram(second, home.path());
        QVERIFY(second.waitForStarted());
        // Up once it names the amplifiers, or once it took the first one for crashed.
        waitFor([&] { return detected(logs + "Log_2.txt") || !crashCopies(logs).isEmpty(); }, 60000);
        QVERIFY2(crashCopies(logs).isEmpty(), qPrintable("crash copies: " + crashCopies(logs).join(", ")));
        QVERIFY2(detected(logs + "Log_2.txt"), "the second wrote no log of its own");

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        second.kill();
        QVERIFY(second.waitForFinished());
        QCOMPARE(second.exitStatus(), QProcess::CrashExit);
        const QByteArray firstLog = readBytes(logs + "Log.txt");
        const QByteArray killedLog = readBytes(logs + "Log_2.txt");
        QVERIFY2(faultOf(firstLog).isEmpty(), qPrintable(faultOf(firstLog)));
        QVERIFY2(faultOf(killedLog).isEmpty(), qPrintable(faultOf(killedLog)));

        QProcess next;
        testhome::startProgram(next, home.path());
        QVERIFY(next.waitForStarted());
        QStringList copies;
        const bool copied = waitFor([&] {
            copies = crashCopies(logs);
            return !copies.isEmpty() && detected(logs + "Log.txt");
        }, 60000);
        next.kill();
        next.waitForFinished();
        QVERIFY(copied);
        QCOMPARE(copies.size(), 1);
        QVERIFY2(QRegularExpression("^Log_2_\\d{14}\\.txt$").match(copies.first()).hasMatch(), qPrintable(copies.first()));
        QCOMPARE(readBytes(logs + copies.first()), killedLog);
    }
};

QTEST_GUILESS_MAIN(TestInstances)
#include "tst_instances.moc"
