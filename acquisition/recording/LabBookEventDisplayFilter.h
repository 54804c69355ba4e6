#pragma once

#include "acquisition/recording/LabBookEvent.h"

// A change of the display filter: off, or on at a cut frequency.
class LabBookEventDisplayFilter : public LabBookEvent
{
public:
    LabBookEventDisplayFilter();

    QString buildString() override;
    QString buildShortString() override;

    bool filterActive = false;
    double cutFrequency = 0;
    QString frequencyUnit;
};
