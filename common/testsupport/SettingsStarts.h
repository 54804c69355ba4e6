#pragma once

// Starts of a built program on the settings file a user keeps: the user's own
// values around a colour key that holds a texture brush (a pixmap, which the
// toolkit loads only once an application exists), in the places such a file
// stands: alone, two starts at once, behind a link, in a read-only folder, on
// a full disk, beside an empty lock a killed writer left; and a file holding
// a date-time the toolkit reads but cannot write back, also while another
// program holds the settings lock past the start's wait. The rows, the file,
// the starts, and what they must leave; each program's test says how it is
// started and when it is up. The read-only folder's programs are seen to run
// without the capabilities that pass file modes; the row is skipped only
// where no program can be run so here.
#include "common/testsupport/FileSizeLimit.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QVariantMap>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace settingsstarts {

enum class Place { Alone, AtOnce, Link, ReadOnlyFolder, FullDisk, EmptyLock, DamagedDateTime, DamagedWhileLocked };

// A texture brush as the toolkit stores it: colour (1, 2, 3) over a 2 x 2 pixmap.
inline QByteArray textureBrush()
{
    return QByteArrayLiteral(
        "\"@Variant(\\0\\0\\0\\x42\\x18\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0\\0\\0\\0\\x1\\x89"
        "PNG\\r\\n\\x1a\\n\\0\\0\\0\\rIHDR\\0\\0\\0\\x2\\0\\0\\0\\x2\\b\\x2\\0\\0\\0\\xfd\\xd4\\x9as"
        "\\0\\0\\0\\tpHYs\\0\\0\\xf\\x61\\0\\0\\xf\\x61\\x1\\xa8?\\xa7i\\0\\0\\0\\x16IDAT\\b\\x99\\x63"
        "\\xe4\\x12\\x91\\x63```b`````\\0\\0\\x2\\xe6\\0@:\\xa0\\\\;\\0\\0\\0\\0IEND\\xae\\x42`\\x82)\"");
}

// A date-time in a named zone, one letter of the zone's name changed
// ("Europe/Xome"): the toolkit reads it as an invalid date-time, and its
// writer then fails on the zone it does not have.
inline QByteArray damagedDateTime()
{
    return QByteArrayLiteral("@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8a\\xd7\\x1\\x87\\xfb\\xa8\\x3\\0\\0\\0\\x16"
                             "\\0\\x45\\0u\\0r\\0o\\0p\\0\\x65\\0/\\0X\\0o\\0m\\0\\x65)");
}

// What may stand at the settings path that is no settings file at all: a
// short sound file (16-bit samples at 8 kHz, its header and data as written).
inline QByteArray soundFile()
{
    QByteArray samples;
    QDataStream data(&samples, QIODevice::WriteOnly);
    data.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < 400; ++i)
        data << qint16(8000 * ((i / 10) % 2 ? 1 : -1) + 37 * i);
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples.size());
    out.writeRawData(samples.constData(), samples.size());
    return file;
}

inline void addRows()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("starts"); // at once
    QTest::addColumn<int>("rounds");
    QTest::newRow("alone") << int(Place::Alone) << 1 << 1;
    QTest::newRow("two at once, ten times") << int(Place::AtOnce) << 2 << 10;
    QTest::newRow("behind a link") << int(Place::Link) << 1 << 1;
    QTest::newRow("read-only folder") << int(Place::ReadOnlyFolder) << 1 << 1;
    QTest::newRow("full disk") << int(Place::FullDisk) << 1 << 1;
    QTest::newRow("empty lock of a killed writer") << int(Place::EmptyLock) << 1 << 1;
    QTest::newRow("damaged date-time") << int(Place::DamagedDateTime) << 1 << 1;
    QTest::newRow("damaged date-time, lock held past the wait") << int(Place::DamagedWhileLocked) << 1 << 1;
}

