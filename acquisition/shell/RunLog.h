#pragma once

#include <QString>
#include <QtGlobal>

class QObject;
class QThread;
class QTime;

// The run log of the acquisition program and the routing of every message:
// one line in the log file (time, level prefix, text), the prefix and text on
// standard output, and the bare text on the console window. One lock makes the
// three outputs of a message one unit, so lines of different threads never
// interleave and the console gets them in file order.
//
// The state lives for the whole process (it is never destroyed), so messages
// logged while the program tears down still find it.
namespace runlog {

// "Debug:    ", "Info:     ", "Critical: ", or empty (warning, fatal).
QString levelPrefix(QtMsgType type);
// "hh:mm:ss " of the given time.
QString timeText(const QTime &time);

// Binds the log to the file at path, opened write-only (which empties it).
// False when it cannot be opened; log lines are then lost.
bool open(const QString &path);
// Writes one raw line to the log file (no time, no prefix).
void writeLine(const QString &line);
// Flushes and closes the file: later messages reach standard output (and the console) only.
void close();

// The thread whose critical messages open the critical box; null for none.
void setGuiThread(QThread *thread);
// Receiver of "addLine(QString)" (queued) for every message; null for none.
void setConsole(QObject *console);

} // namespace runlog

// Installed with qInstallMessageHandler; the context is not used.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);
