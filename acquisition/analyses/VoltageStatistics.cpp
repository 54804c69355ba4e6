/*
 * Hands every batch to the Statistics accumulation with its flag set to true.
 */
#include "acquisition/analyses/VoltageStatistics.h"

void VoltageStatistics::analyzeBuffer(std::vector<DataWrapper *> *batch)
{
    accumulate(*batch, true);
}
