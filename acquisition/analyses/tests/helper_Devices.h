#pragma once

#include "acquisition/device/tests/helper_BareDevice.h"
#include "common/pipeline/ProducerConsumerManager.h"
#include "common/testsupport/FakeProducer.h"

#include <functional>
#include <memory>

// A connected device: configuration, device (its counts, configuration and
// sample-loss signal), a packet source made by `make` and the manager.
struct Rig
{
    Rig(int currents, std::function<DataPacket(qint64)> make) : config(configWith(currents)), producer(1u << 16)
    {
        producer.make = std::move(make);
        device.setConfig(config.get());
        manager = std::make_unique<DeviceManager>(&producer);
        manager->start();
    }
    ~Rig() { manager.reset(); }
    void send(qint64 packets) { producer.packetsToSend += packets; }

    std::unique_ptr<Config> config;
    BareDevice device;
    FakeProducer producer;
    std::unique_ptr<DeviceManager> manager;
};
