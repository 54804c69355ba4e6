#pragma once

#include "acquisition/analyses/Statistics.h"

// The statistics of the applied voltage, for a device without current
// channels; the saturation test still compares with the current range.
class VoltageStatistics : public Statistics
{
    Q_OBJECT

public:
    using Statistics::Statistics;

    void analyzeBuffer(std::vector<DataWrapper *> *batch) override;
};
