/*
 * Adds a whole number of the encoding's steps to the sign-and-magnitude index it sends, and
 * announces every value change, not only commits. The offset is rounded to steps once at
 * construction; getMasks rebuilds the index from its sign and mantissa fields with that sum added.
 */
#include "acquisition/controls/inputs/VoffsetWidget.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/encodings/ValueManager.h"

#include <climits>
#include <cmath>

namespace {

int stepsOf(double offset, double step)
{
    // Example: 2.4 with step 1 rounds to 2 steps; NaN gives 0, and the result is clamped into half
    // the int range.
    const double s = std::round(offset / step);
    if (std::isnan(s))
        return 0;
    return int(std::fmax(double(INT_MIN / 2), std::fmin(double(INT_MAX / 2), s)));
}

} // namespace

VoffsetWidget::VoffsetWidget(ProtocolValues *values, ValueGroupConfig *group, double off)
    : TrialSignAbsWidget(values, group)
    , offset(off)
    , offsetSteps(stepsOf(off, manager->getStep()))
{
    connect(this, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            qOverload<double>(&ValueWidget::onValueChanged));
}

std::vector<CONF_MASK> VoffsetWidget::getMasks()
{
    const uint32_t index = manager->getIndex();
    const uint32_t signBit = uint32_t(manager->getSignBitsMask()) << manager->getSignBitsShift();
    const uint32_t mantMask = uint32_t(manager->getMantBitsMask());
    const uint32_t mantShift = uint32_t(manager->getMantBitsShift());

    const long long mantissa = (index >> mantShift) & mantMask;
    const long long v = ((index & signBit) ? -mantissa : mantissa) + offsetSteps;

    // The sum must stay what the fields can carry: a wrapped mantissa or a
    // dropped sign would send a far-off voltage to the cell.
    uint32_t sent = 0;
    // A negative sum without a sign bit sends 0; otherwise the magnitude is clamped to the
    // mantissa: 9 + 10 = 19 in 4 bits sends 15.
    if (v >= 0 || signBit != 0) {
        const uint32_t magnitude = uint32_t(std::min<long long>(std::llabs(v), mantMask));
        sent = (magnitude << mantShift) | (v < 0 ? signBit : 0u);
    }
    return getMasksbyIndex(sent);
}
