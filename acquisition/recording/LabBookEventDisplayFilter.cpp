/*
 * Builds the display-filter entry: its type word, then the cut frequency, or the format's
 * no-filter item when the filter is off.
 */
#include "acquisition/recording/LabBookEventDisplayFilter.h"

#include "common/writers/LabBookFormat.h"

#include <QStringList>

LabBookEventDisplayFilter::LabBookEventDisplayFilter()
    : LabBookEvent(LBK_DISPLAY_FILTER)
{
}

QString LabBookEventDisplayFilter::buildString()
{
    return line({QString(LabBookFormat::DisplayFilter),
                 filterActive ? valueItem(QStringLiteral("Cut Frequency: "), cutFrequency, frequencyUnit)
                              : QString(LabBookFormat::NoFilterItem)});
}

QString LabBookEventDisplayFilter::buildShortString()
{
    // The tag uses two decimals with the unit right after them: 1000 with "Hz" gives "cut F:
    // 1000.00Hz".
    return filterActive ? "cut F: " + f2(cutFrequency) + frequencyUnit : QString(LabBookFormat::NoFilterItem);
}
