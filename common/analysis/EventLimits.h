#pragma once

class QDoubleSpinBox;
class QObject;

namespace utils {

// An event detector's dwell bin and discard limits (ms). The span between the
// limits holds at least one bin and at most MaxBins bins.
struct EventLimits
{
    static constexpr double MaxBins = 10000;

    double bin;
    double below; // events shorter are discarded
    double above; // events longer are discarded
};

enum class EventLimit { Bin, Below, Above };

// What the limit boxes allow.
struct EventLimitBounds
{
    double belowMinimum;
    double aboveMinimum;
    double aboveMaximum;
};

// The values after `changed` was set: a limit that meets the other pushes it
// away by one bin (within the bounds, else both go to the bound), a bin wider
// than the span shrinks to it, and a bin too narrow for the span widens to a
// MaxBins-th of it.
EventLimits settleEventLimits(EventLimits values, EventLimit changed, const EventLimitBounds &bounds);

// The same rule on the three boxes of a view, after `changed` (one of them)
// emitted its new value; the boxes it corrects emit nothing.
void settleEventLimitBoxes(QDoubleSpinBox *bin, QDoubleSpinBox *below, QDoubleSpinBox *above,
                           const QObject *changed);

} // namespace utils
