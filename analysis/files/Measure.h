#pragma once

#include "analysis/files/MeasureUnits.h"

#include <QString>

// One value read from a lab book: the number as written (not scaled by its
// prefix), the prefix's power of ten and the unit. Absent when the line wrote
// "-" or held no such value. Never changed once built.
class Measure
{
public:
    Measure(bool present, double value, int multiplier, MeasureUnits unit);
    virtual ~Measure() = default;
    Measure(const Measure &) = default;
    Measure &operator=(const Measure &) = default;

    bool IsPresent() const { return present; }
    double GetValue() const { return value; }
    int GetMultiplier() const { return multiplier; }
    MeasureUnits GetMeasureUnit() const { return unit; }

    // "MEASURE -< value 12.5, multiplier: -12, measure units: Ampere > "
    QString ToString() const;
    // "12.5 [pA]"; an absent value displays as 0.
    QString ToStringBase() const;

    // Six significant digits, shortest of fixed and exponent form, C-locale point.
    static QString generalNumber(double value);

private:
    bool present;
    double value;
    int multiplier;
    MeasureUnits unit;
};
