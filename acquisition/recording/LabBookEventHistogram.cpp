#include "acquisition/recording/LabBookEventHistogram.h"

#include <QStringList>

LabBookEventHistogram::LabBookEventHistogram()
    : LabBookEvent(LBK_HISTOGRAM)
{
}

QString LabBookEventHistogram::buildString()
{
    return line({QStringLiteral("Histogram"), "Channel: " + integer(channel),
                 valueItem(QStringLiteral("Histogram Peak: "), peak, peakUnit)});
}

QString LabBookEventHistogram::buildShortString()
{
    return join({"Ch: " + integer(channel), "hist peak: " + f2(peak) + peakUnit});
}
