#pragma once

// A home folder of the test's own, for the program started in-process
// (TemporaryHome) or as the built program (startProgram).
#include "acquisition/shell/RunLog.h"
#include "common/testsupport/ChildProgram.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

namespace testhome {

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Polls every 50 ms; false when `done` is still false after `ms`.
inline bool waitFor(const std::function<bool()> &done, int ms)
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

// HOME and the settings store under a temporary folder while it lives.
struct TemporaryHome {
    QTemporaryDir dir;
    QByteArray savedHome = qgetenv("HOME");
    TemporaryHome()
    {
        qputenv("HOME", dir.path().toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/.config");
    }
    ~TemporaryHome()
    {
        runlog::close();
        qputenv("HOME", savedHome);
    }
};

// Starts a built program offscreen with the given home, from the build's
// sample configuration folder (its errors shown; its standard output where
// the caller set it).
inline void startIn(QProcess &program, const QString &homePath, const QString &path, const QStringList &arguments)
{
    startChildProgram(program, homePath, path, arguments, BUILD_ROOT);
}

// The acquisition program itself, its standard output dropped.
inline void startProgram(QProcess &program, const QString &homePath)
{
    program.setStandardOutputFile(QProcess::nullDevice());
    startIn(program, homePath, TWK3_PATH, QStringList());
}

} // namespace testhome
