#pragma once

#include "acquisition/config/ConfigTypes.h"

#include <QString>
#include <QtGlobal>

// What a frame layout must be for the link to decode it. One rule for the
// device link (which refuses an undecodable layout at open), its frame decoder,
// the simulated amplifiers and the configuration tool's check.
namespace framelayout {

// Values besides the voltage that one packet holds: 16 current channels and
// one undithered value.
constexpr int MaxValueSlots = 17;
// Larger frames cannot be carried from one read pass to the next in the
// decoder's byte ring with room to spare.
constexpr int MaxFrameBytes = 1 << 18;

struct Shape {
    int channels = 0;
    int channelBytes = 0;
    int syncBytes = 0;
    int syncEvery = 0;
    int minVal = 0;
    int maxVal = 0;
    int vcChannels = 0;
    int noDitherChannels = 0;
    int currentChannels = 0;
};

// The shape of a protocol record's frames.
Shape shapeOf(const ProtocolRecord &p);

// channelBytes x channels x syncEvery + syncBytes; the largest qint64 when that overflows.
qint64 frameBytes(qint64 channelBytes, qint64 channels, qint64 syncEvery, qint64 syncBytes);

// Why frames of this shape cannot be decoded; empty when they can.
QString undecodableReason(const Shape &s);
// For the record the link opens with (protocol 0): also a record that was
// never defined and a voltage or no-dither position outside the frame.
QString undecodableReason(const ProtocolRecord &protocol0);

} // namespace framelayout
