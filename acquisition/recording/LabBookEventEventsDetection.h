#pragma once

#include "acquisition/recording/LabBookEvent.h"

// Dwell time, inter-event time and rate of the events found on one channel.
class LabBookEventEventsDetection : public LabBookEvent
{
public:
    LabBookEventEventsDetection();

    QString buildString() override;
    QString buildShortString() override;

    qint32 channel = 0;
    double averageDwellTime = 0;
    QString dwellTimeUnit;
    double averageInterEventTime = 0;
    QString interEventTimeUnit;
    double eventsRate = 0;
    QString eventsRateUnit;
};
