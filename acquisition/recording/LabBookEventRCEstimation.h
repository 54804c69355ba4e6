#pragma once

#include "acquisition/recording/LabBookEvent.h"

// Resistance and capacitance estimated on one channel; a negative value
// means that none was found.
class LabBookEventRCEstimation : public LabBookEvent
{
public:
    LabBookEventRCEstimation();

    QString buildString() override;
    QString buildShortString() override;

    qint32 channel = 0;
    double capacitance = 0;
    QString capacitanceUnit;
    double resistance = 0;
    QString resistanceUnit; // ends with the ohm sign
};
