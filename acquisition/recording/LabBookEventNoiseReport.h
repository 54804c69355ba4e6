#pragma once

#include "acquisition/recording/LabBookEvent.h"

// Mean and rms current of one channel from the noise report.
class LabBookEventNoiseReport : public LabBookEvent
{
public:
    LabBookEventNoiseReport();

    QString buildString() override;
    QString buildShortString() override;

    qint32 channel = 0;
    double meanCurrent = 0;
    QString meanCurrentUnit;
    double rmsCurrent = 0;
    QString rmsCurrentUnit;
};
