#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Starts a built program offscreen as a child process with a home of its own
// (its settings store there too), from the given folder, its errors shown
// (unless `channels` says otherwise: a file the caller set for them takes
// SeparateChannels); its standard output goes where the caller set it.
inline void startChildProgram(QProcess &program, const QString &homePath, const QString &path,
                              const QStringList &arguments, const QString &workingFolder,
                              QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", homePath);
    env.insert("XDG_CONFIG_HOME", homePath + "/.config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("CORVIDA_INSTALL");
    env.remove("CORVIDA_SIMULATED_AMPLIFIERS");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(workingFolder);
    program.setProcessChannelMode(channels);
    program.start(path, arguments);
}
