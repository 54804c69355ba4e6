/*
 * Default behaviour for controls carrying configuration bits: a record that alters nothing, no
 * records, never available, and value 0.
 */
#include "acquisition/controls/inputs/MaskObject.h"

CONF_MASK MaskObject::neutralMask()
{
    // An or-mask of 0 sets no bit and the all-ones and-mask clears none.
    CONF_MASK m;
    m.orMask = 0;
    m.andMask = ~uint64_t(0);
    m.orStart = 0;
    m.andStart = 0;
    m.protocol = 255;
    m.length = 0;
    m.clearForm = false;
    return m;
}

CONF_MASK MaskObject::getMask()
{
    return neutralMask();
}

std::vector<CONF_MASK> MaskObject::getMasks()
{
    return {};
}

bool MaskObject::isAvailable()
{
    return false;
}

void MaskObject::setClosestValue(double)
{
}

double MaskObject::getValue()
{
    return 0.0;
}
