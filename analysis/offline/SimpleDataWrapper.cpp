/*
 * Holds one sampling instant. assign copies count floats from values into the existing vector and
 * replaces the voltage.
 */
#include "analysis/offline/SimpleDataWrapper.h"

#include <utility>

namespace pnq {

SimpleDataWrapper::SimpleDataWrapper(float voltage, std::vector<float> currents)
    : currents(std::move(currents)), voltage(voltage)
{
}

void SimpleDataWrapper::assign(const float *values, int count, float vc)
{
    currents.assign(values, values + count);
    voltage = vc;
}

} // namespace pnq
