/*
 * Builds the histogram entry: the channel and its histogram peak with the peak's unit, in six
 * significant digits in the line and two decimals in the tag, where 12.5 gives "hist peak: 12.50".
 */
#include "acquisition/recording/LabBookEventHistogram.h"

#include "common/writers/LabBookFormat.h"

#include <QStringList>

LabBookEventHistogram::LabBookEventHistogram()
    : LabBookEvent(LBK_HISTOGRAM)
{
}

QString LabBookEventHistogram::buildString()
{
    return line({QString(LabBookFormat::Histogram), LabBookFormat::ChannelItem + integer(channel),
                 valueItem(QStringLiteral("Histogram Peak: "), peak, peakUnit)});
}

QString LabBookEventHistogram::buildShortString()
{
    return join({"Ch: " + integer(channel), "hist peak: " + f2(peak) + peakUnit});
}
