#pragma once

#include <QtGlobal>

// Silences the log for as long as it lives: the code under measure logs lines
// that would interleave with the table.
class QuietLog
{
public:
    QuietLog() : previous(qInstallMessageHandler(drop)) {}
    ~QuietLog() { qInstallMessageHandler(previous); }
    QuietLog(const QuietLog &) = delete;
    QuietLog &operator=(const QuietLog &) = delete;

private:
    static void drop(QtMsgType, const QMessageLogContext &, const QString &) {}
    QtMessageHandler previous;
};
