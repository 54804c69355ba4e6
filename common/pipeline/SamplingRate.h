#pragma once

#include <QString>

#include <cmath>

// The rates a recording may have, for both programs. No amplifier samples
// near either bound; within them every time and count taken from a rate (a
// sample's time in ms, a lab book's shift, a writer's batch and queue) stays
// representable, so a rate outside is refused where it is read.
namespace samplingrate {

constexpr double MinHz = 1;
constexpr double MaxHz = 100e6;

inline bool isUsable(double hz)
{
    return std::isfinite(hz) && hz >= MinHz && hz <= MaxHz;
}

// The range as a refusal gives it: "[1, 100000000] Hz".
inline QString intervalText()
{
    return QStringLiteral("[%1, %2] Hz").arg(MinHz, 0, 'f', 0).arg(MaxHz, 0, 'f', 0);
}

} // namespace samplingrate
