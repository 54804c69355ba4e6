// The check of a settings file before its first read, on small files written
// as the toolkit stores them, the move of a damaged one, and the toolkit's
// lock on the file at that start.
#include "common/widgets/SettingsGuard.h"

#include "common/pipeline/SeamClock.h"
#include "common/testsupport/SettingsStarts.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QRect>
#include <QDir>
#include <QSettings>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// What the loader cannot take (it asks for more memory than there is).
const QByteArray Unloadable = "[General]\nunread=@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)\n";

// A child process that takes the toolkit's lock on the file and, once it
// holds it and `prepare` succeeded, tells so and runs `then` with the lock
// held (it ends there or never). Its process id, -1 when it could not start
// or hold the lock.
pid_t childHoldingTheLock(const QString &path, const std::function<bool()> &prepare,
                          const std::function<void(QLockFile &)> &then)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        QLockFile lock(path + ".lock");
        const bool held = lock.tryLock(0) && prepare();
        if (::write(ready[1], held ? "1" : "0", 1) != 1 || !held)
            ::_exit(1);
        then(lock);
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = '0';
    const bool started = pid > 0 && ::read(ready[0], &held, 1) == 1 && held == '1';
    ::close(ready[0]);
    return started ? pid : -1;
}

// Another program writing the file in place, holding the toolkit's lock on it
// the while: it lets go once someone waits for that lock (who looks who holds
// it), the file whole by then. Its process id, -1 when it could not start.
pid_t writerHoldingTheLock(const QString &path, const QByteArray &whole)
{
    int watch = -1;
    return childHoldingTheLock(
        path,
        [&] {
            watch = ::inotify_init1(IN_CLOEXEC);
            return ::inotify_add_watch(watch, QFile::encodeName(path + ".lock").constData(), IN_OPEN) >= 0;
        },
        [&](QLockFile &lock) {
            pollfd waiting{watch, POLLIN, 0};
            ::poll(&waiting, 1, 60000);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(whole) != whole.size())
                ::_exit(1);
            file.close();
            lock.unlock();
        });
}

// Another program holding the toolkit's lock on the file until it is killed.
// Its process id, -1 when it could not start.
pid_t programHoldingTheLock(const QString &path)
{
    return childHoldingTheLock(
        path, [] { return true; },
        [](QLockFile &) {
            for (;;)
                ::pause();
        });
}

// A run kept away from the file (its reader given no time to get ready), in
// a child process that lives until it is killed. Its process id, and the
// settings file it uses instead in `store`; -1 when it could not start.
pid_t runKeptAway(const QString &path, QString *store)
{
    int reply[2];
    if (::pipe(reply) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(reply[0]);
        settingsguard::setReaderWaitMs(0);
        const bool away = settingsguard::checkAtStart(path).keptAway();
        const QByteArray used = away ? QFile::encodeName(QSettings("Corvida S.R.L.", "Corvida Data Reader").fileName()) : "";
        if (::write(reply[1], used.constData(), size_t(used.size())) != used.size() || !away)
            ::_exit(1);
        ::close(reply[1]);
        for (;;)
            ::pause();
    }
    ::close(reply[1]);
    QByteArray used;
    char buffer[256];
    for (ssize_t n; pid > 0 && (n = ::read(reply[0], buffer, sizeof buffer)) > 0;)
        used.append(buffer, int(n));
    ::close(reply[0]);
    *store = QFile::decodeName(used);
    return pid > 0 && !used.isEmpty() ? pid : -1;
}

