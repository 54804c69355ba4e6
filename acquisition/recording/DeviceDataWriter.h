#pragma once

#include "acquisition/config/Config.h"

#include <QVector>

#include <utility>

// A recording writer as the acquisition program builds it: from the device's
// configuration, of which it reads the channel counts, once. A format that
// needs more of the configuration gets it read by the caller, as extra
// constructor arguments.
template <class Writer>
class DeviceDataWriter : public Writer
{
public:
    template <class... Extra>
    DeviceDataWriter(Config *config, double samplingRate, QVector<bool> switchedOff, Extra &&...extra)
        : Writer(config ? config->getCurrentChannelsCount() : 0, config ? config->getVcChannelsCount() : 0,
                 samplingRate, std::move(switchedOff), std::forward<Extra>(extra)...)
    {
    }
    // The worker runs this object's overrides: it ends before they go.
    ~DeviceDataWriter() override
    {
        this->stop();
        this->waitForWorker();
    }
};
