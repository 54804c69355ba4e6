#pragma once

#include <QMutex>

#include <atomic>
#include <vector>

// The arrays of one display sweep that its worker writes and the plots draw
// in place: a time array and one value array per curve, all of Capacity
// entries, and the point count N that every curve draws.
struct SweepArrays
{
    static constexpr unsigned int Capacity = 4096;

    explicit SweepArrays(unsigned int curves) : values(size_t(curves) * Capacity, 0.0) {}

    double *curve(unsigned int c) { return values.data() + size_t(c) * Capacity; }
    const double *curve(unsigned int c) const { return values.data() + size_t(c) * Capacity; }

    // Guards every entry, N's changes and the sweep state.
    mutable QMutex mutex;
    // Written under mutex; atomic so that a plot may ask a curve's size at any time.
    std::atomic<unsigned int> points{0};
    std::vector<double> time = std::vector<double>(Capacity, 0.0);
    std::vector<double> values;
};