void endProcess(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// A living writer's step between making its lock and filling it, taken while
// the start waits: the lock is locked and filled at the first wait.
class FillingClock : public SeamClock
{
public:
    explicit FillingClock(const QString &lockPath) : lockPath(QFile::encodeName(lockPath))
    {
        SeamClock::install(this);
    }
    ~FillingClock() override
    {
        SeamClock::install(nullptr);
        if (fd >= 0)
            ::close(fd);
    }
    void waitMs(int) override
    {
        ++waits;
        if (fd >= 0)
            return;
        fd = ::open(lockPath.constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            filled = ::write(fd, Filling.constData(), size_t(Filling.size())) == Filling.size();
    }

    static inline const QByteArray Filling = "4242\nprogram\nhost\n";
    int waits = 0;
    bool filled = false;

private:
    QByteArray lockPath;
    int fd = -1;
};

} // namespace

class TestSettingsGuard : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void damage_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("why");   // a part of the reason; empty: usable
        QTest::newRow("plain values") << QByteArray("[General]\ncrash=false\nname=Data\n\n[plot]\n0=#102030\n") << "";
        QTest::newRow("stored colour")
            << QByteArray("[plot]\n0=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\n\\n\\x14\\x14\\x1e\\x1e\\0\\0)\n") << "";
        QTest::newRow("stored invalid colour")
            << QByteArray("[plot]\n0=@Variant(\\0\\0\\0\\x43\\0\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)\n") << "";
        // The loader asks for more memory than there is, whatever key is read first.
        QTest::newRow("list of 2^28 values")
            << QByteArray("[General]\ncrash=false\nunread=@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)\n") << "reading it";
        QTest::newRow("colour spec 30")
            << QByteArray("[plot]\n0=@Variant(\\0\\0\\0\\x43\\x1e\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
            << "\"plot/0\" holds a colour of spec 30";
        // The spec is a signed byte: its upper half counts as damage too.
        QTest::newRow("colour spec 0x80")
            << QByteArray("[plot]\n0=@Variant(\\0\\0\\0\\x43\\x80\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
            << "\"plot/0\" holds a colour of spec 128";
        QTest::newRow("colour spec 0xff")
            << QByteArray("[plot]\n0=@Variant(\\0\\0\\0\\x43\\xff\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
            << "\"plot/0\" holds a colour of spec 255";
        QTest::newRow("colour spec 30 in a list")
            << QByteArray("[General]\nl=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\x43\\x1e\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
            << "holds a colour of spec 30";
        // A key the file stores with an escaped NUL ("%00") is named whole.
        QTest::newRow("key holding a NUL")
            << QByteArray("[x]\na%00b=@Variant(\\0\\0\\0\\x43\\x1e\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
            << QStringLiteral("\"x/a") + QChar(0) + "b\" holds a colour of spec 30";
        // A brush is converted to its colour where a colour is read.
        QTest::newRow("brush colour spec 30")
            << QByteArray("[x]\nb=@Variant(\\0\\0\\0\\x42\\x1\\x1e\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)\n")
            << "\"x/b\" holds a brush of spec 30";
        QTest::newRow("stored brush")
            << QByteArray("[x]\nb=@Variant(\\0\\0\\0\\x42\\x1\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)\n") << "";
        // A pixmap, which the toolkit loads once an application exists, as the programs read their files.
        QTest::newRow("texture brush")
            << QByteArray("[x]\nb=@Variant(\\0\\0\\0\\x42\\x18\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)\n") << "";
        // Read as they are, and written back as a save writes them: a zone
        // whose name was damaged ("Europe/Xome") fails the writer.
        const QByteArray dateTime = "[x]\nwhen=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8a\\xd7\\x1\\x87\\xfb\\xa8\\x3"
                                    "\\0\\0\\0\\x16\\0\\x45\\0u\\0r\\0o\\0p\\0\\x65\\0/\\0R\\0o\\0m\\0\\x65)\n";
        QTest::newRow("date-time in a zone") << dateTime << "";
        QTest::newRow("date-time in a damaged zone") << QByteArray(dateTime).replace("\\0R", "\\0X") << "reading it";
        QTest::newRow("text and garbage lines") << QByteArray("no section\n\x01\x02=\xff\n[x\ny=\"unclosed\n") << "";
        QTest::newRow("empty file") << QByteArray() << "";
        // Taken apart as lines, it would give keys of junk, and the first save would replace it.
        QTest::newRow("a sound file") << settingsstarts::soundFile() << "no settings text: a NUL at byte 6";
    }
    void damage()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, why);
        const QString path = dir.filePath(QTest::currentDataTag() + QStringLiteral(".conf"));
        writeFile(path, text);
        const QString found = settingsguard::damage(path);
        if (why.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found));
        else
            QVERIFY2(found.contains(why), qPrintable(found));
        // The check reads nothing into this process: the file is as it was.
        QCOMPARE(readAll(path), text);
    }

    void programCheckOfValues()
    {
        const QString path = dir.filePath("checked.conf");
        writeFile(path, "[Preferences]\nUI\\w\\state=@ByteArray(abc)\nUI\\w\\geometry=@Rect(1 2 3 4)\n");
        QStringList seen;
        const QString why = settingsguard::damage(path, [&](const QString &key, const QVariant &value) {
            seen << key; // in the child: gone with it
            return key.endsWith("state") ? "the state " + value.toString() : QString();
        });
        QCOMPARE(why, QString("\"Preferences/UI/w/state\" holds the state abc"));
        QVERIFY(seen.isEmpty());
        QVERIFY(settingsguard::damage(path, [](const QString &, const QVariant &) { return QString(); }).isEmpty());
    }

    // What became of the file is said on one line, whatever a key or a
    // value read from it holds (a key may be stored with an escaped newline).
    void noticeIsOneLine_data()
    {
        QTest::addColumn<QString>("movedTo");
        QTest::addColumn<QString>("keptBecause");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<QString>("said");
        const QString damage = "\"plot/a\\nb\" holds \"x\\0y\"";
        QTest::newRow("moved") << "/c/s.damaged.conf" << "" << false
                               << "Damaged settings file (" + damage + ") moved to \"/c/s.damaged.conf\": default settings in use";
        QTest::newRow("kept") << "" << "it could not be\nmoved" << false
                              << "Damaged settings file \"/c/s.conf\" (" + damage + ") left where it is (it could not be\\nmoved): "
                                 "default settings in use, and this run neither reads nor writes it";
        QTest::newRow("unread") << "" << "" << true
                                << "Settings file \"/c/s.conf\" not checked (" + damage + "): "
                                   "default settings in use, and this run neither reads nor writes it";
    }
    void noticeIsOneLine()
    {
        QFETCH(QString, movedTo);
        QFETCH(QString, keptBecause);
        QFETCH(bool, unread);
        QFETCH(QString, said);
        settingsguard::StartCheck outcome;
        outcome.path = "/c/s.conf";
        outcome.damage = QStringLiteral("\"plot/a\nb\" holds \"x") + QChar(0) + "y\"";
        outcome.movedTo = movedTo;
        outcome.keptBecause = keptBecause;
        outcome.unread = unread;
        QCOMPARE(settingsguard::notice(outcome), said);
    }

    // A key read from the file may hold a NUL: the notice names it whole, the NUL escaped.
    void noticeNamesAKeyHoldingANulWhole()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("Corvida Data Reader.conf");
        writeFile(path, "[x]\na%00b=@Variant(\\0\\0\\0\\x43\\x1e\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n");
        const settingsguard::StartCheck outcome = settingsguard::checkAtStart(path);
        QVERIFY2(!outcome.movedTo.isEmpty(), qPrintable(settingsguard::oneLine(outcome.damage)));
        QCOMPARE(settingsguard::notice(outcome), "Damaged settings file (\"x/a\\0b\" holds a colour of spec 30) moved to \""
                                                     + outcome.movedTo + "\": default settings in use");
    }

    void noFileNoDamage()
    {
        QVERIFY(settingsguard::damage(dir.filePath("absent.conf")).isEmpty());
        QVERIFY(settingsguard::damage(dir.path()).isEmpty());
    }

    void movedAsideWithTheTime()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("Corvida Data Reader.conf");
        const QByteArray bytes("[General]\nunread=@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)\n");
        const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
        writeFile(path, bytes);
        const QString first = settingsguard::moveAside(path, when);
        QCOMPARE(first, folder.filePath("Corvida Data Reader.damaged-20240305-070809.conf"));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(readAll(first), bytes);
        // A second one in the same second never replaces the first.
        writeFile(path, "second");
        const QString second = settingsguard::moveAside(path, when);
        QCOMPARE(second, folder.filePath("Corvida Data Reader.damaged-20240305-070809-2.conf"));
        QCOMPARE(readAll(first), bytes);
        QCOMPARE(readAll(second), QByteArray("second"));
        QVERIFY(settingsguard::moveAside(path, when).isEmpty());
    }

    // A file another program is writing may fail to read for a moment: the
    // start reads it again once that program lets go of the toolkit's lock,
    // and keeps it when it then reads whole.
    void fileBeingWrittenIsReadAgain()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("Corvida Data Reader.conf");
        writeFile(path, Unloadable);
        const QByteArray whole = "[General]\nname=Run 7\n";
        const pid_t writer = writerHoldingTheLock(path, whole);
        QVERIFY(writer > 0);
        const settingsguard::StartCheck outcome = settingsguard::checkAtStart(path);
        ::kill(writer, SIGKILL); // still waiting only when the start never waited for it
        int status = 0;
        ::waitpid(writer, &status, 0);
        QVERIFY2(outcome.damage.isEmpty() && outcome.movedTo.isEmpty(), qPrintable(outcome.damage));
        QCOMPARE(readAll(path), whole);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Corvida Data Reader.conf"});
    }

    // An empty lock a killed writer left would hold every save of the
    // settings for half a minute: the start removes it. A lock that is
    // held, or filled by a living writer, stays; the file is never damaged
    // for it.
    void deadLockGoes_data()
    {
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("stays");
        QTest::newRow("empty, left by a kill") << false << false << false;
        QTest::newRow("empty, held") << false << true << true;
        QTest::newRow("a living writer's") << true << true << true;
    }
    void deadLockGoes()
    {
        QFETCH(bool, filled);
        QFETCH(bool, held);
        QFETCH(bool, stays);
        QTemporaryDir folder;
        const QString path = folder.filePath("Corvida Data Reader.conf");
        const QString lockPath = path + ".lock";
        const QByteArray text = "[General]\nname=Run 7\n";
        writeFile(path, text);
        QLockFile writer(lockPath);
        int holder = -1;
        if (filled) {
            QVERIFY(writer.tryLock(0));
        } else {
            writeFile(lockPath, QByteArray());
            holder = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY);
            QVERIFY(holder >= 0);
            QVERIFY(!held || ::flock(holder, LOCK_EX | LOCK_NB) == 0);
        }
        const settingsguard::StartCheck outcome = settingsguard::checkAtStart(path);
        if (holder >= 0)
            ::close(holder);
        QVERIFY2(outcome.damage.isEmpty() && outcome.movedTo.isEmpty(), qPrintable(outcome.damage));
        QCOMPARE(QFileInfo::exists(lockPath), stays);
        QCOMPARE(readAll(path), text);
    }

    // An empty lock a living writer has just made, before it locks and fills
    // it, stays while it is younger than a killed writer's could be.
    void emptyLockFilledDuringTheWaitStays()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("Corvida Data Reader.conf");
        const QString lockPath = path + ".lock";
        const QByteArray text = "[General]\nname=Run 7\n";
        writeFile(path, text);
        writeFile(lockPath, QByteArray());
        FillingClock clock(lockPath);
        const settingsguard::StartCheck outcome = settingsguard::checkAtStart(path);
        QVERIFY2(outcome.damage.isEmpty(), qPrintable(outcome.damage));
        QVERIFY(clock.waits > 0 && clock.filled);
        QCOMPARE(readAll(lockPath), FillingClock::Filling);
        QCOMPARE(readAll(path), text);
    }

    // A damaged file another program holds the lock of past the start's wait
    // may be one it is writing: it is neither moved nor read again, and this
    // run keeps away from it (its settings go to a store of its own).
    void damagedFileLockedPastTheWaitStays()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("Corvida Data Reader.conf");
        writeFile(path, Unloadable);
        const pid_t holder = programHoldingTheLock(path);
        QVERIFY(holder > 0);
        const settingsguard::StartCheck outcome = settingsguard::checkAtStart(path);
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        endProcess(holder);
        QVERIFY2(outcome.damage.contains("reading it"), qPrintable(outcome.damage));
        QVERIFY(outcome.movedTo.isEmpty());
        QVERIFY(outcome.keptAway());
        QCOMPARE(left, (QStringList{"Corvida Data Reader.conf", "Corvida Data Reader.conf.lock"}));
        QCOMPARE(readAll(path), Unloadable);
        const QString said = settingsguard::notice(outcome);
        QVERIFY2(said.startsWith("Damaged settings file \"" + path + "\"") && said.contains("left where it is")
                     && said.contains("another program held its lock") && !said.contains('\n'),
                 qPrintable(said));
        QVERIFY(QSettings("Corvida S.R.L.", "Corvida Data Reader").fileName().startsWith(QDir::tempPath() + "/corvida-settings-"));
    }

    // A reader that cannot make its application (here: no platform plugin to
    // be found) read nothing: the file is not passed as sound but kept away
    // from the run, as it is.
    void unreadFileIsKeptAway_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("damaged date-time")
            << QByteArray("[x]\nwhen=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8a\\xd7\\x1\\x87\\xfb\\xa8\\x3"
                          "\\0\\0\\0\\x16\\0\\x45\\0u\\0r\\0o\\0p\\0\\x65\\0/\\0X\\0o\\0m\\0\\x65)\n");
        QTest::newRow("unloadable value") << Unloadable;
    }
    void unreadFileIsKeptAway()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir folder;
        QTemporaryDir noPlugins;
        const QString path = folder.filePath("Corvida Data Analyzer.conf");
        writeFile(path, text);
        const QStringList paths = QCoreApplication::libraryPaths();
        const QByteArray pluginPath = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
        QCoreApplication::setLibraryPaths({noPlugins.path()});
        QString unread;
        const QString damage = settingsguard::damage(path, {}, &unread);
        const settingsguard::StartCheck outcome = settingsguard::checkAtStart(path);
        QCoreApplication::setLibraryPaths(paths);
        if (!pluginPath.isEmpty())
            qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", pluginPath);
        QVERIFY2(damage.isEmpty() && unread.contains("could not make its application"), qPrintable(damage + unread));
        QVERIFY2(outcome.unread && outcome.keptAway(), qPrintable(outcome.damage));
        const QString said = settingsguard::notice(outcome);
        QVERIFY2(said.startsWith("Settings file \"" + path + "\" not checked (its reader could not make its application")
                     && said.contains("default settings in use") && !said.contains('\n'),
                 qPrintable(said));
        QCOMPARE(readAll(path), text);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Corvida Data Analyzer.conf"});
        // With its application made, the reader finds what is wrong.
        QVERIFY(!settingsguard::damage(path, {}, &unread).isEmpty() && unread.isEmpty());
    }

    // A reader that was not ready within the start's wait read nothing: the
    // file, damaged as it is here, is not checked, neither moved nor
    // changed, and kept away from the run.
    void readerNotReadyInTimeLeavesTheFileUnchecked()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("Corvida Data Reader.conf");
        writeFile(path, Unloadable);
        settingsguard::setReaderWaitMs(0);
        const settingsguard::StartCheck outcome = settingsguard::checkAtStart(path);
        settingsguard::setReaderWaitMs(settingsguard::DefaultReaderWaitMs);
        QVERIFY2(outcome.unread && outcome.keptAway(), qPrintable(outcome.damage));
        QCOMPARE(outcome.damage, QString("its reader was not ready within 0 s"));
        QCOMPARE(settingsguard::notice(outcome),
                 "Settings file \"" + path + "\" not checked (its reader was not ready within 0 s): "
                 "default settings in use, and this run neither reads nor writes it");
        QCOMPARE(readAll(path), Unloadable);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Corvida Data Reader.conf"});
    }

    // A run kept away from its file keeps its settings in a store of its
    // own, there for as long as the run lives; a later start removes the
    // store of a run that was killed, never the store of one still running.
    void keptAwayStoreGoesWithItsRun()
    {
        QTemporaryDir temp; // the runs' temporary folder
        const QByteArray savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        QTemporaryDir folder;
        const QString path = folder.filePath("Corvida Data Reader.conf");
        writeFile(path, Unloadable);
        QString killedFile, livingFile;
        const pid_t killed = runKeptAway(path, &killedFile);
        const pid_t living = runKeptAway(path, &livingFile);
        // The folder that holds the store's "<organisation>/<application>.conf".
        const auto storeOf = [](const QString &file) { return QFileInfo(QFileInfo(file).path()).path(); };
        const QString killedStore = storeOf(killedFile);
        const QString livingStore = storeOf(livingFile);
        const bool bothThere = QFileInfo(killedStore).isDir() && QFileInfo(livingStore).isDir();
        if (killed > 0)
            endProcess(killed);
        const bool killedLeftIt = QFileInfo(killedStore).isDir();
        // A later start, on a sound file.
        const settingsguard::StartCheck later = settingsguard::checkAtStart(folder.filePath("other.conf"));
        const QStringList left = QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (living > 0)
            endProcess(living);
        if (savedTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemp);
        QVERIFY(killed > 0 && living > 0);
        QVERIFY2(killedStore.startsWith(temp.path() + "/") && livingStore.startsWith(temp.path() + "/")
                     && killedStore != livingStore,
                 qPrintable(killedStore + ", " + livingStore));
        QVERIFY2(bothThere, "a living run's store is gone");
        QVERIFY(killedLeftIt);
        QVERIFY(!later.keptAway());
        QVERIFY2(left.filter(QFileInfo(killedStore).fileName()).isEmpty(), qPrintable(left.join(", ")));
        QVERIFY2(left.contains(QFileInfo(livingStore).fileName()), qPrintable(left.join(", ")));
    }

    // A damaged file behind a link: the link stays where the user put it,
    // the file it leads to is moved aside beside itself, and the next save
    // goes through the link.
    void damagedFileBehindALink()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("config") && QDir(home.path()).mkpath("dotfiles"));
        const QString target = home.filePath("dotfiles/settings.conf");
        const QString link = home.filePath("config/Corvida Data Reader.conf");
        writeFile(target, Unloadable);
        QVERIFY(QFile::link(target, link));
        const settingsguard::StartCheck outcome = settingsguard::checkAtStart(link);
        QVERIFY2(outcome.movedTo.startsWith(home.filePath("dotfiles/settings.damaged-")), qPrintable(outcome.movedTo));
        QCOMPARE(readAll(outcome.movedTo), Unloadable);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        QCOMPARE(QDir(home.filePath("config")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Corvida Data Reader.conf"});
        {
            QSettings saved(link, QSettings::IniFormat);
            saved.setValue("name", "Run 7");
        }
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(readAll(target).contains("name=Run 7"));
    }

    // What a key read as a colour may hold without damage to the file: all
    // but a spec outside the enumeration, loaded as no colour can be (the
    // rows of damage()). One that gives no colour costs its key only: it
    // reads as the key's default (storedsetting::colour).
    void colourValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("why"); // empty: no damage
        QTest::newRow("colour") << QVariant(QColor(1, 2, 3)) << "";
        QTest::newRow("hsv colour") << QVariant(QColor::fromHsv(10, 20, 30)) << "";
        QTest::newRow("invalid colour") << QVariant(QColor()) << "";
        QTest::newRow("brush") << QVariant(QBrush(QColor(1, 2, 3))) << "";
        QTest::newRow("brush of an invalid colour") << QVariant(QBrush(QColor())) << "";
        QTest::newRow("patterned brush") << QVariant(QBrush(QColor(1, 2, 3), Qt::Dense1Pattern)) << "";
        QTest::newRow("hex text") << QVariant("#102030") << "";
        QTest::newRow("name") << QVariant("darkred") << "";
        QTest::newRow("other text") << QVariant("7") << "";
        QTest::newRow("text naming no colour") << QVariant("notacolour") << "";
        QTest::newRow("five hex digits") << QVariant("#12345") << "";
        QTest::newRow("empty text") << QVariant("") << "";
        QTest::newRow("number") << QVariant(7) << "";
        QTest::newRow("rectangle") << QVariant(QRect(1, 2, 3, 4)) << "";
        QTest::newRow("nothing") << QVariant() << "";
    }
    void colourValues()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, why);
        QCOMPARE(settingsguard::colourValueDamage(value), why);
    }

    // What a program draws for a value at a colour key whose default is `fallback`.
    void colourValue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QColor>("colour");
        const QColor c(1, 2, 3);
        const QColor fallback(Qt::red);
        QTest::newRow("colour") << QVariant(c) << c;
        QTest::newRow("solid brush") << QVariant(QBrush(c)) << c;
        QTest::newRow("colour name") << QVariant("darkred") << QColor("darkred");
        QTest::newRow("text of no colour") << QVariant("7") << QColor();
        QTest::newRow("invalid colour") << QVariant(QColor()) << fallback;
        QTest::newRow("brush of an invalid colour") << QVariant(QBrush(QColor())) << fallback;
        // The toolkit gives a brush's colour only when it is solid.
        QTest::newRow("NoBrush") << QVariant(QBrush(Qt::NoBrush)) << fallback;
        QTest::newRow("Dense1Pattern") << QVariant(QBrush(c, Qt::Dense1Pattern)) << fallback;
        QTest::newRow("DiagCrossPattern") << QVariant(QBrush(c, Qt::DiagCrossPattern)) << fallback;
        QLinearGradient gradient(0, 0, 1, 1);
        gradient.setColorAt(0, c);
        QTest::newRow("LinearGradientPattern") << QVariant(QBrush(gradient)) << fallback;
        QImage texture(2, 2, QImage::Format_RGB32);
        texture.fill(c);
        QTest::newRow("TexturePattern") << QVariant(QBrush(texture)) << fallback;
        QTest::newRow("unknown style") << QVariant(QBrush(c, Qt::BrushStyle(200))) << fallback;
    }
    void colourValue()
    {
        QFETCH(QVariant, value);
        QFETCH(QColor, colour);
        QCOMPARE(settingsguard::colourValue(value, QColor(Qt::red)), colour);
    }

    void colourSpecWithoutCopy()
    {
        QCOMPARE(settingsguard::storedColourSpec(QColor(1, 2, 3)), int(QColor::Rgb));
        QCOMPARE(settingsguard::storedColourSpec(QColor::fromHsv(10, 20, 30)), int(QColor::Hsv));
        QCOMPARE(settingsguard::storedColourSpec(QColor()), int(QColor::Invalid));
        QCOMPARE(settingsguard::storedColourSpec(QVariant("#102030")), -1);
        QCOMPARE(settingsguard::storedColourSpec(QVariant()), -1);
        QCOMPARE(settingsguard::storedColourSpec(QBrush(Qt::red)), -1);
        QCOMPARE(settingsguard::storedBrushColourSpec(QBrush(QColor::fromHsv(10, 20, 30))), int(QColor::Hsv));
        QCOMPARE(settingsguard::storedBrushColourSpec(QColor(1, 2, 3)), -1);
        QVERIFY(settingsguard::isKnownColourSpec(QColor::ExtendedRgb));
        QVERIFY(!settingsguard::isKnownColourSpec(30));
        QVERIFY(!settingsguard::isKnownColourSpec(-3));
    }
};

// No application object: both programs check their file before they make theirs.
QTEST_APPLESS_MAIN(TestSettingsGuard)
#include "tst_settingsguard.moc"
