// A lock file held by a living process: refused to every other open, in this
// process or another, and free again once its holder is gone, however it went.
#include "common/widgets/HeldLock.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class TestHeldLock : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void oneHolderAtATime()
    {
        const QString path = dir.filePath("one.lock");
        HeldLock first;
        QVERIFY(first.tryHold(path));
        QVERIFY(first.isHeld());
        QCOMPARE(first.path(), path);
        QVERIFY(QFileInfo(path).isFile());
        HeldLock second;
        QVERIFY(!second.tryHold(path));
        QVERIFY(!second.isHeld());
        first.release();
        QVERIFY(QFileInfo(path).isFile()); // the file stays
        QVERIFY(second.tryHold(path));
    }

    void removedWhileHeld()
    {
        const QString path = dir.filePath("removed.lock");
        HeldLock first;
        QVERIFY(first.tryHold(path));
        first.removeAndRelease();
        QVERIFY(!first.isHeld());
        QVERIFY(!QFileInfo::exists(path));
        HeldLock second;
        QVERIFY(second.tryHold(path));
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
            const char said = held.tryHold(path) ? 'y' : 'n';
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
        const bool heldWhileAlive = here.tryHold(path);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(!heldWhileAlive);
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(here.tryHold(path));
    }

    // A link is no lock file: what it points at is never created or held.
    void linkRefused()
    {
        const QString target = dir.filePath("elsewhere");
        const QString link = dir.filePath("link.lock");
        QVERIFY(QFile::link(target, link));
        HeldLock lock;
        QVERIFY(!lock.tryHold(link));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!lock.tryHold(dir.filePath("no folder/x.lock")));
    }
};

QTEST_GUILESS_MAIN(TestHeldLock)
#include "tst_heldlock.moc"
