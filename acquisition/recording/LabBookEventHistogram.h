#pragma once

#include "acquisition/recording/LabBookEvent.h"

// The peak of a channel's current histogram.
class LabBookEventHistogram : public LabBookEvent
{
public:
    LabBookEventHistogram();

    QString buildString() override;
    QString buildShortString() override;

    qint32 channel = 0;
    double peak = 0;
    QString peakUnit;
};