// Takes from this process, and from whatever it executes, the capabilities
// that let an administrator pass file modes; it stays the same user, so it
// reaches whatever that user reaches. Only async-signal-safe calls: it runs
// between fork and exec. False when they cannot be taken.
inline bool dropFileModeCapabilities()
{
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        // An administrator's program gets every capability of the bounding set at exec.
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const __u32 kept = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    data[0].effective &= kept;
    data[0].permitted &= kept;
    data[0].inheritable &= kept;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The effective capabilities of a process ("self" for this one), as its
// /proc status shows them; every bit set when they cannot be read.
inline quint64 effectiveCapabilities(const QString &process)
{
    QFile status("/proc/" + process + "/status");
    if (!status.open(QIODevice::ReadOnly))
        return ~quint64(0);
    for (const QByteArray &line : status.readAll().split('\n')) {
        bool ok = false;
        const quint64 bits = line.startsWith("CapEff:") ? line.mid(7).trimmed().toULongLong(&ok, 16) : 0;
        if (ok)
            return bits;
    }
    return ~quint64(0);
}

// Whether a process runs without the capabilities that let an administrator pass file modes.
inline bool passesNoFileModes(const QString &process)
{
    const quint64 passing = (quint64(1) << CAP_DAC_OVERRIDE) | (quint64(1) << CAP_DAC_READ_SEARCH);
    return (effectiveCapabilities(process) & passing) == 0;
}

// Whether this user reaches the file at path by the modes of the folders on
// the way and of the file itself, without any capability.
inline bool reachableByModes(const QString &path)
{
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    const auto allows = [&](const struct stat &st, mode_t user, mode_t group, mode_t other) {
        if (st.st_uid == ::geteuid())
            return (st.st_mode & user) != 0;
        bool member = st.st_gid == ::getegid();
        for (int i = 0; i < count; ++i)
            member = member || groups[i] == st.st_gid;
        return (st.st_mode & (member ? group : other)) != 0;
    };
    const QString file = QFileInfo(path).canonicalFilePath();
    QString at;
    const QStringList parts = file.split('/', Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        struct stat st;
        if (::stat(QFile::encodeName(at.isEmpty() ? "/" : at).constData(), &st) != 0 || !allows(st, S_IXUSR, S_IXGRP, S_IXOTH))
            return false;
        at += "/" + parts[i];
    }
    struct stat st;
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 && allows(st, S_IRUSR, S_IRGRP, S_IROTH);
}

// A program the test starts, as someone who cannot write where the folder
// forbids it: an administrator writes anywhere, so it runs without the
// capabilities that allow that.
class ProgramProcess : public QProcess
{
public:
    explicit ProgramProcess(bool restricted) : withoutFileModeCapabilities(restricted && ::geteuid() == 0) {}

protected:
    void setupChildProcess() override
    {
        if (withoutFileModeCapabilities && !dropFileModeCapabilities())
            ::_exit(127);
    }

private:
    bool withoutFileModeCapabilities;
};

// The user's settings file of one program, in the row's place.
class UserFile
{
public:
    // values: the user's, all but the colour key; colourKey: where the texture brush goes.
    UserFile(const QString &home, const QString &fileName, Place place, const QVariantMap &values,
             const QString &colourKey)
        : folder(home + "/.config/Corvida S.R.L."), name(fileName), place(place), values(values), home(home)
    {
        QDir().mkpath(folder);
        QDir().mkpath(targetFolder());
        const QString scratch = home + "/scratch.conf";
        {
            QSettings s(scratch, QSettings::IniFormat);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                s.setValue(it.key(), it.value());
            // The date-time alone makes that file damaged.
            if (isDamaged())
                s.setValue("Session/when", QByteArray("date-time"));
            else
                s.setValue(colourKey, QByteArray("texture"));
        }
        QFile in(scratch);
        in.open(QIODevice::ReadOnly);
        written = in.readAll().replace("@ByteArray(texture)", textureBrush()).replace("@ByteArray(date-time)",
                                                                                       damagedDateTime());
        in.close();
        QFile::remove(scratch);
        QFile out(target());
        if (out.open(QIODevice::WriteOnly) && out.write(written) == written.size())
            out.close();
        if (place == Place::Link)
            QFile::link(target(), path());
        if (place == Place::EmptyLock) {
            QFile lock(path() + ".lock");
            lock.open(QIODevice::WriteOnly);
        }
        if (place == Place::ReadOnlyFolder && ::chmod(QFile::encodeName(folder).constData(), 0555) != 0)
            written.clear();
        if (place == Place::DamagedWhileLocked) {
            // Another program's, as the programs see it: held by a living process.
            heldLock = std::make_unique<QLockFile>(path() + ".lock");
            if (!heldLock->tryLock(0))
                written.clear();
        }
    }
    ~UserFile()
    {
        if (place == Place::ReadOnlyFolder && ::chmod(QFile::encodeName(folder).constData(), 0755) != 0)
            qWarning("the settings folder stays read-only");
    }
    UserFile(const UserFile &) = delete;
    UserFile &operator=(const UserFile &) = delete;

    // False when the file could not be put in its place.
    bool isReady() const { return !written.isEmpty() && QFileInfo::exists(path()); }
    QString path() const { return folder + "/" + name; }
    bool restricted() const { return place == Place::ReadOnlyFolder; }
    // Why a program started as restricted() could still write the read-only
    // folder, or could not reach the build; empty when the row can be run.
    QString whyNotRestricted() const
    {
        if (!restricted())
            return QString();
        const QByteArray probe = QFile::encodeName(folder + "/.probe");
        const QByteArray build = QFile::encodeName(QCoreApplication::applicationFilePath());
        const bool root = ::geteuid() == 0;
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (root && !dropFileModeCapabilities())
                ::_exit(2);
            const int made = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (made >= 0) {
                ::close(made);
                ::unlink(probe.constData());
                ::_exit(3);
            }
            const int reached = ::open(build.constData(), O_RDONLY);
            ::_exit(reached >= 0 ? 0 : 4);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return QStringLiteral("no process could be started to try it");
        switch (WEXITSTATUS(status)) {
        case 0:
            return QString();
        case 2:
            return QStringLiteral("the capabilities that let an administrator pass file modes cannot be dropped here");
        case 3:
            return QStringLiteral("a program started here writes into a folder of mode 555 all the same");
        default:
            return QStringLiteral("a program started without those capabilities cannot reach the build");
        }
    }
    // Why no program can be run here as someone who cannot write the
    // read-only folder: the only causes for which the row may be skipped.
    // Empty when one can, whatever whyNotRestricted() found.
    QString whyRestrictionImpossible() const
    {
        if (!restricted())
            return QString();
        struct stat st;
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || (st.st_mode & 0777) != 0555)
            return QStringLiteral("the file system keeps no file modes");
        if (::geteuid() != 0)
            return QString();
        if ((effectiveCapabilities("self") & (quint64(1) << CAP_SETPCAP)) == 0)
            return QStringLiteral("an administrator without CAP_SETPCAP cannot give up the capabilities that pass file modes");
        if (!reachableByModes(QCoreApplication::applicationFilePath()))
            return QStringLiteral("the build lies where an administrator reaches it only by the capabilities that pass "
                                  "file modes (another user's folder of mode 700)");
        return QString();
    }
    // Called once every program of the round is up: another program's lock goes.
    void programsUp() const
    {
        if (heldLock)
            heldLock->unlock();
    }
    // Held while the programs are started: they inherit it.
    std::unique_ptr<FileSizeLimit> diskLimit() const
    {
        return place == Place::FullDisk ? std::make_unique<FileSizeLimit>(64) : nullptr;
    }

    // What the starts left that they should not have: empty when every value
    // of the user's is there as it was, nothing lies beside the file and a
    // link is still one. A damaged file is to be moved aside as it was,
    // and said so in `said` on one line.
    QString fault(const QByteArray &said) const
    {
        const QStringList besides = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                           | QDir::NoDotAndDotDot);
        if (place == Place::DamagedWhileLocked) {
            // Kept away from the run: neither read nor written, nor moved.
            if (besides != QStringList{name})
                return "beside the file: " + besides.join(", ");
            QFile kept(path());
            if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != written)
                return "the file changed";
            const QStringList lines = QString::fromUtf8(said).split('\n').filter("Damaged settings file");
            if (lines.size() != 1 || !lines.first().contains(path()) || !lines.first().contains("left where it is")
                || !lines.first().contains("held its lock"))
                return "said: " + lines.join('\n');
            return QString();
        }
        if (place == Place::DamagedDateTime) {
            const QStringList moved = besides.filter(".damaged-");
            if (moved.size() != 1)
                return "moved aside: " + besides.join(", ");
            QFile old(folder + "/" + moved.first());
            if (!old.open(QIODevice::ReadOnly) || old.readAll() != written)
                return "moved aside, not as it was";
            const QStringList lines = QString::fromUtf8(said).split('\n').filter(moved.first());
            if (lines.size() != 1 || !lines.first().contains("Damaged settings file"))
                return "said: " + lines.join('\n');
            return QString();
        }
        if (besides != QStringList{name})
            return "beside the file: " + besides.join(", ");
        if ((place == Place::Link) != QFileInfo(path()).isSymLink())
            return "a link became a file, or a file a link";
        if (place == Place::Link && QDir(targetFolder()).entryList(QDir::Files | QDir::Hidden) != QStringList{"settings.conf"})
            return "beside the link's target: " + QDir(targetFolder()).entryList(QDir::Files | QDir::Hidden).join(", ");
        QSettings s(path(), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (s.value(it.key()) != it.value())
                return "\"" + it.key() + "\" holds " + s.value(it.key()).toString();
        }
        return QString();
    }

