#include "common/widgets/SettingsGuard.h"

#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file of any sane size is read in milliseconds; past this the reader is stopped.
constexpr int ReaderTimeoutMs = 30000;
// The reader's exit status when a value failed a check (its reason follows on the pipe).
constexpr int CheckFailed = 2;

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

// In the child: every value of the file, as the program's reads would take it.
QString readWhole(const QString &path, const settingsguard::ValueCheck &check)
{
    QSettings settings(path, QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        const QVariant value = settings.value(key);
        QString why = colourDamage(value);
        if (why.isEmpty() && check)
            why = check(key, value);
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

[[noreturn]] void runReader(int replyFd, const QString &path, const settingsguard::ValueCheck &check)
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
    QByteArray why;
    try {
        why = readWhole(path, check).toUtf8();
    } catch (const std::exception &e) {
        // Never back into the parent's code: whatever catches it there would go on in this copy.
        why = QByteArray("reading it failed: ") + e.what();
    } catch (...) {
        why = "reading it failed";
    }
    writeAll(replyFd, why);
    // No exit handlers: they belong to the parent (buffered output, leak checks).
    ::_exit(why.isEmpty() ? 0 : CheckFailed);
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
    // A colour or brush of a known spec, also one that gives no valid colour,
    // is read as the key's default (colourValue): an invalid colour is what a
    // start writes back of a value it could not read, a brush gives its colour
    // only when solid, and a gradient is stored with an invalid colour.
    const StoredSpec stored = storedSpec(value);
    if (stored.spec >= 0)
        return specDamage(stored);
    if (value.userType() == QMetaType::QString) {
        const QString text = value.toString();
        return QColor::isValidColor(text) ? QString() : QStringLiteral("no colour (\"%1\")").arg(text.left(40));
    }
    return QStringLiteral("no colour (%1)").arg(QLatin1String(value.isValid() ? value.typeName() : "nothing"));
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

QString damage(const QString &path, const ValueCheck &check)
{
    if (!QFileInfo(path).isFile())
        return QString();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return QString();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return QString();
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        runReader(pipeFds[1], path, check);
    }
    ::close(pipeFds[1]);

    QByteArray reply;
    bool timedOut = false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = ReaderTimeoutMs - clock.elapsed();
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        char buffer[512];
        const ssize_t got = ready > 0 ? ::read(pipeFds[0], buffer, sizeof buffer) : -1;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the reader is done
        reply.append(buffer, static_cast<int>(got));
    }
    ::close(pipeFds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        return QStringLiteral("reading it took longer than %1 s").arg(ReaderTimeoutMs / 1000);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return QString();
    if (WIFEXITED(status) && WEXITSTATUS(status) == CheckFailed && !reply.isEmpty())
        return QString::fromUtf8(reply);
    if (WIFSIGNALED(status))
        return QStringLiteral("reading it ended with signal %1").arg(WTERMSIG(status));
    return QStringLiteral("reading it ended with status %1").arg(WEXITSTATUS(status));
}

StartCheck checkAtStart(const QString &path, const ValueCheck &check)
{
    StartCheck outcome;
    outcome.damage = damage(path, check);
    if (!outcome.damage.isEmpty())
        outcome.movedTo = moveAside(path);
    return outcome;
}

QString notice(const StartCheck &outcome, const QString &path)
{
    if (outcome.damage.isEmpty())
        return QString();
    if (outcome.movedTo.isEmpty())
        return QStringLiteral("Damaged settings file \"%1\" (%2) could not be moved aside").arg(path, outcome.damage);
    return QStringLiteral("Damaged settings file (%1) moved to \"%2\": default settings in use")
        .arg(outcome.damage, outcome.movedTo);
}

QString moveAside(const QString &path, const QDateTime &now)
{
    const QFileInfo file(path);
    const QString stem = file.dir().filePath(file.completeBaseName() + ".damaged-" + now.toString("yyyyMMdd-hhmmss"));
    const QString suffix = file.suffix().isEmpty() ? QString() : "." + file.suffix();
    for (int n = 1; n < 100; ++n) {
        const QString target = stem + (n > 1 ? "-" + QString::number(n) : QString()) + suffix;
        if (QFileInfo::exists(target))
            continue;
        if (QFile::rename(path, target))
            return target;
        // Across file systems or without the right to rename: a copy, then the original goes.
        if (QFile::copy(path, target)) {
            if (QFile::remove(path))
                return target;
            QFile::remove(target);
        }
        return QString();
    }
    return QString();
}

} // namespace settingsguard
