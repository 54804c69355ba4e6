/*
 * Installs a Qt message handler that appends each message and its level to the MessageLog now
 * alive, and puts the previous handler back when that log is destroyed. One mutex guards the
 * pointer to the live log, and each log has its own mutex for its entries, so messages can come
 * from any thread.
 */
#include "common/testsupport/MessageLog.h"

namespace {
std::mutex current_mutex;
MessageLog *current = nullptr;
} // namespace

MessageLog::MessageLog()
{
    std::lock_guard<std::mutex> lock(current_mutex);
    current = this;
    previous = qInstallMessageHandler(&MessageLog::handler);
}

MessageLog::~MessageLog()
{
    std::lock_guard<std::mutex> lock(current_mutex);
    qInstallMessageHandler(previous);
    current = nullptr;
}

void MessageLog::handler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Holding current_mutex through the append means the destructor cannot clear current while
    // another thread is still writing into entries; the two locks are always taken in this order.
    std::lock_guard<std::mutex> lock(current_mutex);
    if (!current)
        return;
    std::lock_guard<std::mutex> entriesLock(current->mutex);
    current->entries.append({type, text});
}

QStringList MessageLog::texts() const
{
    std::lock_guard<std::mutex> lock(mutex);
    QStringList out;
    for (const Entry &e : entries)
        out << e.text;
    return out;
}

QStringList MessageLog::texts(QtMsgType type) const
{
    std::lock_guard<std::mutex> lock(mutex);
    QStringList out;
    for (const Entry &e : entries) {
        if (e.type == type)
            out << e.text;
    }
    return out;
}

int MessageLog::count(const QString &text) const
{
    // No lock here: texts() takes the mutex itself, and std::mutex cannot be locked twice by one
    // thread.
    return texts().count(text);
}

void MessageLog::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    entries.clear();
}
