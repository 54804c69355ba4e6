#include "common/widgets/SettingsGuard.h"

#include "common/pipeline/SeamClock.h"
#include "common/widgets/HeldLock.h"

#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QSettings>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Past this the reader is stopped.
std::atomic<int> readerWaitMs{settingsguard::DefaultReaderWaitMs};
// The reader's exit status when a value failed a check (its reason follows on the pipe).
constexpr int CheckFailed = 2;
// How long a start waits for a running program that writes the file.
constexpr int LockTimeoutMs = 5000;
// The toolkit's lock fills its file the moment it makes it: one empty for
// this long was left by a writer that died in between.
constexpr qint64 EmptyLockAgeMs = 1000;
// What a reader child sends first once it can read as the program reads: what
// fails before that is no fault of the file.
constexpr char ReaderReady = 'R';

// What the toolkit writes of a stored value (its own stream form); empty when it writes nothing.
QByteArray streamed(const QVariant &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    if (!QMetaType::save(out, value.userType(), value.constData()))
        return QByteArray();
    return bytes;
}

// The spec of a stored colour, or of a stored brush's colour; spec -1 for any other value.
struct StoredSpec
{
    const char *kind;
    int spec;
};
StoredSpec storedSpec(const QVariant &value)
{
    const int colour = settingsguard::storedColourSpec(value);
    if (colour >= 0)
        return {"colour", colour};
    return {"brush", settingsguard::storedBrushColourSpec(value)};
}

// Why a stored colour or brush is damaged: a spec outside the enumeration.
QString specDamage(const StoredSpec &stored)
{
    if (settingsguard::isKnownColourSpec(stored.spec))
        return QString();
    return QStringLiteral("a %1 of spec %2").arg(QLatin1String(stored.kind)).arg(stored.spec);
}

// A colour's or brush's spec outside the enumeration, wherever it is stored.
QString colourDamage(const QVariant &value)
{
    const StoredSpec stored = storedSpec(value);
    if (stored.spec >= 0)
        return specDamage(stored);
    if (value.userType() == QMetaType::QVariantList) {
        for (const QVariant &v : value.toList()) {
            const QString why = colourDamage(v);
            if (!why.isEmpty())
                return why;
        }
    } else if (value.userType() == QMetaType::QVariantMap) {
        for (const QVariant &v : value.toMap()) {
            const QString why = colourDamage(v);
            if (!why.isEmpty())
                return why;
        }
    } else if (value.userType() == QMetaType::QVariantHash) {
        for (const QVariant &v : value.toHash()) {
            const QString why = colourDamage(v);
            if (!why.isEmpty())
                return why;
        }
    }
    return QString();
}

// One value as the toolkit's save writes it: its stream form (a date-time in
// the later form that keeps its zone), here into memory only.
bool writesAsSaved(const QVariant &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(value.userType() == QMetaType::QDateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
    out << value;
    return out.status() == QDataStream::Ok;
}

// A stored value as the toolkit's save writes it: a list of other than one
// item value by value, anything else whole.
bool writesBack(const QVariant &value)
{
    if (value.userType() == QMetaType::QVariantList && value.toList().size() != 1) {
        for (const QVariant &item : value.toList()) {
            if (!writesAsSaved(item))
                return false;
        }
        return true;
    }
    return writesAsSaved(value);
}

// Why the file is no settings text: the toolkit escapes every NUL it writes,
// while a file of another kind (a recording, a picture) or a block a disk
// fault zeroed holds them. The loader would take such a file apart into keys
// of junk, and the first save would replace it. Empty for text.
QString notText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString(); // the loader finds what is wrong with it
    for (qint64 at = 0; !file.atEnd();) {
        const QByteArray block = file.read(1 << 16);
        if (block.isEmpty())
            break;
        const int nul = block.indexOf('\0');
        if (nul >= 0)
            return QStringLiteral("no settings text: a NUL at byte %1").arg(at + nul);
        at += block.size();
    }
    return QString();
}

