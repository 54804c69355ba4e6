// The terminate hook, in a child process of this test: it must log and abort.
#include "common/widgets/TerminateHook.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

// The parent sets this variable to "1" for the child run, but main only checks whether it is set,
// so any value starts the child path.
const char *const ChildVariable = "TERMINATE_HOOK_CHILD";

// Each message goes to stdout with a newline and is flushed at once, because abort ends the child
// without flushing stdio buffers and the parent reads this pipe.
void toStdout(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::fprintf(stdout, "%s\n", qPrintable(text));
    std::fflush(stdout);
}

[[noreturn]] void throwUncaught()
{
    qInstallMessageHandler(toStdout);
    // The handler and the hook are installed before the throw, so nothing in main ever catches the
    // exception and the hook must produce the text the parent compares.
    std::set_terminate(my_terminate);
    throw std::runtime_error("nobody catches this");
}

} // namespace

class TestTerminateHook : public QObject
{
    Q_OBJECT

private slots:
    void uncaughtExceptionIsLoggedThenAborts()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(ChildVariable, "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        // QProcess reports CrashExit when the child ends by a signal such as abort's, rather than
        // by returning.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), QString("uncaught exception\n"));
    }
};

int main(int argc, char **argv)
{
    // This is checked before QCoreApplication exists, so the child runs no tests and only throws.
    if (qEnvironmentVariableIsSet(ChildVariable))
        throwUncaught();
    QCoreApplication app(argc, argv);
    TestTerminateHook test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_terminatehook.moc"
