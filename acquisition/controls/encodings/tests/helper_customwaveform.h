#pragma once

#include "acquisition/controls/encodings/CustomWaveform.h"

#include <QVector>

namespace testing {

// Segments as voltage, duration pairs; pulses as voltage, wait time, duration triples.
inline CustomWaveform::Parameters_t record(const QVector<int> &segments, const QVector<int> &pulses)
{
    CustomWaveform::Parameters_t parameters;
    for (int i = 0; i + 1 < segments.size(); i += 2)
        parameters.segments.append({segments[i], segments[i + 1]});
    for (int i = 0; i + 2 < pulses.size(); i += 3)
        parameters.pulses.append({pulses[i], pulses[i + 1], pulses[i + 2]});
    return parameters;
}

inline const QVector<int> TwoSegments{100, 1000, -50, 2000};

} // namespace testing
