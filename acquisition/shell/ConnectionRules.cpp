/*
 * Derives the offsets table's dimensions either from the configuration or from a loaded table's
 * first three values, reads the table's apply flag, and counts the channels drawn as currents.
 */
#include "acquisition/shell/ConnectionRules.h"

#include "acquisition/config/Config.h"

#include <cmath>

namespace utils {

OffsetsDimensions offsetsDimensions(const Config &config)
{
    OffsetsDimensions d;
    d.a = config.maxRangeIndex + 1;
    // With maxRangeIndex 3 and 2 current channels, a is 4 and b is 2, so size() gives 4*2*2+4 =
    // 20.
    d.b = config.maxRangeIndex > 0 ? 2 : 1;
    d.c = config.getCurrentChannelsCount();
    return d;
}

OffsetsDimensions offsetsDimensions(const QVector<double> &table)
{
    // Indices past the table's end read as 0, so an empty table gives a = b = c = 0.
    const auto at = [&table](int i) { return i < table.size() ? int(std::lround(table[i])) : 0; };
    OffsetsDimensions d;
    d.a = at(0);
    d.b = at(1);
    d.c = at(2);
    return d;
}

bool offsetsApplyFlag(const QList<double> &table)
{
    return !table.isEmpty() && table.last() > 0.5;
}

int displayedCurrentChannels(const Config &config)
{
    return config.getCurrentChannelsCount() + config.getNoDitheringChannelsCount();
}

} // namespace utils
