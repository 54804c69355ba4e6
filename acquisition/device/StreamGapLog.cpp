#include "acquisition/device/StreamGapLog.h"

#include "common/pipeline/PipelineSync.h"

#include <algorithm>

void StreamGapLog::add(const Gap &gap)
{
    if (gap.instants == 0)
        return;
    pipelinesync::Locker lock(mutex);
    total += gap.instants;
    if (!kept.empty() && first + kept.size() - 1 >= handedOut) {
        // A ring that refuses block after block loses them at one place (a
        // gap a reader has taken stays as it was).
        Gap &last = kept.back();
        if (last.source == gap.source && last.ringPosition == gap.ringPosition) {
            last.instants += gap.instants;
            last.exact = last.exact && gap.exact;
            return;
        }
    }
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

std::vector<StreamGapLog::Gap> StreamGapLog::since(quint64 from, quint64 *next) const
{
    pipelinesync::Locker lock(mutex);
    std::vector<Gap> out;
    const quint64 start = std::max(from, first);
    for (quint64 i = start; i < first + kept.size(); ++i)
        out.push_back(kept[size_t(i - first)]);
    const quint64 end = first + kept.size();
    if (next)
        *next = end;
    handedOut = std::max(handedOut, end);
    return out;
}

quint64 StreamGapLog::totalInstants() const
{
    pipelinesync::Locker lock(mutex);
    return total;
}
