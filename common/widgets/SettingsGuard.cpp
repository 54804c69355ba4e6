#include "common/widgets/SettingsGuard.h"

#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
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
// How long a start waits for a running program that writes the file.
constexpr int LockTimeoutMs = 5000;
// How the toolkit stores a value of any other type than text, numbers and a few
// of its own: the value's stream form follows, escaped, up to the closing bracket.
const QByteArray VariantMark = QByteArrayLiteral("@Variant(");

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
    bool ran = false; // false: no child could be made
    bool timedOut = false;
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
    end.ran = true;

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = ReaderTimeoutMs - clock.elapsed();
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
    return end;
}

// The values of an INI text as the toolkit takes it apart (sections, keys,
// quotes, escapes), with no stored value loaded: each "@Variant(" is read as a
// byte array of the value's stream form, marked with where it stands in the
// text. A file's values can so be compared, and placed, without loading one.
struct MarkedValues {
    QMap<QString, QVariant> values; // the stream form in place of each variant
    QMap<QString, int> variantAt;   // where the variant a key holds starts in the text
};

// A marked byte array as the stream form it stands for, and where it stood.
QVariant unmarked(const QVariant &value, const QSet<int> &marks, int *at)
{
    if (value.userType() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant &v : list)
            v = unmarked(v, marks, nullptr);
        return list;
    }
    if (value.userType() != QMetaType::QByteArray)
        return value;
    const QByteArray bytes = value.toByteArray();
    const int colon = bytes.indexOf(':');
    bool number = false;
    const int mark = colon > 0 ? bytes.left(colon).toInt(&number) : -1;
    if (!number || !marks.contains(mark))
        return value;
    if (at)
        *at = mark;
    return bytes.mid(colon + 1);
}

// False when the toolkit finds a line it cannot take apart (it skips it).
bool readMarked(const QByteArray &text, const QString &scratchPath, MarkedValues &read)
{
    QByteArray marked;
    QSet<int> marks;
    int from = 0;
    for (int at = text.indexOf(VariantMark); at >= 0; at = text.indexOf(VariantMark, from)) {
        marked += text.mid(from, at - from) + "@ByteArray(" + QByteArray::number(at) + ':';
        marks.insert(at);
        from = at + VariantMark.size();
    }
    marked += text.mid(from);
    QFile scratch(scratchPath);
    if (!scratch.open(QIODevice::WriteOnly | QIODevice::Truncate) || scratch.write(marked) != marked.size())
        return false;
    scratch.close();
    QSettings settings(scratchPath, QSettings::IniFormat);
    for (const QString &key : settings.allKeys()) {
        int at = -1;
        read.values.insert(key, unmarked(settings.value(key), marks, &at));
        if (at >= 0)
            read.variantAt.insert(key, at);
    }
    return settings.status() == QSettings::NoError;
}

// A stored brush the loader reads only once the application exists: a
// texture, which it loads as a pixmap. `stored` is the value's stream form,
// in the version the toolkit reads stored values in.
bool isTextureBrush(const QByteArray &stored)
{
    QDataStream in(stored);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 type = 0;
    quint8 style = 0;
    in >> type >> style;
    return in.status() == QDataStream::Ok && type == QMetaType::QBrush && style == Qt::TexturePattern;
}

// The line, with its end, on which `at` stands.
using Range = QPair<int, int>; // from, to (past the end)
Range lineAt(const QByteArray &text, int at)
{
    int from = at;
    while (from > 0 && text.at(from - 1) != '\n' && text.at(from - 1) != '\r')
        --from;
    int to = at;
    while (to < text.size() && text.at(to) != '\n' && text.at(to) != '\r')
        ++to;
    if (to < text.size() && text.at(to) == '\r')
        ++to;
    if (to < text.size() && text.at(to) == '\n')
        ++to;
    return {from, to};
}

QByteArray without(const QByteArray &text, QList<Range> ranges)
{
    std::sort(ranges.begin(), ranges.end());
    QByteArray rest;
    int from = 0;
    for (const Range &r : ranges) {
        if (r.first < from || r.second > text.size())
            continue; // the same line twice
        rest += text.mid(from, r.first - from);
        from = r.second;
    }
    return rest + text.mid(from);
}

// Colour keys of the text that hold a texture brush, and their lines.
struct Removal {
    QStringList keys;
    QList<Range> lines;
};

