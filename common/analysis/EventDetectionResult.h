#pragma once

#include "common/analysis/Histogram.h"

#include <QtGlobal>

#include <utility>
#include <vector>

// What the event detector has found so far. The detector owns the record and,
// through it, both histograms and the point list.
struct EventDetectionResult
{
    EventDetectionResult() = default;
    EventDetectionResult(const EventDetectionResult &) = delete;
    EventDetectionResult &operator=(const EventDetectionResult &) = delete;
    ~EventDetectionResult()
    {
        delete dwellHistogram;
        delete amplitudeDwellPoints;
        delete interEventHistogram;
    }

    // Seconds.
    double avgInterEventTime = 0.0;
    double avgDwellTime = 0.0;
    quint64 eventsCount = 0;
    // Dwell times of the accepted events, ms.
    Histogram *dwellHistogram = nullptr;
    // One (mean amplitude, dwell time in ms) per accepted event, in event order.
    std::vector<std::pair<double, double>> *amplitudeDwellPoints = nullptr;
    // Inter-event times, ms, one per event start.
    Histogram *interEventHistogram = nullptr;
};
