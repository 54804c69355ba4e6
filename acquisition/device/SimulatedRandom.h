#pragma once

#include <QtGlobal>

// The simulated set-ups' random numbers: xorshift64*, cheap enough to draw
// for every sample of sixteen channels.
class SimulatedRandom
{
public:
    explicit SimulatedRandom(quint64 seed = 0x9E3779B97F4A7C15ull) { reseed(seed); }
    void reseed(quint64 seed) { state = seed ? seed : 0x9E3779B97F4A7C15ull; }

    quint64 next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    // In [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Zero mean, unit variance: four 16-bit uniforms of one draw summed, near
    // enough to normal noise for a current trace.
    double gaussian()
    {
        const quint64 x = next();
        const double sum = double((x & 0xFFFF) + ((x >> 16) & 0xFFFF) + ((x >> 32) & 0xFFFF) + (x >> 48));
        return (sum * (1.0 / 65536.0) - 2.0) * 1.7320508075688772;
    }

private:
    quint64 state;
};
