/*
 * Renders one measure either as a tagged debug line or as a short display form: the number, its
 * multiplier's SI prefix and the unit symbol.
 */
#include "analysis/files/Measure.h"

Measure::Measure(bool p, double v, int m, MeasureUnits u)
    : present(p)
    , value(v)
    , multiplier(m)
    , unit(u)
{
}

QString Measure::generalNumber(double v)
{
    return QString::number(v, 'g', 6);
}

QString Measure::ToString() const
{
    return "MEASURE -< value " + generalNumber(value) + ", multiplier: " + QString::number(multiplier)
        + ", measure units: " + unitName(unit) + " > ";
}

QString Measure::ToStringBase() const
{
    return generalNumber(value) + " [" + prefixForExponent(multiplier) + unitSymbol(unit) + "]";
}
