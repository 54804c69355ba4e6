// The built program, killed and started again in a temporary home: the second
// start keeps the first run's log, which named each simulated amplifier once.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

const QStringList Amplifiers = {"CMira0042", "CTessa0107"};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

class TestCrashCycle : public QObject
{
    Q_OBJECT

private slots:
    void killedRunIsKeptAtTheNextStart()
    {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("CORVIDA_INSTALL");
        env.remove("CORVIDA_SIMULATED_AMPLIFIERS");
        const QString logs = home.path() + "/TWK/Logs/";
        const QString log = logs + "Log.txt";

        QProcess first;
        first.setProcessEnvironment(env);
        first.setWorkingDirectory(BUILD_ROOT); // the sample configuration folder
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.setStandardOutputFile(QProcess::nullDevice());
        first.start(TWK3_PATH, QStringList());
        QVERIFY(first.waitForStarted());
        const bool detected = waitFor([&] {
            const QByteArray text = readAll(log);
            for (const QString &serial : Amplifiers)
                if (!text.contains(("Device detected: \"" + serial + "\"").toUtf8()))
                    return false;
            return true;
        }, 60000);
        QVERIFY2(detected, readAll(log).constData());
        first.kill();
        QVERIFY(first.waitForFinished());
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        const QByteArray firstLog = readAll(log);
        QVERIFY(firstLog.startsWith("TWK 3.8.23\n"));
        for (const QString &serial : Amplifiers)
            QCOMPARE(firstLog.count(("Device detected: \"" + serial + "\"").toUtf8()), 1);

        QProcess second;
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(BUILD_ROOT);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.setStandardOutputFile(QProcess::nullDevice());
        second.start(TWK3_PATH, QStringList());
        QVERIFY(second.waitForStarted());
        QStringList copies;
        const bool copied = waitFor([&] {
            copies = QDir(logs).entryList(QStringList() << "Log*.txt", QDir::Files)
                         .filter(QRegularExpression("^Log\\d{14}\\.txt$"));
            return !copies.isEmpty() && readAll(log).startsWith("TWK 3.8.23\n");
        }, 30000);
        second.kill();
        second.waitForFinished();
        QVERIFY(copied);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(logs + copies.first()), firstLog);
    }
};

QTEST_GUILESS_MAIN(TestCrashCycle)
#include "tst_crashcycle.moc"
