/*
 * A bounded log of stream gaps, numbered in the order they are added, under one mutex. When the
 * log passes MostKept, add drops the oldest gap and advances first, so a gap keeps its number
 * while it is kept. since hands a reader everything from a given number on, and the number to
 * resume from.
 */
#include "acquisition/device/StreamGapLog.h"

#include "common/pipeline/PipelineSync.h"

#include <algorithm>

void StreamGapLog::add(const Gap &gap)
{
    // Empty gaps are neither counted nor numbered.
    if (gap.instants == 0)
        return;
    pipelinesync::Locker lock(mutex);
    total += gap.instants;
    kept.push_back(gap);
    if (kept.size() > MostKept) {
        kept.pop_front();
        ++first;
    }
}

quint64 StreamGapLog::end() const
{
    pipelinesync::Locker lock(mutex);
    return first + kept.size();
}

std::vector<StreamGapLog::Gap> StreamGapLog::since(quint64 from, quint64 *next, quint64 *firstGiven) const
{
    pipelinesync::Locker lock(mutex);
    std::vector<Gap> out;
    // If the reader fell more than MostKept behind, it resumes at the oldest gap still kept;
    // *firstGiven minus from tells it how many it missed.
    const quint64 start = std::max(from, first);
    if (firstGiven)
        *firstGiven = start;
    for (quint64 i = start; i < first + kept.size(); ++i)
        out.push_back(kept[size_t(i - first)]);
    const quint64 end = first + kept.size();
    if (next)
        *next = end;
    return out;
}

quint64 StreamGapLog::totalInstants() const
{
    pipelinesync::Locker lock(mutex);
    return total;
}
