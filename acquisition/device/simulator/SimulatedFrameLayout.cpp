#include "acquisition/device/simulator/SimulatedFrameLayout.h"

#include "acquisition/config/ConfigTypes.h"
#include "acquisition/config/FrameLayout.h"

int SimulatedFrameLayout::packetSize() const
{
    const qint64 n = framelayout::frameBytes(channelBytes, channels, syncEvery, syncBytes);
    return n > 0 && n <= framelayout::MaxFrameBytes ? static_cast<int>(n) : 0;
}

bool SimulatedFrameLayout::decodable() const
{
    return channels > 0 && channelBytes >= 1 && channelBytes <= 8 && syncEvery > 0 && syncBytes >= 1
        && syncBytes <= 8 && maxVal > minVal && vcPosition < channels && packetSize() > 0;
}

SimulatedFrameLayout SimulatedFrameLayout::fromProtocol(const ProtocolRecord &p)
{
    SimulatedFrameLayout l;
    l.channels = p.channels;
    l.channelBytes = p.channelBytes;
    l.minVal = p.minVal;
    l.maxVal = p.maxVal;
    l.syncBytes = p.syncBytes;
    l.syncWord = p.syncWord;
    l.syncEvery = p.syncEvery;
    l.vcPosition = p.vcPosition;
    l.vcLow = p.vcLow;
    l.vcHigh = p.vcHigh;
    l.vcScale = p.vcScale;
    l.noDitherPosition = p.noDitherPosition;
    return l;
}
