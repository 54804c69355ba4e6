#pragma once

#include <QString>
#include <QtGlobal>

struct ProtocolRecord;

// Frame layout of a simulated amplifier: the fields of a protocol record the
// wire format depends on. Apart from the amplifier, so that what plays at its
// inputs (SimulatedSetup) needs only this, not the amplifier.
struct SimulatedFrameLayout {
    int channels = 0;
    int channelBytes = 0;
    int minVal = 0;
    int maxVal = 0;
    int syncBytes = 0;
    quint32 syncWord = 0;
    int syncEvery = 0;
    int vcPosition = -1;
    int vcLow = 0;
    int vcHigh = 0;
    float vcScale = 0.0f;
    int noDitherPosition = -2;

    // Bytes per frame; 0 beyond the largest frame the link decodes.
    int packetSize() const;
    bool decodable() const;
    // Why the link could not decode it, naming the field as a description's
    // layout= names it; empty when it could.
    QString undecodableReason() const;
    static SimulatedFrameLayout fromProtocol(const ProtocolRecord &p);
};

enum class SimulatedKind { PatchClamp, Nanopore };
