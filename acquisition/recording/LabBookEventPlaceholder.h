#pragma once

#include "acquisition/recording/LabBookEvent.h"

// The moment of a note still to be typed, with the averages of that moment.
// It is written as a note with an empty text.
class LabBookEventPlaceholder : public LabBookEvent
{
public:
    LabBookEventPlaceholder();

    QString buildString() override;
    QString buildShortString() override;

    void setAverages(qint32 channel, double meanCurrent, const QString &currentUnit, double meanVoltage,
                     const QString &voltageUnit);

    using LabBookEvent::copyContent;
    // Copies the times, the channel with its averages and the temperature.
    void copyContent(LabBookEventPlaceholder *target) const;

    qint32 channel = 0;
    double meanCurrent = 0;
    QString currentUnit;
    double meanVoltage = 0;
    QString voltageUnit;
    bool hasTemperature = false;
    double temperature = 0;

protected:
    explicit LabBookEventPlaceholder(LbkEventType_t type);
    // The note line with the note item as given (quotes included).
    QString noteLine(const QString &noteItem);
};
