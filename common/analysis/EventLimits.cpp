/*
 * Keeps an event detector's dwell bin and discard limits consistent after one of them changes.
 * settleEventLimits computes the corrected values from plain numbers, and settleEventLimitBoxes
 * applies it to three spin boxes.
 */
#include "common/analysis/EventLimits.h"

#include <QDoubleSpinBox>
#include <QSignalBlocker>

namespace utils {

EventLimits settleEventLimits(EventLimits v, EventLimit changed, const EventLimitBounds &bounds)
{
    // When below comes within one bin of above, above is pushed up. For example, bin 1, below 5
    // and above 5.5 give above 6. Near the maximum, both limits pin to it instead.
    if (changed == EventLimit::Below && v.below + v.bin >= v.above) {
        if (bounds.aboveMaximum - v.bin > v.below) {
            v.above = v.below + v.bin;
        } else {
            v.below = bounds.aboveMaximum - v.bin;
            v.above = bounds.aboveMaximum;
        }
        return v;
    }
    // Mirror case: above pulls below down, or both fall to the below minimum.
    if (changed == EventLimit::Above && v.below + v.bin >= v.above) {
        if (v.above > bounds.aboveMinimum + v.bin) {
            v.below = v.above - v.bin;
        } else {
            v.above = bounds.belowMinimum + v.bin;
            v.below = bounds.belowMinimum;
        }
        return v;
    }
    if (changed == EventLimit::Bin && v.bin > v.above - v.below) {
        v.bin = v.above - v.below;
        return v;
    }
    // Reached only when no case above returned. A 20000 ms span with bin 1 widens the bin to 2.
    if ((v.above - v.below) / EventLimits::MaxBins > v.bin)
        v.bin = (v.above - v.below) / EventLimits::MaxBins;
    return v;
}

void settleEventLimitBoxes(QDoubleSpinBox *bin, QDoubleSpinBox *below, QDoubleSpinBox *above,
                           const QObject *changed)
{
    EventLimit which;
    // A sender that is none of the three boxes leaves all three unchanged.
    if (changed == bin)
        which = EventLimit::Bin;
    else if (changed == below)
        which = EventLimit::Below;
    else if (changed == above)
        which = EventLimit::Above;
    else
        return;
    const EventLimits settled = settleEventLimits({bin->value(), below->value(), above->value()}, which,
                                                  {below->minimum(), above->minimum(), above->maximum()});
    // One settling: the corrections must not run the rule again for each box.
    const QSignalBlocker b(bin), l(below), h(above);
    bin->setValue(settled.bin);
    below->setValue(settled.below);
    above->setValue(settled.above);
}

} // namespace utils
