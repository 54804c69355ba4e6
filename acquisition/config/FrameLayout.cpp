/*
 * Decides whether a frame layout can be decoded. A record's fields are copied into a Shape, and
 * each field is checked against fixed bounds in a set order. The frame's byte size is computed
 * with overflow checks before it is compared with MaxFrameBytes. The record overload adds a
 * protocol-0 presence check before the shape check and a position check after it. Each check
 * returns the text of the first rule that fails.
 */
#include "acquisition/config/FrameLayout.h"

#include <limits>

namespace framelayout {

qint64 frameBytes(qint64 channelBytes, qint64 channels, qint64 syncEvery, qint64 syncBytes)
{
    qint64 bytes;
    // Each step writes its partial result into bytes, and any overflow returns the largest qint64,
    // which exceeds MaxFrameBytes, so an overflowing shape is still rejected; e.g. 2 bytes x 20
    // channels x 4 instants + 2 sync bytes = 162.
    if (__builtin_mul_overflow(channelBytes, channels, &bytes) || __builtin_mul_overflow(bytes, syncEvery, &bytes)
        || __builtin_add_overflow(bytes, syncBytes, &bytes))
        return std::numeric_limits<qint64>::max();
    return bytes;
}

QString undecodableReason(const Shape &s)
{
    if (s.channels <= 0)
        return "no channels";
    if (s.channelBytes < 1 || s.channelBytes > 8)
        return QString("%1 bytes per value").arg(s.channelBytes);
    if (s.syncBytes < 1 || s.syncBytes > 8)
        return QString("%1 sync bytes").arg(s.syncBytes);
    if (s.syncEvery <= 0)
        return QString("%1 instants per frame").arg(s.syncEvery);
    if (s.maxVal <= s.minVal)
        return QString("code range %1 to %2").arg(s.minVal).arg(s.maxVal);
    // This is reached only once the byte counts are 1 to 8 and channels and syncEvery are
    // positive, so the size is positive.
    const qint64 bytes = frameBytes(s.channelBytes, s.channels, s.syncEvery, s.syncBytes);
    if (bytes > MaxFrameBytes)
        return bytes == std::numeric_limits<qint64>::max() ? QString("frames larger than the link can carry")
                                                           : QString("frames of %1 bytes").arg(bytes);
    if (s.vcChannels < 0 || s.vcChannels > 1 || s.noDitherChannels < 0 || s.noDitherChannels > 1)
        return "more than one voltage or no-dither value";
    // Current channels share the value slots with the undithered value, so their sum is bounded
    // rather than each one alone.
    if (s.currentChannels < 0 || s.currentChannels + s.noDitherChannels > MaxValueSlots)
        return QString("%1 current channels").arg(s.currentChannels);
    return QString();
}

Shape shapeOf(const ProtocolRecord &p)
{
    Shape s;
    s.channels = p.channels;
    s.channelBytes = p.channelBytes;
    s.syncBytes = p.syncBytes;
    s.syncEvery = p.syncEvery;
    s.minVal = p.minVal;
    s.maxVal = p.maxVal;
    s.vcChannels = p.vcChannels;
    s.noDitherChannels = p.noDitherChannels;
    s.currentChannels = p.currentChannels();
    return s;
}

QString undecodableReason(const ProtocolRecord &p)
{
    // A negative id marks a record that was never defined, and its other fields are not examined.
    if (p.id < 0)
        return "no protocol 0 block";
    const QString why = undecodableReason(shapeOf(p));
    if (!why.isEmpty())
        return why;
    // This runs after the shape check, so channels is already known to be positive here.
    if (p.vcPosition >= p.channels || p.noDitherPosition >= p.channels)
        return "voltage or no-dither position outside the frame";
    return QString();
}

} // namespace framelayout