private:
    QString targetFolder() const { return place == Place::Link ? home + "/dotfiles" : folder; }
    QString target() const { return place == Place::Link ? targetFolder() + "/settings.conf" : path(); }

    bool isDamaged() const { return place == Place::DamagedDateTime || place == Place::DamagedWhileLocked; }

    QString folder;
    QString name;
    Place place;
    QVariantMap values;
    QString home;
    QByteArray written;
    std::unique_ptr<QLockFile> heldLock;
};

// How a program's test starts one (its home, folder and output set), and
// when one is up (its main window made), from what it said so far.
using Start = std::function<void(QProcess &)>;
using IsUp = std::function<bool(const QProcess &, const QByteArray &said)>;

// Starts `count` programs at once on the user's file, as the row has them
// start; true when each came up and then ended as closing its window does.
// What they said goes to `said`; how many of them ran without the
// capabilities that pass file modes, seen once they were up, to `restricted`.
inline bool startAtOnceAndEnd(const UserFile &file, int count, const Start &start, const IsUp &isUp, QByteArray &said,
                              int *restricted = nullptr)
{
    if (restricted)
        *restricted = 0;
    constexpr int StartMs = 120000; // a sanitizer build on a loaded machine
    std::vector<std::unique_ptr<ProgramProcess>> programs;
    {
        const auto limit = file.diskLimit();
        if (limit && !limit->isSet())
            return false;
        for (int i = 0; i < count; ++i) {
            programs.push_back(std::make_unique<ProgramProcess>(file.restricted()));
            start(*programs.back());
        }
        for (const auto &p : programs) {
            if (!p->waitForStarted())
                return false;
        }
    }
    bool ran = true;
    QElapsedTimer clock;
    clock.start();
    for (const auto &p : programs) {
        QByteArray out;
        while (p->state() == QProcess::Running && !isUp(*p, out) && clock.elapsed() < StartMs) {
            p->waitForReadyRead(50);
            out += p->readAll();
        }
        ran = p->state() == QProcess::Running && isUp(*p, out) && ran;
        if (restricted && p->state() == QProcess::Running && passesNoFileModes(QString::number(p->processId())))
            ++*restricted;
        said += out;
    }
    file.programsUp();
    for (const auto &p : programs) {
        if (p->state() == QProcess::Running && p->processId() > 0)
            ::kill(pid_t(p->processId()), SIGTERM);
    }
    for (const auto &p : programs) {
        ran = p->waitForFinished(StartMs) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && ran;
        said += p->readAll();
    }
    return ran;
}

