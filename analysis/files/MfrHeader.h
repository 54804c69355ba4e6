#pragma once

#include <QString>
#include <QVector>

#include <cmath>

class DataReader;

// What a recording's header says, as read. Handed around by value.
struct MfrHeader_t
{
    int version = 0;       // 0: header version 1.0, 1: version 2.0
    bool loadable = true;
    QString notLoadableReason;
    QString model;
    int range = 0;
    QString rangeUnit;     // also the unit of every current channel
    double samplingRate = 0;
    double samplingRateHz = 0;
    QString samplingRateUnit;
    QString bandwidth;
    QString acquisitionTime;
    int channelsNumber = -1;
    int activeChannelsNumber = 0;
    QVector<int> activeChannels; // 0-based, in header order
    QVector<bool> switchedOff;   // one per device channel: true when not recorded
    bool damaged = false;        // a value no recording can hold was read: the reader refuses it
};

// One data file of a recording and the samples it holds.
struct MfrSegment_t
{
    DataReader *reader = nullptr; // owned by the recording's reader
    int channel = 0;              // ABF files: position of the file's channel among the recorded ones
    long long first = 0;          // first sample index held
    long long end = 0;            // one past the last
};

namespace mfr {

// Sizes come from files: no device has more channels than this.
constexpr int MaxChannels = 1024;

} // namespace mfr
