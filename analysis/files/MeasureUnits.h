#pragma once

#include <QString>
#include <cstdint>

// Units of the values markers carry; NO_UNIT displays an empty symbol.
enum MeasureUnits : std::int32_t {
    UNIT_VOLT = 0,
    UNIT_AMPERE = 1,
    UNIT_OHM = 2,
    UNIT_SIEMENS = 3,
    UNIT_FARAD = 4,
    UNIT_SECONDS = 5,
    UNIT_EVENT_RATE = 6,
    UNIT_FREQUENCY = 7,
    NO_UNIT = 8,
};

constexpr int MEASURE_UNIT_COUNT = 9;
constexpr int SI_PREFIX_COUNT = 9;

extern const QString MEASURE_UNIT_NAMES[MEASURE_UNIT_COUNT];
extern const QString MEASURE_UNIT_SYMBOLS[MEASURE_UNIT_COUNT];
// Entry i stands for the exponent 3i (big) or -3i (small); entry 0 is empty in both.
extern const QString SI_PREFIXES_BIG[SI_PREFIX_COUNT];
extern const QString SI_PREFIXES_SMALL[SI_PREFIX_COUNT];

// The exponent of an SI prefix, compared exactly; 0 for any other text.
int PrefixToExponent(const QString &prefix);

// The name and the symbol of a unit; those of NO_UNIT for a value outside the enumeration.
const QString &unitName(MeasureUnits unit);
const QString &unitSymbol(MeasureUnits unit);
// The prefix of a multiple of 3 from -24 to 24; empty for any other multiplier.
QString prefixForExponent(int exponent);
