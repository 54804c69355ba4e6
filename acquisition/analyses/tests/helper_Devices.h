#pragma once

#include "acquisition/device/Device.h"
#include "common/pipeline/ProducerConsumerManager.h"
#include "common/pipeline/tests/helper_FakeProducer.h"

#include <functional>
#include <memory>

// An amplifier with its link left out: the views read its counts, its
// configuration and its sample-loss signal.
class BareDevice : public Device
{
public:
    BareDevice() : Device("CTessa0001") {}
    ~BareDevice() override { stop(); }
    unsigned int getFirmwareVersion() override { return 0; }
    DviDeviceSubversion_t getDeviceSubversion() override { return DviUndefinedSubversion; }
    DviDeviceVersion_t getDeviceVersion() override { return DviUndefinedVersion; }
    void computeOffsets() override {}
    bool openConnection(bool) override { return true; }
    bool closeConnection() override { return true; }
    bool addData(BufferManager<DataPacket> &) override { return true; }
};

// A configuration of `currents` current channels and a voltage channel.
inline std::unique_ptr<Config> configWith(int currents)
{
    auto c = std::make_unique<Config>();
    ProtocolRecord &p = c->protocols[0];
    p.id = 0;
    p.channels = currents + 1;
    p.channelBytes = 2;
    p.maxVal = 65535;
    p.syncBytes = 2;
    p.syncEvery = 1;
    p.vcPosition = currents;
    p.vcChannels = 1;
    c->selectProtocol(0);
    return c;
}

// Streams packets made by `make` from their running number, in blocks of 128.
class ShapedProducer : public FakeProducer
{
public:
    explicit ShapedProducer(std::function<DataPacket(qint64)> make) : FakeProducer(1u << 16), make(std::move(make)) {}

    bool addData(BufferManager<DataPacket> &ring) override
    {
        if (packetsToSend.load() <= 0) {
            QThread::msleep(1);
            return true;
        }
        DataPacket block[BufferManager<DataPacket>::BlockSize];
        const qint64 first = sent.load();
        for (int i = 0; i < BufferManager<DataPacket>::BlockSize; ++i)
            block[i] = make(first + i);
        ring.putBlock(block);
        sent += BufferManager<DataPacket>::BlockSize;
        packetsToSend -= BufferManager<DataPacket>::BlockSize;
        return true;
    }

private:
    std::function<DataPacket(qint64)> make;
};

// A connected device: configuration, device, packet source and manager.
struct Rig
{
    Rig(int currents, std::function<DataPacket(qint64)> make)
        : config(configWith(currents)), producer(std::move(make))
    {
        device.setConfig(config.get());
        manager = std::make_unique<DeviceManager>(&producer);
        manager->start();
    }
    ~Rig() { manager.reset(); }
    void send(qint64 packets) { producer.packetsToSend += packets; }

    std::unique_ptr<Config> config;
    BareDevice device;
    ShapedProducer producer;
    std::unique_ptr<DeviceManager> manager;
};

// Packets of `currents` channels all holding `value`, with the voltage `vc`.
inline std::function<DataPacket(qint64)> constantPackets(int currents, float value, float vc)
{
    return [=](qint64) {
        DataPacket p(currents, 1);
        for (int c = 0; c < currents; ++c)
            p.setValue(c, value);
        p.setVc(vc);
        return p;
    };
}