// The row of addRows(), for one program: the user's values (but the colour
// key's), in the file the program keeps them in.
inline void runRow(const QString &home, const QString &fileName, const QVariantMap &values, const QString &colourKey,
                   const Start &start, const IsUp &isUp)
{
    QFETCH(int, place);
    QFETCH(int, starts);
    QFETCH(int, rounds);
    const UserFile file(home, fileName, Place(place), values, colourKey);
    QVERIFY(file.isReady());
    const QString unrestricted = file.whyNotRestricted();
    if (!unrestricted.isEmpty()) {
        const QString impossible = file.whyRestrictionImpossible();
        if (impossible.isEmpty())
            QFAIL(qPrintable("A program that cannot write a read-only folder can be run here, yet " + unrestricted));
        QSKIP(qPrintable("This row needs a program that cannot write a read-only folder, but " + impossible));
    }
    for (int round = 1; round <= rounds; ++round) {
        QByteArray said;
        int restricted = 0;
        QVERIFY2(startAtOnceAndEnd(file, starts, start, isUp, said, &restricted),
                 qPrintable(QString("round %1: %2").arg(round).arg(QString::fromUtf8(said))));
        // The row is the read-only folder's only if its programs could not pass it.
        if (Place(place) == Place::ReadOnlyFolder)
            QVERIFY2(restricted == starts, qPrintable(QString("round %1: %2 of %3 programs ran with the capabilities "
                                                              "that pass file modes")
                                                          .arg(round).arg(starts - restricted).arg(starts)));
        const QString fault = file.fault(said);
        QVERIFY2(fault.isEmpty(), qPrintable(QString("round %1: %2").arg(round).arg(fault)));
    }
}

} // namespace settingsstarts
