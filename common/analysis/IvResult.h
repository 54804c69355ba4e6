#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

// What the I/V analysis collects and fits. Every member exists once per sweep
// direction: index 0 rising voltage (every plateau while hysteresis is off),
// index 1 falling voltage.
struct IvResult
{
    static constexpr int Rising = 0;
    static constexpr int Falling = 1;
    // Most recent region-of-interest samples kept per voltage.
    static constexpr std::size_t RingSize = 4096;

    using Point = std::pair<double, double>;

    // Plateau voltage (whole mV) -> ring of its region-of-interest currents,
    // in the unit of the current range.
    std::map<double, std::vector<double>> samples[2];
    // (voltage, mean current) of every voltage the last fit used, ascending.
    std::vector<Point> points[2];
    // The last fitted line's two end points.
    std::vector<Point> fitLine[2];
    // Slope G (current unit per mV) and intercept I0 of I = G V + I0.
    double conductance[2] = {0.0, 0.0};
    double currentOffset[2] = {0.0, 0.0};
    // -I0 / G in mV when reversalValid, else 0.
    double reversalPotential[2] = {0.0, 0.0};
    bool reversalValid[2] = {false, false};
};
