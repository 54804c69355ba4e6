#pragma once

#include <QMetaType>
#include <QString>

#include <climits>
#include <cstdint>

// The plain records the configuration, its GUI description and the frame
// layout rule share, apart from the configuration itself.

// One register assignment. Both masks are lowest byte first: byte k of a mask
// acts on configuration byte start + k.
struct CONF_MASK
{
    uint64_t orMask = 0;                     // bits to set
    uint64_t andMask = ~uint64_t(0);         // bits to keep
    uint32_t orStart = 0;
    uint32_t andStart = 0;
    uint8_t protocol = 255;                  // protocol to make active; 255 none
    uint32_t length = 0;                     // bytes that each part covers (8 when parsed)
    bool clearForm = false;                  // written in its clearing form (GUI description only)
};

// Layout of the amplifier's data frames under one protocol.
struct ProtocolRecord
{
    int id = -1;                             // -1: never defined
    int channels = 0;
    int channelBytes = 0;
    QString channelEndian;
    int minVal = 0;
    int maxVal = 0;
    int syncBytes = 0;
    uint32_t syncWord = 0;
    int syncEvery = 0;
    int packetSize = 1;                      // bytes per frame, computed on activation
    int vcPosition = -1;
    int vcLow = 0;
    int vcHigh = 0;
    float vcScale = 0;
    int vcChannels = 0;
    int noDitherPosition = -2;
    int noDitherChannels = 0;

    // channelBytes x channels x syncEvery + syncBytes. The fields come from the file:
    // a result that no int holds describes no frame and reads as 0.
    int framePacketSize() const
    {
        const double bytes = double(channelBytes) * channels * syncEvery + syncBytes;
        return bytes >= INT_MIN && bytes <= INT_MAX ? int(bytes) : 0;
    }
    int currentChannels() const
    {
        const long long count = (long long)channels - vcChannels - noDitherChannels;
        return count >= INT_MIN && count <= INT_MAX ? int(count) : 0;
    }
};

// The current range in force.
struct CurrentRange_t
{
    float max = 0;
    QString unit;                            // "pA", "nA", "uA"
    int index = 0;
};
Q_DECLARE_METATYPE(CurrentRange_t)

// Sampling mode: 0 normal, 1 fast. Also selects calibration pairs and offsets.
typedef int SRModality_t;

// The base rate in force from a device's connect until a sampling-rate
// choice reaches the bit-rate meter; an oversampling factor acts on it as on
// any fs rate.
constexpr double StartingRateHz = 1000;