// In the child: the lines to take out, only when the rest of the text then
// holds every other key with the value it held.
QByteArray findRemoval(const QByteArray &text, const settingsguard::KeyTest &colourKey, const QString &scratch)
{
    MarkedValues whole;
    if (!readMarked(text, scratch + "/whole.conf", whole))
        return QByteArray();
    Removal removal;
    for (auto it = whole.variantAt.cbegin(); it != whole.variantAt.cend(); ++it) {
        if (colourKey(it.key()) && isTextureBrush(whole.values.value(it.key()).toByteArray())) {
            removal.keys << it.key();
            removal.lines << lineAt(text, it.value());
        }
    }
    if (removal.keys.isEmpty())
        return QByteArray();
    QMap<QString, QVariant> kept = whole.values;
    for (const QString &key : removal.keys)
        kept.remove(key);
    MarkedValues rest;
    if (!readMarked(without(text, removal.lines), scratch + "/rest.conf", rest) || rest.values != kept)
        return QByteArray();
    QByteArray reply;
    QDataStream out(&reply, QIODevice::WriteOnly);
    out << removal.keys << removal.lines;
    return reply;
}

// Takes each texture brush at a colour key out of the file, when the rest
// then reads whole and keeps every other value; the keys taken out. The file
// is rewritten beside itself and renamed over the old one, so a crash at any
// point leaves one of the two whole.
QStringList removeTextureBrushes(const QString &path, const settingsguard::ValueCheck &check,
                                 const settingsguard::KeyTest &colourKey)
{
    if (!QFileInfo(path).isFile())
        return {};
    // The toolkit's own lock while it writes the file: no other start or
    // running program writes it between this read and the rename.
    QLockFile lock(path + ".lock");
    if (!lock.tryLock(LockTimeoutMs))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    file.close();
    if (!text.contains(VariantMark))
        return {};
    const QTemporaryDir scratch;
    if (!scratch.isValid())
        return {};
    const ReaderEnd end = runReader([&](QByteArray &reply) {
        reply = findRemoval(text, colourKey, scratch.path());
        return 0;
    });
    Removal removal;
    QDataStream in(end.reply);
    in >> removal.keys >> removal.lines;
    if (!end.exitedWith(0) || in.status() != QDataStream::Ok || removal.keys.isEmpty())
        return {};

    const QByteArray rest = without(text, removal.lines);
    QTemporaryFile trimmed(path + ".XXXXXX");
    if (!trimmed.open() || trimmed.write(rest) != rest.size() || !trimmed.flush() || ::fsync(trimmed.handle()) != 0)
        return {};
    trimmed.close();
    if (!settingsguard::damage(trimmed.fileName(), check).isEmpty())
        return {};
    trimmed.setPermissions(QFileInfo(path).permissions());
    if (std::rename(QFile::encodeName(trimmed.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return {};
    trimmed.setAutoRemove(false);
    return removal.keys;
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
    const ReaderEnd end = runReader([&](QByteArray &reply) {
        reply = readWhole(path, check).toUtf8();
        return reply.isEmpty() ? 0 : CheckFailed;
    });
    if (!end.ran || end.exitedWith(0))
        return QString();
    if (end.timedOut)
        return QStringLiteral("reading it took longer than %1 s").arg(ReaderTimeoutMs / 1000);
    if (end.exitedWith(CheckFailed) && !end.reply.isEmpty())
        return QString::fromUtf8(end.reply);
    if (WIFSIGNALED(end.status))
        return QStringLiteral("reading it ended with signal %1").arg(WTERMSIG(end.status));
    return QStringLiteral("reading it ended with status %1").arg(WEXITSTATUS(end.status));
}

StartCheck checkAtStart(const QString &path, const ValueCheck &check, const KeyTest &colourKey)
{
    StartCheck outcome;
    outcome.damage = damage(path, check);
    if (outcome.damage.isEmpty())
        return outcome;
    // A texture brush makes the reader fail, so only a file that failed is
    // searched for one: a sound file costs a start one reader, not two.
    if (colourKey)
        outcome.removed = removeTextureBrushes(path, check, colourKey);
    if (!outcome.removed.isEmpty()) {
        outcome.damage.clear(); // the rest has just read whole
        return outcome;
    }
    outcome.movedTo = moveAside(path);
    return outcome;
}

QString notice(const StartCheck &outcome, const QString &path)
{
    if (!outcome.removed.isEmpty())
        return QStringLiteral("Texture brush at \"%1\" removed from settings file \"%2\" (it cannot be read "
                              "before the program starts): default colour in use")
            .arg(outcome.removed.join(QStringLiteral("\", \"")), path);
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
