#pragma once

#include "acquisition/config/Config.h"

// A frame layout with the applied voltage, as the recording writers read it:
// channels in all, the value width and the voltage codes.
inline ProtocolRecord voltageProtocol(int id, int channels, int channelBytes, int vcLow, int vcHigh, float vcScale)
{
    ProtocolRecord protocol;
    protocol.id = id;
    protocol.channels = channels;
    protocol.channelBytes = channelBytes;
    protocol.vcChannels = 1;
    protocol.vcLow = vcLow;
    protocol.vcHigh = vcHigh;
    protocol.vcScale = vcScale;
    return protocol;
}
