/*
 * Builds the placeholder for a note still to be typed. It keeps the channel, the mean current and
 * voltage and, when known, the temperature of that moment. These are written as a written-note
 * line whose note item the caller gives.
 */
#include "acquisition/recording/LabBookEventPlaceholder.h"

#include "common/writers/LabBookFormat.h"

#include <QStringList>

LabBookEventPlaceholder::LabBookEventPlaceholder()
    : LabBookEvent(LBK_PLACEHOLDER)
{
}

// Lets a subclass of another type reuse the note line and the averages.
LabBookEventPlaceholder::LabBookEventPlaceholder(LbkEventType_t type)
    : LabBookEvent(type)
{
}

QString LabBookEventPlaceholder::buildString()
{
    // The note item is two single quotes, standing for a note with empty text.
    return noteLine(QStringLiteral("''"));
}

QString LabBookEventPlaceholder::buildShortString()
{
    return QString();
}

void LabBookEventPlaceholder::setAverages(qint32 ch, double current, const QString &cUnit, double voltage,
                                          const QString &vUnit)
{
    channel = ch;
    meanCurrent = current;
    currentUnit = cUnit;
    meanVoltage = voltage;
    voltageUnit = vUnit;
}

void LabBookEventPlaceholder::copyContent(LabBookEventPlaceholder *target) const
{
    // The base copy brings the times and the mark; the type stays the target's own.
    LabBookEvent::copyContent(target);
    target->channel = channel;
    target->meanCurrent = meanCurrent;
    target->currentUnit = currentUnit;
    target->meanVoltage = meanVoltage;
    target->voltageUnit = voltageUnit;
    target->hasTemperature = hasTemperature;
    target->temperature = temperature;
}

QString LabBookEventPlaceholder::noteLine(const QString &noteItem)
{
    QStringList items{QString(LabBookFormat::WrittenNote), noteItem, LabBookFormat::ChannelItem + integer(channel),
                      valueItem(QStringLiteral("Mean Current: "), meanCurrent, currentUnit),
                      valueItem(QStringLiteral("Mean Voltage: "), meanVoltage, voltageUnit)};
    // Without a known temperature the line ends after the mean voltage.
    if (hasTemperature)
        items << valueItem(QStringLiteral("Temperature: "), temperature, QStringLiteral("\u00B0C"));
    return line(items);
}
