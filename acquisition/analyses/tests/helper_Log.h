/*
 * Collects Qt log messages into one static list for tests, and puts the earlier handler back on
 * destruction.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every message logged while it exists, critical ones marked "critical: ".
class Log
{
public:
    Log() { previous = qInstallMessageHandler(&Log::handle); }
    ~Log() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        // One list is shared by every Log and is never cleared here, so lines gather across
        // instances.
        static QStringList l;
        return l;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        lines() << QString(type == QtCriticalMsg ? "critical: " : "") + text;
    }
    QtMessageHandler previous;
};
