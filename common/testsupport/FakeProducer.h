#pragma once

#include "common/pipeline/DataPacket.h"
#include "common/pipeline/Producer.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A scripted packet source in place of a device: its link opens, fails and
// closes as the test says, and it sends numbered packets in blocks of 128 as
// fast as the ring takes them.
class FakeProducer : public Producer<DataPacket>
{
public:
    explicit FakeProducer(unsigned int capacity = 2048) : Producer<DataPacket>(capacity) {}
    ~FakeProducer() override { stop(); }

    // Script; set before start().
    std::atomic<bool> openSucceeds{true};
    std::atomic<int> reopenFailures{0};
    std::atomic<bool> closeSucceeds{true};
    std::atomic<int> readFailures{0};
    std::atomic<qint64> packetsToSend{0};
    // Called on the producer's thread inside the recovery's close and reopen.
    std::function<void()> onRecoveryClose;
    std::function<void()> onReopen;
    // Called on the producer's thread at the start of each read pass.
    std::function<void()> onPass;
    // Makes the packet of a running number (numbered() when not set).
    std::function<DataPacket(qint64)> make;

    // What happened.
    std::atomic<bool> linkOpen{false};
    std::atomic<qint64> sent{0};
    std::atomic<int> lost{0};
    std::atomic<int> restored{0};
    QStringList events() const
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        return eventList;
    }

    static DataPacket numbered(qint64 number)
    {
        DataPacket p(4, 1);
        p.setValue(0, float(number % 65536));
        p.setValue(1, float(number / 65536));
        p.setVc(1.5f);
        return p;
    }
    static qint64 number(const DataPacket &p)
    {
        return qint64(p.getValue(0)) + 65536 * qint64(p.getValue(1));
    }

    bool openConnection(bool writeConfiguration) override
    {
        note(writeConfiguration ? "reopen" : "open");
        if (writeConfiguration && onLoopThread() && onReopen)
            onReopen();
        bool ok = openSucceeds.load();
        if (writeConfiguration && reopenFailures.load() > 0) {
            --reopenFailures;
            ok = false;
        }
        linkOpen.store(ok);
        return ok;
    }

    bool closeConnection() override
    {
        note("close");
        if (onLoopThread() && onRecoveryClose)
            onRecoveryClose();
        linkOpen.store(false);
        return closeSucceeds.load();
    }

    bool addData(BufferManager<DataPacket> &ring) override
    {
        loopThread.store(std::this_thread::get_id());
        if (onPass)
            onPass();
        if (!linkOpen.load() || (readFailures.load() > 0 && readFailures.fetch_sub(1) > 0)) {
            QThread::msleep(1);
            return false;
        }
        if (packetsToSend.load() <= 0) {
            QThread::msleep(1);
            return true;
        }
        DataPacket block[BufferManager<DataPacket>::BlockSize];
        const qint64 first = sent.load();
        for (int i = 0; i < BufferManager<DataPacket>::BlockSize; ++i)
            block[i] = make ? make(first + i) : numbered(first + i);
        ring.putBlock(block);
        sent += BufferManager<DataPacket>::BlockSize;
        packetsToSend -= BufferManager<DataPacket>::BlockSize;
        return true;
    }

    void connectionLost() override
    {
        note("lost");
        ++lost;
    }
    void connectionRestablished() override
    {
        note("restored");
        ++restored;
    }

private:
    bool onLoopThread() const { return loopThread.load() == std::this_thread::get_id(); }
    void note(const char *event)
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        eventList << QString::fromLatin1(event);
    }

    std::atomic<std::thread::id> loopThread{};
    mutable std::mutex eventsMutex;
    QStringList eventList;
};