// In the child: every value of the file, as the program's reads would take it
// and its saves write it back.
QString readWhole(const QString &path, const settingsguard::ValueCheck &check)
{
    const QString binary = notText(path);
    if (!binary.isEmpty())
        return binary;
    QSettings settings(path, QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        const QVariant value = settings.value(key);
        QString why = colourDamage(value);
        if (why.isEmpty() && check)
            why = check(key, value);
        if (why.isEmpty() && !writesBack(value))
            why = QStringLiteral("a value that cannot be written back");
        if (!why.isEmpty())
            return QStringLiteral("\"%1\" holds %2").arg(key, why);
    }
    return QString();
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// The work a reader child does: its reply, and its exit status.
using ReaderWork = std::function<int(QByteArray &reply)>;

[[noreturn]] void beReader(int replyFd, const ReaderWork &work)
{
    // A fault ends it at once: no handler of the parent's (crash reports,
    // stack traces) runs for a file that merely failed to load.
    for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(s, SIG_DFL);
    // Whatever the toolkit or a sanitizer says while it fails is not the program's output.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // The program reads its settings once its application exists, where a
    // stored pixmap (a texture brush) loads; this child reads them likewise,
    // on no screen. A process that has its application already is read as it is.
    std::unique_ptr<QGuiApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 3;
        static char name[] = "settings-reader", platform[] = "-platform", offscreen[] = "offscreen";
        static char *argv[] = {name, platform, offscreen, nullptr};
        qunsetenv("QT_QPA_PLATFORMTHEME");
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    writeAll(replyFd, QByteArray(1, ReaderReady));
    QByteArray reply;
    int status = 0;
    try {
        status = work(reply);
    } catch (const std::exception &e) {
        // Never back into the parent's code: whatever catches it there would go on in this copy.
        reply = QByteArray("reading it failed: ") + e.what();
        status = CheckFailed;
    } catch (...) {
        reply = "reading it failed";
        status = CheckFailed;
    }
    writeAll(replyFd, reply);
    // No exit handlers: they belong to the parent (buffered output, leak checks).
    ::_exit(status);
}

// How a reader child ended.
struct ReaderEnd {
    bool started = false; // a child was made
    bool ran = false; // false: no child could be made, or it could not read as the program does
    bool timedOut = false;
    int waitMs = 0;   // how long it was given
    int status = 0;   // as waitpid gives it
    QByteArray reply;

    bool exitedWith(int code) const { return ran && !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Does the work in a child process, which the toolkit's loader may abort
// without harm; stopped once it takes longer than any sane file needs.
ReaderEnd runReader(const ReaderWork &work)
{
    ReaderEnd end;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return end;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return end;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        beReader(pipeFds[1], work);
    }
    ::close(pipeFds[1]);
    end.started = true;

    end.waitMs = readerWaitMs.load();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = end.waitMs - clock.elapsed();
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            end.timedOut = true;
            break;
        }
        char buffer[512];
        const ssize_t got = ready > 0 ? ::read(pipeFds[0], buffer, sizeof buffer) : -1;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the reader is done
        end.reply.append(buffer, static_cast<int>(got));
    }
    ::close(pipeFds[0]);
    if (end.timedOut)
        ::kill(pid, SIGKILL);
    while (::waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
    end.ran = end.reply.startsWith(ReaderReady);
    if (end.ran)
        end.reply.remove(0, 1);
    return end;
}

// A lock file the toolkit's lock left empty: its writer died between making
// it and filling it (a living one locks the file first, then fills it at
// once). The toolkit counts it stale only after half a minute, holding every
// save of the settings that long; it goes now, once it is old enough not to
// be a living writer's between those two steps. One held, filled or newer
// stays.
void removeDeadLock(const QString &lockPath)
{
    const QByteArray name = QFile::encodeName(lockPath);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        struct stat named;
        if (::lstat(name.constData(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_size != 0)
            return;
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat held;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || held.st_size != 0) {
            ::close(fd);
            return;
        }
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 ageMs = (qint64(now.tv_sec) - held.st_mtim.tv_sec) * 1000
                             + (now.tv_nsec - held.st_mtim.tv_nsec) / 1000000;
        const bool old = ageMs >= EmptyLockAgeMs;
        // Only the file this lock holds: another may have taken its place.
        if (old && ::lstat(name.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(name.constData());
        ::close(fd);
        if (old || waited.elapsed() > 2 * EmptyLockAgeMs)
            return;
        SeamClock::instance().waitMs(100);
    }
}

// The private stores of runs kept away from their file, in the temporary
// folder: "corvida-settings-<process id>" (or "...-<n>"), each held by a lock
// file beside it ("<name>.lock") that goes with its process however it ends.
// One whose lock nobody holds was left by a run that was killed.
const QString StorePrefix = QStringLiteral("corvida-settings-");
const QString LockSuffix = QStringLiteral(".lock");

// Whatever stands at that name, a link as a link.
void removeEntry(const QString &path)
{
    const QFileInfo entry(path);
    if (entry.isDir() && !entry.isSymLink())
        QDir(path).removeRecursively();
    else if (entry.exists() || entry.isSymLink())
        QFile::remove(path);
}

// This run's store: made and held at its first use, removed at exit. A
// forked copy of the process neither uses nor removes its parent's.
class PrivateStore
{
public:
    ~PrivateStore()
    {
        if (!lock.isHeld() || owner != ::getpid())
            return;
        QDir(folder).removeRecursively();
        lock.removeAndRelease();
    }

    // The store's folder; empty when none can be made.
    QString path()
    {
        if (lock.isHeld() && owner == ::getpid())
            return folder;
        lock.release(); // a parent's: it holds it still
        owner = ::getpid();
        const QString base = QDir::tempPath() + "/" + StorePrefix + QString::number(::getpid());
        for (int n = 0; n < 100; ++n) {
            const QString candidate = base + (n > 0 ? "-" + QString::number(n) : QString());
            const HeldLock::Outcome outcome = lock.tryHold(candidate + LockSuffix);
            if (outcome == HeldLock::Outcome::CannotLock && lock.lockRefused())
                break; // no lock can be had here
            if (outcome != HeldLock::Outcome::Held)
                continue;
            // Held: what stands at the name was left by a run that is gone.
            removeEntry(candidate);
            if (::mkdir(QFile::encodeName(candidate).constData(), 0700) == 0) {
                folder = candidate;
                return folder;
            }
            lock.removeAndRelease();
        }
        return QString();
    }

private:
    HeldLock lock;
    QString folder;
    pid_t owner = 0;
};

PrivateStore &privateStore()
{
    static PrivateStore store;
    return store;
}

// The stores of killed runs go: those whose lock nobody holds. One whose lock
// cannot be taken (a living run's, another user's) stays.
void removeStoresOfEndedRuns()
{
    const QDir temp(QDir::tempPath());
    const QStringList locks = temp.entryList({StorePrefix + "*" + LockSuffix}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : locks) {
        HeldLock ended;
        if (ended.tryHold(temp.filePath(name)) != HeldLock::Outcome::Held)
            continue;
        removeEntry(temp.filePath(name.chopped(LockSuffix.size())));
        ended.removeAndRelease();
    }
}

// From now on every QSettings of this process that names no file of its own
// reads and writes this run's private store: the run starts with defaults,
// keeps what it sets for itself, and never touches the user's file. Where no
// store can be made, a folder that cannot exist: nothing is read, and saves fail.
void keepAway()
{
    const QString store = privateStore().path();
    const QString folder = store.isEmpty() ? QStringLiteral("/dev/null/settings") : store;
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder);
}

} // namespace

namespace settingsguard {

int storedColourSpec(const QVariant &value)
{
    if (value.userType() != QMetaType::QColor)
        return -1;
    // Written out by the toolkit, so the spec is never loaded as an enumeration here.
    const QByteArray bytes = streamed(value);
    if (bytes.isEmpty())
        return -1;
    // Stored as a signed byte: every value of it is a spec to check, none is "no colour".
    return static_cast<quint8>(bytes.at(0));
}

int storedBrushColourSpec(const QVariant &value)
{
    if (value.userType() != QMetaType::QBrush)
        return -1;
    // The brush's style byte, then its colour as a colour is written.
    const QByteArray bytes = streamed(value);
    if (bytes.size() < 2)
        return -1;
    return static_cast<quint8>(bytes.at(1));
}

QString colourValueDamage(const QVariant &value)
{
    // Only a spec outside the enumeration: anything else that gives no colour
    // costs its key only (storedsetting::colour reads the key's default).
    const StoredSpec stored = storedSpec(value);
    return stored.spec >= 0 ? specDamage(stored) : QString();
}

QColor colourValue(const QVariant &value, const QColor &fallback)
{
    const int spec = storedSpec(value).spec;
    if (spec < 0)
        return value.value<QColor>();
    // Never copied with a spec outside the enumeration.
    if (spec == QColor::Invalid || !isKnownColourSpec(spec))
        return fallback;
    // A brush of any style but solid converts to an invalid colour.
    const QColor colour = value.value<QColor>();
    return colour.isValid() ? colour : fallback;
}

bool isKnownColourSpec(int spec)
{
    return spec >= QColor::Invalid && spec <= QColor::ExtendedRgb;
}

void setReaderWaitMs(int ms)
{
    readerWaitMs.store(ms);
}

QString damage(const QString &path, const ValueCheck &check, QString *unread)
{
    if (unread)
        unread->clear();
    if (!QFileInfo(path).isFile())
        return QString();
    const ReaderEnd end = runReader([&](QByteArray &reply) {
        reply = readWhole(path, check).toUtf8();
        return reply.isEmpty() ? 0 : CheckFailed;
    });
    if (!end.ran) {
        // Nothing was read: no fault of the file, and no sign it is sound.
        if (unread) {
            if (end.timedOut)
                *unread = QStringLiteral("its reader was not ready within %1 s").arg(end.waitMs / 1000.0);
            else if (!end.started)
                *unread = QStringLiteral("no reader could be started");
            else if (WIFSIGNALED(end.status))
                *unread = QStringLiteral("its reader could not make its application (signal %1)").arg(WTERMSIG(end.status));
            else
                *unread = QStringLiteral("its reader could not make its application (status %1)").arg(WEXITSTATUS(end.status));
        }
        return QString();
    }
    if (end.exitedWith(0))
        return QString();
    if (end.timedOut)
        return QStringLiteral("reading it took longer than %1 s").arg(end.waitMs / 1000.0);
    // Whole: a key may hold a NUL, where the toolkit's text from a byte array stops.
    if (end.exitedWith(CheckFailed) && !end.reply.isEmpty())
        return QString::fromUtf8(end.reply.constData(), end.reply.size());
    if (WIFSIGNALED(end.status))
        return QStringLiteral("reading it ended with signal %1").arg(WTERMSIG(end.status));
    return QStringLiteral("reading it ended with status %1").arg(WEXITSTATUS(end.status));
}

StartCheck checkAtStart(const QString &path, const ValueCheck &check)
{
    StartCheck outcome;
    outcome.path = path;
    const auto read = [&] {
        QString unread;
        outcome.damage = damage(path, check, &unread);
        if (!unread.isEmpty()) {
            outcome.damage = unread;
            outcome.unread = true;
        }
    };
    removeStoresOfEndedRuns();
    removeDeadLock(path + ".lock");
    read();
    if (outcome.damage.isEmpty())
        return outcome;
    // A file that was read is read again once no other program writes it;
    // where no lock can be made (a read-only folder, a full disk) no program
    // writes it either. One that could not be read has nothing to read it with.
    QLockFile lock(path + ".lock");
    if (!outcome.unread) {
        if (!lock.tryLock(LockTimeoutMs) && lock.error() == QLockFile::LockFailedError) {
            outcome.keptBecause =
                QStringLiteral("another program held its lock for more than %1 s").arg(LockTimeoutMs / 1000);
        } else {
            read();
            if (!outcome.damage.isEmpty() && !outcome.unread) {
                outcome.movedTo = moveAside(path);
                if (outcome.movedTo.isEmpty())
                    outcome.keptBecause = QStringLiteral("it could not be moved aside");
            }
        }
    }
    if (outcome.keptAway())
        keepAway();
    return outcome;
}

QString notice(const StartCheck &outcome)
{
    const QString away = QStringLiteral("default settings in use, and this run neither reads nor writes it");
    if (outcome.damage.isEmpty())
        return QString();
    if (outcome.unread)
        return oneLine(QStringLiteral("Settings file \"%1\" not checked (%2): %3").arg(outcome.path, outcome.damage, away));
    if (outcome.movedTo.isEmpty())
        return oneLine(QStringLiteral("Damaged settings file \"%1\" (%2) left where it is (%3): %4")
                           .arg(outcome.path, outcome.damage, outcome.keptBecause, away));
    return oneLine(QStringLiteral("Damaged settings file (%1) moved to \"%2\": default settings in use")
                       .arg(outcome.damage, outcome.movedTo));
}

QString oneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category != QChar::Other_Control && category != QChar::Separator_Line
            && category != QChar::Separator_Paragraph) {
            line += c;
            continue;
        }
        switch (c.unicode()) {
        case '\n':
            line += QLatin1String("\\n");
            break;
        case '\r':
            line += QLatin1String("\\r");
            break;
        case '\t':
            line += QLatin1String("\\t");
            break;
        case 0:
            line += QLatin1String("\\0");
            break;
        default:
            line += c.unicode() < 0x100 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                        : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return line;
}

QString moveAside(const QString &path, const QDateTime &now)
{
    // A link stays where the user put it; the damaged file it leads to moves.
    const QFileInfo named(path);
    const QFileInfo file(named.isSymLink() ? named.canonicalFilePath() : path);
    if (file.filePath().isEmpty())
        return QString();
    const QString stem = file.dir().filePath(file.completeBaseName() + ".damaged-" + now.toString("yyyyMMdd-hhmmss"));
    const QString suffix = file.suffix().isEmpty() ? QString() : "." + file.suffix();
    for (int n = 1; n < 100; ++n) {
        const QString target = stem + (n > 1 ? "-" + QString::number(n) : QString()) + suffix;
        if (QFileInfo::exists(target))
            continue;
        if (QFile::rename(file.filePath(), target))
            return target;
        // Across file systems or without the right to rename: a copy, then the original goes.
        if (QFile::copy(file.filePath(), target)) {
            if (QFile::remove(file.filePath()))
                return target;
            QFile::remove(target);
        }
        return QString();
    }
    return QString();
}

} // namespace settingsguard
