#include "acquisition/shell/RunLog.h"

#include "acquisition/shell/AfterStop.h"
#include "common/widgets/Seam.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QTextStream>
#include <QThread>
#include <QTime>

#include <atomic>
#include <iostream>
#include <mutex>

namespace {

struct LogState {
    std::mutex mutex;      // not recursive: nothing done under it may log
    QFile file;
    QTextStream stream;
    QObject *console = nullptr;
    std::atomic<QThread *> guiThread{nullptr};
};

// Never destroyed: threads may log until the process is gone.
LogState &state()
{
    static LogState *s = new LogState;
    return *s;
}

// Set while this thread writes a message, so that a message raised inside
// (which would wait for the lock it holds) goes to standard output alone.
thread_local bool writing = false;

void writeStdout(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::cout.write(bytes.constData(), bytes.size());
    std::cout.put('\n');
    std::cout.flush();
}

bool mayShowBox()
{
    // A box needs a living widget application; none once it is being destroyed.
    QCoreApplication *app = QCoreApplication::instance();
    return app && !QCoreApplication::closingDown() && qobject_cast<QApplication *>(app)
           && QThread::currentThread() == state().guiThread.load();
}

void showCriticalBox(const QString &text)
{
    QPointer<QMessageBox> box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle("A critical error has been detected");
    box->setText("Please report the following error message to Corvida:");
    box->setInformativeText(text);
    box->setModal(true);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    Seam::instance().execDialog(box);
    delete box; // unless closing it deleted it already
}

} // namespace

namespace runlog {

QString levelPrefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug:    ");
    case QtInfoMsg:
        return QStringLiteral("Info:     ");
    case QtCriticalMsg:
        return QStringLiteral("Critical: ");
    default:
        return QString();
    }
}

QString timeText(const QTime &time)
{
    return QString("%1:%2:%3 ")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

bool open(const QString &path)
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stream.setDevice(nullptr);
    s.file.close();
    s.file.setFileName(path);
    const bool opened = s.file.open(QIODevice::WriteOnly);
    s.stream.setDevice(&s.file);
    s.stream.setCodec("UTF-8");
    return opened;
}

void writeLine(const QString &line)
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.stream.device())
        s.stream << line << Qt::endl;
}

void close()
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.stream.device())
        s.stream.flush();
    s.stream.setDevice(nullptr);
    s.file.close();
}

void setGuiThread(QThread *thread)
{
    state().guiThread.store(thread);
}

void setConsole(QObject *console)
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.console = console;
}

} // namespace runlog

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    const QString prefix = runlog::levelPrefix(type);
    if (writing) {
        writeStdout(prefix + text);
        return;
    }
    const QString time = runlog::timeText(QTime::currentTime());

    // Before the lock, so that other threads keep logging while the box is
    // open. A stop under way is not held by it: the box comes after the stop,
    // the line now.
    if (type == QtCriticalMsg && mayShowBox()
        && !AfterStop::instance().deferWhileStopping(nullptr, [text] { showCriticalBox(text); }))
        showCriticalBox(text);

    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    writing = true;
    if (s.stream.device())
        s.stream << time << prefix << text << Qt::endl;
    writeStdout(prefix + text);
    if (s.console)
        QMetaObject::invokeMethod(s.console, "addLine", Qt::QueuedConnection, Q_ARG(QString, text));
    writing = false;
}
