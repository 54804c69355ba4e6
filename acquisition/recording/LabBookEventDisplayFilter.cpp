#include "acquisition/recording/LabBookEventDisplayFilter.h"

#include <QStringList>

LabBookEventDisplayFilter::LabBookEventDisplayFilter()
    : LabBookEvent(LBK_DISPLAY_FILTER)
{
}

QString LabBookEventDisplayFilter::buildString()
{
    return line({QStringLiteral("Display Filter"),
                 filterActive ? valueItem(QStringLiteral("Cut Frequency: "), cutFrequency, frequencyUnit)
                              : QStringLiteral("No Filter")});
}

QString LabBookEventDisplayFilter::buildShortString()
{
    return filterActive ? "cut F: " + f2(cutFrequency) + frequencyUnit : QStringLiteral("No Filter");
}
