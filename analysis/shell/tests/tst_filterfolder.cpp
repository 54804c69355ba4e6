// The run folders of the filtered copies. On a file system whose locks fail
// a start holds none and says why, removes nothing it could not lock (a
// living run's copies stay) and leaves no lock file of its own behind; a
// name where no lock file can be made is passed over for the next.
#include "analysis/shell/FilterFolder.h"
#include "common/testsupport/NoLocks.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Every entry under the folder, by its path there.
QStringList entriesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

bool writeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

// The lock files made in the folder since the watch began whose names start
// with `prefix`; -1 when the folder could not be watched.
class LocksMade
{
public:
    explicit LocksMade(const QString &folder) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0 && ::inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_CREATE) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~LocksMade()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int count(const QByteArray &prefix)
    {
        if (fd < 0)
            return -1;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW)
                    return -1;
                if (event->len > 0)
                    names << QByteArray(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        int made = 0;
        for (const QByteArray &name : qAsConst(names))
            made += name.startsWith(prefix) && name.endsWith(".lock") ? 1 : 0;
        return made;
    }

private:
    int fd;
    QList<QByteArray> names;
};

} // namespace

class TestFilterFolder : public QObject
{
    Q_OBJECT

private slots:
    void startWithoutLocks_data()
    {
        QTest::addColumn<bool>("living");   // another run holds its folder of copies
        QTest::addColumn<bool>("lockless"); // a run folder without its lock file
        QTest::newRow("alone") << false << false;
        QTest::newRow("beside a living run") << true << false;
        QTest::newRow("beside a living run and a lockless folder") << true << true;
    }
    void startWithoutLocks()
    {
        QFETCH(bool, living);
        QFETCH(bool, lockless);
        QTemporaryDir home;
        const QString shared = home.filePath("PNQ/.temp/");
        std::unique_ptr<pnq::filterfolder::RunFolder> other;
        if (living) {
            other = std::make_unique<pnq::filterfolder::RunFolder>(shared);
            QVERIFY(other->isHeld());
            QVERIFY(QDir().mkpath(other->path() + "000"));
            QVERIFY(writeFile(other->path() + "000/000_lab_book.txt"));
        }
        if (lockless) {
            QVERIFY(QDir().mkpath(shared + "run-1-2/000"));
            QVERIFY(writeFile(shared + "run-1-2/000/000.dat"));
        }
        QVERIFY(QDir().mkpath(shared));
        const QStringList before = entriesUnder(shared);
        LocksMade locksMade(shared);

        const QString said = QString::fromUtf8(saidWithoutLocks([&shared] {
            pnq::filterfolder::RunFolder run(shared);
            return QByteArray(run.isHeld() ? "held " : "none ") + QByteArray::number(QCoreApplication::applicationPid())
                   + " " + run.failure().toUtf8();
        }));
        // Locks that fail fail for every name: the first one says so, no other is tried.
        QVERIFY2(said.startsWith("none ") && said.indexOf(' ', 5) > 5, qPrintable(said));
        const QString pid = said.mid(5, said.indexOf(' ', 5) - 5);
        QCOMPARE(said, "none " + pid + " the lock file \"" + shared + "run-" + pid
                           + ".lock\" cannot be locked (No locks available)");
        QCOMPARE(locksMade.count("run-" + pid.toUtf8()), 1);
        const QStringList after = entriesUnder(shared);
        QVERIFY2(after.size() < 10, qPrintable(QString::number(after.size()) + " entries"));
        QCOMPARE(after, before);
    }

    // A link left at this run's first lock name (its target gone, or a file)
    // is no lock file: the run passes over the name and holds the next one,
    // and the link and what it points at stay as they were.
    void linkAtTheLockName_data()
    {
        QTest::addColumn<bool>("targetThere");
        QTest::newRow("dangling link") << false;
        QTest::newRow("link to a file") << true;
    }
    void linkAtTheLockName()
    {
        QFETCH(bool, targetThere);
        QTemporaryDir home;
        const QString shared = home.filePath("PNQ/.temp/");
        QVERIFY(QDir().mkpath(shared));
        const QString first = shared + "run-" + QString::number(QCoreApplication::applicationPid());
        const QString target = home.filePath("target");
        if (targetThere)
            QVERIFY(writeFile(target));
        QVERIFY(QFile::link(target, first + ".lock"));

        pnq::filterfolder::RunFolder run(shared);
        QVERIFY2(run.isHeld(), qPrintable(run.failure()));
        QCOMPARE(run.path(), first + "-1/");
        QVERIFY(QFileInfo(run.path()).isDir());
        QCOMPARE(QFileInfo(first + ".lock").symLinkTarget(), target);
        QCOMPARE(QFileInfo::exists(target), targetThere);
        if (targetThere)
            QCOMPARE(QFileInfo(target).size(), qint64(1));
    }
};

QTEST_GUILESS_MAIN(TestFilterFolder)
#include "tst_filterfolder.moc"
