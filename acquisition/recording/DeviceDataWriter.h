#pragma once

#include "acquisition/config/Config.h"

#include <QVector>

// A recording writer as the acquisition program builds it: from the device's
// configuration, of which it reads only the channel counts, once.
template <class Writer>
class DeviceDataWriter : public Writer
{
public:
    DeviceDataWriter(Config *config, double samplingRate, QVector<bool> switchedOff)
        : Writer(config ? config->getCurrentChannelsCount() : 0, config ? config->getVcChannelsCount() : 0,
                 samplingRate, std::move(switchedOff))
    {
    }
    // The worker runs this object's overrides: it ends before they go.
    ~DeviceDataWriter() override
    {
        this->stop();
        this->waitForWorker();
    }
};
