/*
 * Sizes and checks the frame layout of a simulated amplifier. packetSize asks
 * framelayout::frameBytes for the bytes per frame and gives 0 when the result is beyond the
 * largest frame the link decodes. undecodableReason checks the fields in a fixed order and reports
 * the first failure, and decodable only tests whether that reason is empty. fromProtocol copies a
 * protocol record field by field without validating it.
 */
#include "acquisition/device/simulator/SimulatedFrameLayout.h"

#include "acquisition/config/ConfigTypes.h"
#include "acquisition/config/FrameLayout.h"

#include <limits>

int SimulatedFrameLayout::packetSize() const
{
    const qint64 n = framelayout::frameBytes(channelBytes, channels, syncEvery, syncBytes);
    // Both a non-positive count and an oversize count give 0, which callers treat as undecodable.
    return n > 0 && n <= framelayout::MaxFrameBytes ? static_cast<int>(n) : 0;
}

bool SimulatedFrameLayout::decodable() const
{
    return undecodableReason().isEmpty();
}

QString SimulatedFrameLayout::undecodableReason() const
{
    // The field checks come first, so the size test below never sees a zero or negative factor.
    if (channels <= 0)
        return QString("<channels> %1: a frame holds at least one channel").arg(channels);
    if (channelBytes < 1 || channelBytes > 8)
        return QString("<channelbytes> %1: a value takes 1 to 8 bytes").arg(channelBytes);
    if (syncEvery <= 0)
        return QString("<syncevery> %1: a frame holds at least one instant").arg(syncEvery);
    if (syncBytes < 1 || syncBytes > 8)
        return QString("<syncbytes> %1: the sync word takes 1 to 8 bytes").arg(syncBytes);
    if (maxVal <= minVal)
        return QString("<maxval> %1 is not above <minval> %2").arg(maxVal).arg(minVal);
    // A position counts from 0 inside the frame's channels; a negative one is none.
    if (vcPosition >= channels)
        return QString("<vchannel> %1 is outside the frame: it is an index from 0 inside the %2 channels "
                       "(at most %3), or -1 for none")
            .arg(vcPosition)
            .arg(channels)
            .arg(channels - 1);
    // A frame is channelBytes × channels × syncEvery + syncBytes bytes. For example, 2 × 4 × 10 +
    // 4 = 84. frameBytes returns the largest qint64 when the product overflows.
    if (packetSize() == 0) {
        const qint64 n = framelayout::frameBytes(channelBytes, channels, syncEvery, syncBytes);
        const QString size = n == std::numeric_limits<qint64>::max() ? QString("more bytes than a count holds")
                                                                     : QString("%1 bytes").arg(n);
        return QString("a frame of %1 (<channelbytes> x <channels> x <syncevery> + <syncbytes>): the link decodes "
                       "at most %2")
            .arg(size)
            .arg(framelayout::MaxFrameBytes);
    }
    return QString();
}

SimulatedFrameLayout SimulatedFrameLayout::fromProtocol(const ProtocolRecord &p)
{
    // Nothing is checked here; callers test decodable() on the result.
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
