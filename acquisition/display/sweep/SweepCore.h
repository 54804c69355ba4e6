#pragma once

#include "acquisition/display/sweep/IirFilter.h"
#include "acquisition/display/sweep/SweepArrays.h"
#include "common/pipeline/DataPacket.h"

#include <QVector>

#include <cstddef>
#include <vector>

// The display's hot path, free of any plot: filters every current channel of
// each packet for display only, stores the sweep (one sample per point, or a
// max/min pair per stretch of samples for long windows, so no spike is lost),
// holds a sweep at its start until its trigger fires, and lays the sweep out
// for a window and a rate.
//
// One thread feeds it (the display worker) and also lays it out, selects
// filters and rescales; the arrays' mutex is taken per stored packet and for
// the layout, so that a plot on another thread may draw them in place.
class SweepCore
{
public:
    enum TriggerMode { NoTrigger = 0, RisingEdge = 1, FallingEdge = 2 };
    struct Trigger
    {
        TriggerMode mode = NoTrigger;
        double level = 0;
        unsigned int channel = 0; // the channel count: the voltage
    };
    // What one batch did.
    struct Batch
    {
        int accepted = 0;     // packets the trigger let through
        int storedPoints = 0; // array entries written
    };

    static constexpr unsigned int Capacity = SweepArrays::Capacity;

    // channels: the displayed current channels; the voltage is curve `channels`.
    explicit SweepCore(unsigned int channels);

    unsigned int channels() const { return n; }
    SweepArrays &sweepArrays() { return arrays; }
    const SweepArrays &sweepArrays() const { return arrays; }

    // One list of records per cut, each with one record per table rate.
    void setFilterTable(QVector<QVector<IirFilter>> table) { filters = std::move(table); }
    // The record of the cut nearest in rate (the earlier on a tie); null when
    // the cut has no records.
    const IirFilter *findClosestFilter(int cut, double rate) const;
    // Selects that record (pass-through when there is none) and zeroes every
    // channel's histories, so the display shows the filter's step response once.
    void selectFilter(int cut, double rate);
    const IirFilter &selectedFilter() const { return selected; }

    // Lays the sweep out for a window in seconds at a rate in Hz: fewer than
    // Capacity samples one per point, otherwise max/min pairs of 4d samples
    // with at most 4095 points. A write position past the new end restarts.
    void layOut(double window, double rate);
    // Multiplies the drawn entries of every current channel (a unit change).
    void rescale(double factor);

    // One batch: each packet filtered, then held back while a sweep waits for
    // its trigger, else stored. No trigger edge is seen between batches.
    Batch feed(const DataPacket *packets, std::size_t count, const Trigger &trigger);
    Batch feed(const std::vector<DataPacket> &batch, const Trigger &trigger)
    {
        return feed(batch.data(), batch.size(), trigger);
    }
    // After a batch that stored points while a sweep completed: the mean of
    // each current channel's stored points, and the completed mark cleared.
    bool takeBaselineMeans(QVector<double> *means);

    // The sweep as the plots see it (each takes the arrays' mutex).
    unsigned int pointCount() const { return arrays.points.load(); }
    unsigned int stepLength() const;
    unsigned int writePosition() const;
    double sweepTime() const; // the time at the write position
    double time(unsigned int i) const;
    double sample(unsigned int curve, unsigned int i) const;

    // True while a sweep waits at its start for the trigger. Arrays' mutex held.
    bool waitForTrigger(const DataPacket &current, const DataPacket &previous, const Trigger &trigger);

private:
    // Filters one packet into `filtered` and moves the ring on.
    void filter(const DataPacket &packet);
    // Arrays' mutex held.
    void store(const DataPacket &packet);

    const unsigned int n;
    SweepArrays arrays;

    QVector<QVector<IirFilter>> filters;
    IirFilter selected = IirFilter::passThrough();
    int ringPosition = 0;
    // Histories slot by slot, channels side by side within a slot.
    std::vector<double> inputs;
    std::vector<double> outputs;
    std::vector<double> filtered;

    unsigned int step = 1;
    int pairCountdown = 1;
    unsigned int position = 0;
    std::vector<double> maxima;
    std::vector<double> minima;
    int storedPoints = 0;
    std::vector<double> baselineSums;
    bool sweepComplete = false;
};
