/*
 * Builds the noise-report entry for one channel: the mean and rms current with their units. The
 * line gives them six significant digits, and the tag joins the channel, "avg I" and "rms I" in
 * two decimals.
 */
#include "acquisition/recording/LabBookEventNoiseReport.h"

#include "common/writers/LabBookFormat.h"

#include <QStringList>

LabBookEventNoiseReport::LabBookEventNoiseReport()
    : LabBookEvent(LBK_NOISE_REPORT)
{
}

QString LabBookEventNoiseReport::buildString()
{
    return line({QString(LabBookFormat::NoiseReport), LabBookFormat::ChannelItem + integer(channel),
                 valueItem(QStringLiteral("Mean Current: "), meanCurrent, meanCurrentUnit),
                 valueItem(QStringLiteral("Current Rms: "), rmsCurrent, rmsCurrentUnit)});
}

QString LabBookEventNoiseReport::buildShortString()
{
    return join({"Ch: " + integer(channel), "avg I: " + f2(meanCurrent) + meanCurrentUnit,
                 "rms I: " + f2(rmsCurrent) + rmsCurrentUnit});
}
