#pragma once

#include <QtGlobal>

#include <array>

// The simulated set-ups' random numbers: xorshift64*, cheap enough to draw
// for every sample of sixteen channels.
class SimulatedRandom
{
public:
    explicit SimulatedRandom(quint64 seed = 0x9E3779B97F4A7C15ull) { reseed(seed); }
    void reseed(quint64 seed)
    {
        state = seed ? seed : 0x9E3779B97F4A7C15ull;
        spare = 0;
        spareCount = 0;
    }

    quint64 next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    // In [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Zero mean, unit variance: one of 4096 normal quantiles, five to a draw.
    double gaussian()
    {
        if (spareCount == 0) {
            spare = next();
            spareCount = 5;
        }
        const double g = quantiles()[spare & (Quantiles - 1)];
        spare >>= 12;
        --spareCount;
        return g;
    }

private:
    static constexpr int Quantiles = 4096;
    static const std::array<double, Quantiles> &quantiles();

    quint64 state;
    quint64 spare = 0;
    int spareCount = 0;
};
