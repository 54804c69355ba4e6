#pragma once

#include "common/pipeline/InstantsPer.h"

#include <cstddef>
#include <vector>

// Consecutive sample instants of a recording read back, at most Capacity of
// them, in one array: per instant the `width` current values, then the applied
// voltage in mV (the records of a raw data file). Blocks are copied by value;
// a block that already has room for the values keeps its array, so a ring or a
// batch of blocks allocates nothing once it has been filled.
class RowBlock
{
public:
    static constexpr int Capacity = 128;

    RowBlock() = default;
    RowBlock(int width, int rows) { resize(width, rows); }

    // Room for `rows` instants of `width` currents (both at least 0); values
    // already there are kept only where the shape did not change.
    void resize(int width, int rows)
    {
        w = width < 0 ? 0 : width;
        n = rows < 0 ? 0 : rows;
        values.resize(std::size_t(n) * std::size_t(w + 1));
    }

    int getWidth() const { return w; }
    int getRows() const { return n; }
    // Floats per instant: the currents and the voltage.
    int getStride() const { return w + 1; }

    float *data() { return values.data(); }
    const float *data() const { return values.data(); }
    float *row(int i) { return values.data() + std::size_t(i) * std::size_t(w + 1); }
    const float *row(int i) const { return values.data() + std::size_t(i) * std::size_t(w + 1); }
    float voltage(int i) const { return row(i)[w]; }
    // The instants in n blocks.
    static int rowsIn(const RowBlock *blocks, int n)
    {
        int rows = 0;
        for (int b = 0; b < n; ++b)
            rows += blocks[b].getRows();
        return rows;
    }

    // Asks for the values ahead of their use: a block filled on another
    // thread is fetched while the one before it is converted.
    void prefetch() const
    {
        const char *at = reinterpret_cast<const char *>(values.data());
        const char *end = at + values.size() * sizeof(float);
        for (; at < end; at += 64)
            __builtin_prefetch(at);
    }

private:
    int w = 0;
    int n = 0;
    std::vector<float> values;
};

template <>
struct InstantsPer<RowBlock>
{
    static constexpr unsigned int value = RowBlock::Capacity;
};
