// A lock file held by a living process: refused to every other open, in this
// process or another, and free again once its holder is gone, however it went;
// a lock that cannot be taken says so, and why, apart from one held elsewhere.
#include "common/widgets/HeldLock.h"
#include "common/testsupport/NoLocks.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Outcome = HeldLock::Outcome;
Q_DECLARE_METATYPE(HeldLock::Outcome)

namespace {

// What an attempt made in a child process found, after `prepare` has set the
// child up (a lower limit, another user, locks that fail).
struct Attempt {
    int outcome = -1;
    bool refused = false; // lockRefused()
    QString failure;
};

Attempt attemptInChild(const QString &path, const std::function<void()> &prepare)
{
    int reply[2];
    if (::pipe(reply) != 0)
        return {-1, false, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reply[0]);
        prepare();
        HeldLock lock;
        const int outcome = int(lock.tryHold(path));
        const QByteArray said = QByteArray::number(outcome) + (lock.lockRefused() ? " r " : " - ")
                                + lock.failure().toUtf8();
        const bool whole = ::write(reply[1], said.constData(), size_t(said.size())) == said.size();
        ::_exit(whole ? 0 : 1);
    }
    ::close(reply[1]);
    QByteArray said;
    char buffer[512];
    for (ssize_t n; child > 0 && (n = ::read(reply[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, int(n));
    ::close(reply[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    const int space = said.indexOf(' ');
    if (child < 0 || space < 0 || said.size() < space + 3)
        return {-1, false, "the child said nothing"};
    return {said.left(space).toInt(), said.at(space + 1) == 'r', QString::fromUtf8(said.mid(space + 3))};
}

} // namespace

class TestHeldLock : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void oneHolderAtATime()
    {
        const QString path = dir.filePath("one.lock");
        HeldLock first;
        QCOMPARE(first.tryHold(path), Outcome::Held);
        QVERIFY(first.isHeld());
        QCOMPARE(first.path(), path);
        QVERIFY(first.failure().isEmpty());
        QVERIFY(QFileInfo(path).isFile());
        HeldLock second;
        QCOMPARE(second.tryHold(path), Outcome::HeldElsewhere);
        QVERIFY(!second.isHeld());
        QVERIFY(second.failure().isEmpty());
        first.release();
        QVERIFY(QFileInfo(path).isFile()); // the file stays
        QCOMPARE(second.tryHold(path), Outcome::Held);
    }

    void removedWhileHeld()
    {
        const QString path = dir.filePath("removed.lock");
        HeldLock first;
        QCOMPARE(first.tryHold(path), Outcome::Held);
        first.removeAndRelease();
        QVERIFY(!first.isHeld());
        QVERIFY(!QFileInfo::exists(path));
        HeldLock second;
        QCOMPARE(second.tryHold(path), Outcome::Held);
    }

    // A holder whose file was replaced under its name (removed by hand, then
    // made and held anew by another) removes nothing that is not its own.
    void removesOnlyItsOwnFile()
    {
        const QString path = dir.filePath("replaced.lock");
        HeldLock first;
        QCOMPARE(first.tryHold(path), Outcome::Held);
        QVERIFY(QFile::remove(path));
        HeldLock second;
        QCOMPARE(second.tryHold(path), Outcome::Held);
        first.removeAndRelease();
        QVERIFY(!first.isHeld());
        QVERIFY(QFileInfo(path).isFile());
        HeldLock third;
        QCOMPARE(third.tryHold(path), Outcome::HeldElsewhere); // still the second's
    }

    // The holder dies by a kill: nothing it could run cleans up, the kernel lets go.
    void freeOnceItsHolderIsKilled()
    {
        const QString path = dir.filePath("killed.lock");
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(ready[0]);
            HeldLock held;
            const char said = held.tryHold(path) == Outcome::Held ? 'y' : 'n';
            if (::write(ready[1], &said, 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char said = 0;
        QCOMPARE(::read(ready[0], &said, 1), ssize_t(1));
        ::close(ready[0]);
        QCOMPARE(said, 'y');
        HeldLock here;
        const Outcome whileAlive = here.tryHold(path);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QCOMPARE(whileAlive, Outcome::HeldElsewhere);
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(here.tryHold(path), Outcome::Held);
    }

    // A lock file that cannot be made or locked is no lock held by another:
    // the attempt says so, and why. A link is no lock file either: what it
    // points at is never created or held.
    void cannotLock_data()
    {
        QTest::addColumn<QString>("name");    // under the test's folder
        QTest::addColumn<QString>("reason");  // a part of the failure text
        QTest::newRow("link") << "link.lock" << "cannot be made (Too many levels of symbolic links)";
        QTest::newRow("missing folder") << "no folder/x.lock" << "cannot be made (No such file or directory)";
        QTest::newRow("under a file") << "plain/x.lock" << "cannot be made (Not a directory)";
        QTest::newRow("a folder") << "folder.lock" << "cannot be made (Is a directory)";
    }
    void cannotLock()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QVERIFY(QFile::link(dir.filePath("elsewhere"), dir.filePath("link.lock")) || QFileInfo(dir.filePath("link.lock")).isSymLink());
        QFile plain(dir.filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        QVERIFY(QDir().mkpath(dir.filePath("folder.lock")));
        const QString path = dir.filePath(name);
        HeldLock lock;
        QCOMPARE(lock.tryHold(path), Outcome::CannotLock);
        QVERIFY(!lock.isHeld());
        QVERIFY(!lock.lockRefused()); // another path may do
        QVERIFY2(lock.failure().contains("the lock file \"" + path + "\" " + reason), qPrintable(lock.failure()));
        QVERIFY(!QFileInfo::exists(dir.filePath("elsewhere")));
    }

    // The limits a running program meets: no descriptor left, a folder it may
    // not write in. Each in a child, which the limit or the user change leaves alone.
    void cannotLockInAChild_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("descriptor limit") << "cannot be made (Too many open files)";
        QTest::newRow("read-only folder") << "cannot be made (Permission denied)";
    }
    void cannotLockInAChild()
    {
        QFETCH(QString, reason);
        const bool descriptors = QTest::currentDataTag() == QLatin1String("descriptor limit");
        QTemporaryDir parent;
        // Another user may pass through the folder, not write in it.
        QVERIFY(::chmod(QFile::encodeName(parent.path()).constData(), 0755) == 0);
        const QString folder = parent.filePath("read-only");
        QVERIFY(QDir().mkpath(folder));
        if (!descriptors)
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        const QString path = folder + "/x.lock";
        const auto [outcome, refused, failure] = attemptInChild(path, [descriptors] {
            if (descriptors) {
                // Every descriptor the limit allows is in use.
                const rlimit few{16, 16};
                ::setrlimit(RLIMIT_NOFILE, &few);
                while (::dup(0) >= 0 || errno != EMFILE) {
                }
            } else if (::geteuid() == 0) {
                // An administrator writes anywhere: the folder is tried as someone else.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(2);
            }
        });
        QCOMPARE(outcome, int(Outcome::CannotLock));
        QVERIFY(!refused); // another path may do
        QVERIFY2(failure.contains("the lock file \"" + path + "\" " + reason), qPrintable(failure));
        QVERIFY(!QFileInfo::exists(path));
        // Here, with descriptors and rights, it is held.
        HeldLock lock;
        if (descriptors)
            QCOMPARE(lock.tryHold(path), Outcome::Held);
    }

    // On a file system without locks the file opens but takes no lock: the
    // attempt says so, and a file it made itself does not stay behind; one
    // that was there stays.
    void withoutLocks_data()
    {
        QTest::addColumn<bool>("there"); // the file is there before the attempt
        QTest::newRow("made by the attempt") << false;
        QTest::newRow("there before") << true;
    }
    void withoutLocks()
    {
        QFETCH(bool, there);
        const QString path = dir.filePath(QStringLiteral("nolocks-%1.lock").arg(QTest::currentDataTag()));
        if (there) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto [outcome, refused, failure] = attemptInChild(path, [] {
            if (!refuseLocks())
                ::_exit(2);
        });
        QCOMPARE(outcome, int(Outcome::CannotLock));
        // Said apart from a name that cannot be had: every other name fails alike.
        QVERIFY(refused);
        QVERIFY2(failure.contains("the lock file \"" + path + "\" cannot be locked (No locks available)"),
                 qPrintable(failure));
        QCOMPARE(QFileInfo(path).isFile(), there);
    }
};

QTEST_GUILESS_MAIN(TestHeldLock)
#include "tst_heldlock.moc"
