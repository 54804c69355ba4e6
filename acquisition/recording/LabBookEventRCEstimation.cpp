/*
 * Builds the RC-estimation entry for one channel: resistance and capacitance with their units,
 * where a negative value, meaning none was found, is written as "-".
 */
#include "acquisition/recording/LabBookEventRCEstimation.h"

#include "common/writers/LabBookFormat.h"

#include <QStringList>

LabBookEventRCEstimation::LabBookEventRCEstimation()
    : LabBookEvent(LBK_RC_ESTIMATION)
{
}

QString LabBookEventRCEstimation::buildString()
{
    const QString r = resistance < 0 ? QStringLiteral("-") : g6(resistance);
    const QString c = capacitance < 0 ? QStringLiteral("-") : g6(capacitance);
    return line({QString(LabBookFormat::RCEstimation), LabBookFormat::ChannelItem + integer(channel),
                 "Resistance: " + r + " [" + resistanceUnit + "]",
                 "Capacitance: " + c + " [" + capacitanceUnit + "]"});
}

QString LabBookEventRCEstimation::buildShortString()
{
    const QString r = resistance < 0 ? QStringLiteral("-") : f2(resistance);
    const QString c = capacitance < 0 ? QStringLiteral("-") : f2(capacitance);
    // Tag comments are 8-bit text: the ohm sign is spelled out.
    QString prefix = resistanceUnit;
    // Drops the last character, the ohm sign, and keeps the prefix: a unit "MΩ" becomes "M", so a
    // resistance of 1.5 reads "R: 1.50MOhm".
    prefix.chop(1);
    return join({"Ch: " + integer(channel), "R: " + r + prefix + "Ohm", "C: " + c + capacitanceUnit});
}
