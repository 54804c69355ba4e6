/*
 * Builds the events-detection entry for one channel. It holds the average dwell time, the average
 * inter-event time and the event rate, each with its unit. The line gives them six significant
 * digits, and the tag gives them two decimals joined by the separator.
 */
#include "acquisition/recording/LabBookEventEventsDetection.h"

#include "common/writers/LabBookFormat.h"

#include <QStringList>

// The units start as ms and events/s, so an entry whose creator sets none still carries them.
LabBookEventEventsDetection::LabBookEventEventsDetection()
    : LabBookEvent(LBK_EVENTS_DETECTION)
    , dwellTimeUnit(QStringLiteral("ms"))
    , interEventTimeUnit(QStringLiteral("ms"))
    , eventsRateUnit(QStringLiteral("events/s"))
{
}

QString LabBookEventEventsDetection::buildString()
{
    return line({QString(LabBookFormat::EventsDetection), LabBookFormat::ChannelItem + integer(channel),
                 valueItem(QStringLiteral("Average Dwell Time: "), averageDwellTime, dwellTimeUnit),
                 valueItem(QStringLiteral("Average Inter Event Time: "), averageInterEventTime, interEventTimeUnit),
                 valueItem(QStringLiteral("Events Rate: "), eventsRate, eventsRateUnit)});
}

QString LabBookEventEventsDetection::buildShortString()
{
    // The tag keeps the short unit whatever the rate's unit word.
    return join({"Ch: " + integer(channel), "dwell: " + f2(averageDwellTime) + dwellTimeUnit,
                 "inter: " + f2(averageInterEventTime) + interEventTimeUnit, "rate: " + f2(eventsRate) + "Hz"});
}
