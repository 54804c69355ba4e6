#pragma once

#include "acquisition/recording/LabBookEvent.h"

// Conductance, current offset and reverse potential of one channel's I/V graph.
class LabBookEventIVGraph : public LabBookEvent
{
public:
    LabBookEventIVGraph();

    QString buildString() override;
    QString buildShortString() override;

    qint32 channel = 0;
    double reversePotential = 0;
    QString reversePotentialUnit;
    bool reversePotentialValid = false;
    double currentOffset = 0;
    QString currentOffsetUnit;
    double conductance = 0;
    QString conductanceUnit;
};
