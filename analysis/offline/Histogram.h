#pragma once

#include "common/analysis/Histogram.h"

#include <utility>
#include <vector>

namespace pnq {

// The common histogram, rebuilt bin by bin from a saved analysis.
class Histogram : public ::Histogram
{
public:
    using ::Histogram::Histogram;

    // Sets the count of the bin that holds `value` (the outermost bin beyond
    // the span); the mode moves there when the new count exceeds the mode's.
    void setValueAt(float value, long count);

    // A maximum whose histogram of this width has `index` as its highest bin
    // index, within the few steps the single-precision span allows.
    static float maximumReaching(qint64 index, float width);
};

// One point per bin, lowest first, empty bins included: (bin centre, count),
// the centre of the values the bin counts (k x w), where its bar stands.
std::vector<std::pair<double, double>> binPoints(const ::Histogram &histogram);

} // namespace pnq
