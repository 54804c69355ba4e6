#pragma once

#include "acquisition/controls/protocols/CustomProtocolEditor.h"

// The custom protocol editors of the three configuration kinds. They share
// every member through CustomProtocolEditor and differ only in their counts.

// 8 segments and 8 pulses: 40 boxes.
class HalvernCustomProtocolManager : public CustomProtocolEditor
{
    Q_OBJECT

public:
    static constexpr int SegmentCount = 8;
    static constexpr int PulseCount = 8;
    explicit HalvernCustomProtocolManager(QWidget *parent = nullptr);
};

// 8 segments and 20 pulses: 76 boxes.
class HalvernCustomProtocolF20Manager : public CustomProtocolEditor
{
    Q_OBJECT

public:
    static constexpr int SegmentCount = 8;
    static constexpr int PulseCount = 20;
    explicit HalvernCustomProtocolF20Manager(QWidget *parent = nullptr);
};

// 8 segments and no pulses: 16 boxes, one waveform, no timing check.
class HalvernCustomProtocolReduxManager : public CustomProtocolEditor
{
    Q_OBJECT

public:
    static constexpr int SegmentCount = 8;
    static constexpr int PulseCount = 0;
    explicit HalvernCustomProtocolReduxManager(QWidget *parent = nullptr);
};
