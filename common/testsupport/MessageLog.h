#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Records every message logged while it exists, from any thread.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QStringList texts() const;
    // Messages of one level, in order.
    QStringList texts(QtMsgType type) const;
    int count(const QString &text) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text);

    struct Entry
    {
        QtMsgType type;
        QString text;
    };
    mutable std::mutex mutex;
    QList<Entry> entries;
    QtMessageHandler previous;
};
