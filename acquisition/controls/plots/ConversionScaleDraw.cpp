/*
 * Formats each tick label from the axis value times a stored factor; changing the factor clears
 * cached labels so ticks redraw.
 */
#include "acquisition/controls/plots/ConversionScaleDraw.h"

ConversionScaleDraw::ConversionScaleDraw(double factor)
    : factor(factor)
{
}

QwtText ConversionScaleDraw::label(double value) const
{
    return QwtScaleDraw::label(value * factor);
}

void ConversionScaleDraw::setConversionFactor(double newFactor)
{
    factor = newFactor;
    invalidateCache();
}
