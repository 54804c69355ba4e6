#pragma once

#include "acquisition/device/Device.h"

#include <QThread>

#include <atomic>
#include <limits>
#include <vector>

// An amplifier without a link: its data channel opens or not as told, and its
// producing loop only idles. Identity values are fixed by the test.
class FakeDevice : public Device
{
public:
    explicit FakeDevice(const QString &serial, bool opens = true, int currents = 1)
        : Device(serial), opens(opens)
    {
        setName(serial);
        currentChannels = currents;
    }
    ~FakeDevice() override { stop(); }

    unsigned int getFirmwareVersion() override { return firmware; }
    DviDeviceSubversion_t getDeviceSubversion() override { return subversion; }
    DviDeviceVersion_t getDeviceVersion() override { return version; }
    void computeOffsets() override {}
    bool openConnection(bool) override { return opens; }
    bool closeConnection() override { return true; }
    // With `producing`, blocksPerPass blocks of packets per pass, their values
    // counting up, as long as fewer than `budget` packets were made (a full
    // ring drops what it cannot take).
    bool addData(BufferManager<DataPacket> &ring) override
    {
        QThread::msleep(1);
        for (int b = 0; producing && b < blocksPerPass && made.load() < budget.load(); ++b) {
            std::vector<DataPacket> block(BufferManager<DataPacket>::BlockSize, DataPacket(1, 1));
            for (DataPacket &p : block)
                p.setValue(0, float(made.fetch_add(1)));
            ring.putBlock(block.data());
        }
        return true;
    }

    bool opens;
    bool producing = false;
    int blocksPerPass = 1; // set before the link starts
    std::atomic<quint64> made{0};
    std::atomic<quint64> budget{std::numeric_limits<quint64>::max()};
    unsigned int firmware = 7;
    DviDeviceSubversion_t subversion = DviSubversionHs;
    DviDeviceVersion_t version = DviTessa;
};
