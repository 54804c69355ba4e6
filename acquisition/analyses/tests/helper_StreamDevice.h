#pragma once

#include "acquisition/device/Device.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

// A device stand-in without a link: it streams packets of its current
// channels (plus the voltage) whose values the test chooses, as many as asked.
class StreamDevice : public Device
{
public:
    explicit StreamDevice(int channels) : Device(QStringLiteral("CTest0001")) { currentChannels = channels; }
    ~StreamDevice() override { stop(); }

    unsigned int getFirmwareVersion() override { return 0; }
    DviDeviceSubversion_t getDeviceSubversion() override { return DviUndefinedSubversion; }
    DviDeviceVersion_t getDeviceVersion() override { return DviUndefinedVersion; }
    void computeOffsets() override {}
    bool openConnection(bool) override { return true; }
    bool closeConnection() override { return true; }

    // Value of packet n on channel c; set before sending.
    void setValues(std::function<float(qint64, int)> f)
    {
        std::lock_guard<std::mutex> guard(mutex);
        value = std::move(f);
    }
    void send(qint64 packets) { toSend += packets; }

    bool addData(BufferManager<DataPacket> &ring) override
    {
        if (toSend.load() <= 0) {
            QThread::msleep(1);
            return true;
        }
        DataPacket block[BufferManager<DataPacket>::BlockSize];
        {
            std::lock_guard<std::mutex> guard(mutex);
            for (DataPacket &p : block) {
                p = DataPacket(currentChannels, 1);
                for (int c = 0; c < currentChannels; ++c)
                    p.setValue(c, value(sent, c));
                ++sent;
            }
        }
        ring.putBlock(block);
        toSend -= BufferManager<DataPacket>::BlockSize;
        return true;
    }

private:
    std::mutex mutex;
    std::function<float(qint64, int)> value = [](qint64, int) { return 0.0f; };
    qint64 sent = 0;
    std::atomic<qint64> toSend{0};
};
