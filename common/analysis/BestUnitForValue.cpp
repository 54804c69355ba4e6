/*
 * Works in femto units: the value is first multiplied by 1000 once per prefix position, then
 * divided by 1000 until it is below 100, and each division moves one place up the alphabet.
 */
#include "common/analysis/BestUnitForValue.h"

#include <QString>

#include <cmath>

namespace utils {

QString unitPrefixes()
{
    // Femto to tera; position 5 (the blank) is the plain unit.
    return QStringLiteral("fpn\u03BCm kMGT");
}

bool bestUnitForValue(double &value, QChar &prefix)
{
    static const QString alphabet = unitPrefixes();
    static constexpr int MaxDivisions = 9;

    const int position = alphabet.indexOf(prefix);
    if (position < 0)
        return false;

    double x = value;
    for (int i = 0; i < position; ++i)
        x *= 1000.0;

    if (std::fabs(x) >= 100.0) {
        int divisions = 0;
        do {
            x /= 1000.0;
            ++divisions;
        } while (std::fabs(x) >= 100.0 && divisions < MaxDivisions);
        // Example: 1500 with 'p' becomes 1.5e6 femto, then 1500 and then 1.5, so after two
        // divisions the prefix is 'n'.
        prefix = alphabet.at(divisions);
    } else if (std::fabs(x) >= 0.001) {
        prefix = alphabet.at(0);
    } else {
        x = 0.0;
        prefix = QLatin1Char(' ');
    }
    value = x;
    return true;
}

} // namespace utils
