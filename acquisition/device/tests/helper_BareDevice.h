/*
 * Stands in for a device with no real link: opening, closing and adding data all report success
 * without doing anything, versions read as undefined, and computeOffsets only counts its calls;
 * configWith builds a one-protocol configuration for such tests.
 */
#pragma once

#include "acquisition/device/Device.h"

#include <memory>

// The abstract device with its link left out.
class BareDevice : public Device
{
public:
    BareDevice() : Device("CTessa0001") {}
    ~BareDevice() override { stop(); }
    unsigned int getFirmwareVersion() override { return 0; }
    DviDeviceSubversion_t getDeviceSubversion() override { return DviUndefinedSubversion; }
    DviDeviceVersion_t getDeviceVersion() override { return DviUndefinedVersion; }
    void computeOffsets() override { ++offsetComputations; }
    bool openConnection(bool) override { return true; }
    bool closeConnection() override { return true; }
    bool addData(BufferManager<DataPacket> &) override { return true; }
    // Lets a test check how many times the base class asked for offsets.
    int offsetComputations = 0;
    using Device::initializeFrontEndDenoiserMemory;
};

// A configuration with `currents` current channels and a voltage channel.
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
    // The voltage channel comes after the currents: with 4 currents, positions 0 to 3 carry
    // current and position 4 the voltage.
    p.vcPosition = currents;
    p.vcChannels = 1;
    c->selectProtocol(0);
    return c;
}
