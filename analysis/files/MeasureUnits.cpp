/*
 * Holds the unit and SI prefix tables. A unit's enum value indexes the name and symbol tables. A
 * prefix's table position times three gives its exponent: positive for big prefixes, negative for
 * small ones.
 */
#include "analysis/files/MeasureUnits.h"

const QString MEASURE_UNIT_NAMES[MEASURE_UNIT_COUNT] = {
    QStringLiteral("Volt"),       QStringLiteral("Ampere"),    QStringLiteral("Ohm"),
    QStringLiteral("Siemens"),    QStringLiteral("Farad"),     QStringLiteral("Seconds"),
    QStringLiteral("Event Rate"), QStringLiteral("Frequency"), QString(),
};

const QString MEASURE_UNIT_SYMBOLS[MEASURE_UNIT_COUNT] = {
    QStringLiteral("V"), QStringLiteral("A"),        QStringLiteral("\u03A9"), QStringLiteral("S"), QStringLiteral("F"),
    QStringLiteral("s"), QStringLiteral("events/s"), QStringLiteral("Hz"),     QString(),
};

const QString SI_PREFIXES_BIG[SI_PREFIX_COUNT] = {
    QString(),          QStringLiteral("k"), QStringLiteral("M"), QStringLiteral("G"), QStringLiteral("T"),
    QStringLiteral("P"), QStringLiteral("E"), QStringLiteral("Z"), QStringLiteral("Y"),
};

// Micro is the micro sign U+00B5, not the Greek letter mu.
const QString SI_PREFIXES_SMALL[SI_PREFIX_COUNT] = {
    QString(),          QStringLiteral("m"), QStringLiteral("\u00B5"), QStringLiteral("n"), QStringLiteral("p"),
    QStringLiteral("f"), QStringLiteral("a"), QStringLiteral("z"),      QStringLiteral("y"),
};

int PrefixToExponent(const QString &prefix)
{
    // Big prefixes are searched first, so the empty text matches entry 0 there and gives 0.
    // Matching is case-sensitive: 'M' gives 6, 'm' gives -3.
    for (int i = 0; i < SI_PREFIX_COUNT; ++i) {
        if (prefix == SI_PREFIXES_BIG[i])
            return 3 * i;
    }
    for (int i = 0; i < SI_PREFIX_COUNT; ++i) {
        if (prefix == SI_PREFIXES_SMALL[i])
            return -3 * i;
    }
    // Unknown text gives the same 0 as no prefix at all.
    return 0;
}

namespace {

int unitIndex(MeasureUnits unit)
{
    // Values outside the enumeration fall back to NO_UNIT, whose name and symbol are empty, so
    // callers always get a reference into the tables.
    return unit >= 0 && unit < MEASURE_UNIT_COUNT ? int(unit) : int(NO_UNIT);
}

} // namespace

const QString &unitName(MeasureUnits unit)
{
    return MEASURE_UNIT_NAMES[unitIndex(unit)];
}

const QString &unitSymbol(MeasureUnits unit)
{
    return MEASURE_UNIT_SYMBOLS[unitIndex(unit)];
}

QString prefixForExponent(int exponent)
{
    // Truncating division, as the table is read: -3 gives entry 1 of the small prefixes.
    const int index = exponent < 0 ? -(exponent / 3) : exponent / 3;
    // Magnitudes of 27 or more run past the tables: -27 gives index 9 and an empty prefix, while
    // -24 gives index 8 and 'y'.
    if (index >= SI_PREFIX_COUNT)
        return QString();
    return exponent < 0 ? SI_PREFIXES_SMALL[index] : SI_PREFIXES_BIG[index];
}
