#pragma once

// std::mutex rather than QMutex: the thread sanitizer sees through it.
// Shared by the link tests that run the real producing loop: a consumer that
// keeps every packet the manager offers, and a log of the messages.
#include "acquisition/config/Config.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "common/pipeline/ContentConsumer.h"
#include "common/pipeline/DataPacket.h"

#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A configuration whose protocol 0 the caller shapes, streaming on interface B
// and writing the given configuration bytes.
inline std::unique_ptr<Config> streamingConfig(const std::function<void(ProtocolRecord &)> &shape,
                                               const QByteArray &bytes)
{
    auto c = std::make_unique<Config>();
    ProtocolRecord &p = c->protocols[0];
    p.id = 0;
    shape(p);
    c->selectProtocol(0);
    c->driver.ftdiInterface = 1;
    c->createConfBytes(bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        c->initConfByte(i, static_cast<unsigned char>(bytes[i]));
    c->applyMask(std::vector<CONF_MASK>{});
    return c;
}

// Copies every offered block on the manager's thread.
class CollectingConsumer : public ContentConsumer<DataPacket>
{
public:
    void receive(DataPacket *packets, int n) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        kept.insert(kept.end(), packets, packets + n);
    }
    void receive(DataPacket *packet) override { receive(packet, 1); }
    void stop() override {}
    void start() override {}
    void receiveBuffer(std::vector<DataPacket> *) override {}
    void run() override {}

    size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return kept.size();
    }
    std::vector<DataPacket> packets() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return kept;
    }

private:
    mutable std::mutex mutex;
    std::vector<DataPacket> kept;
};

// Every message of any thread while it lives (passed on to the test's own handler).
class MessageCapture
{
public:
    MessageCapture()
    {
        std::lock_guard<std::mutex> lock(globalMutex());
        current() = this;
        previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous);
        std::lock_guard<std::mutex> lock(globalMutex());
        current() = nullptr;
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(globalMutex());
        return all;
    }
    int count(const QString &line) const { return lines().count(line); }

private:
    static std::mutex &globalMutex()
    {
        static std::mutex m;
        return m;
    }
    static MessageCapture *&current()
    {
        static MessageCapture *c = nullptr;
        return c;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler next = nullptr;
        {
            std::lock_guard<std::mutex> lock(globalMutex());
            if (MessageCapture *c = current()) {
                c->all << text;
                next = c->previous;
            }
        }
        if (next)
            next(type, context, text);
    }

    QtMessageHandler previous = nullptr;
    QStringList all;
};

// The link away for `ms` of the simulated clock, as the producing loop meets
// it: the read that fails, the close, a reopen that fails while it is away,
// then the one that succeeds once the amplifier is plugged in again. False
// where a step went otherwise.
inline bool linkAway(SimulatedUsbBus &bus, FtdiDevice &device, const std::shared_ptr<SimulatedAmplifier> &amp,
                     ManualClock &clock, BufferManager<DataPacket> &ring, double ms)
{
    if (!bus.unplug(amp->serial()))
        return false;
    clock.advanceMs(1);
    if (device.addData(ring))
        return false;
    device.closeConnection();
    if (device.openConnection(true))
        return false;
    clock.advanceMs(ms - 1);
    bus.plug(amp);
    return device.openConnection(true);
}
