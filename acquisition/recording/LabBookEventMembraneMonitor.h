#pragma once

#include "acquisition/recording/LabBookEvent.h"

// A channel switched off by the membrane rupture monitor.
class LabBookEventMembraneMonitor : public LabBookEvent
{
public:
    LabBookEventMembraneMonitor();

    QString buildString() override;
    QString buildShortString() override;

    qint32 channel = 0; // counted from 1
};
