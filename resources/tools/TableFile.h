#pragma once

// What the table generators share: little-endian doubles into a file that is
// either whole or not there.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

inline void putDouble(std::vector<unsigned char> &out, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

// 0 when written; 1, with the reason on stderr, when not.
inline int writeTable(const char *path, const std::vector<unsigned char> &table)
{
    std::FILE *f = std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        return 1;
    }
    const bool written = std::fwrite(table.data(), 1, table.size(), f) == table.size();
    if (std::fclose(f) != 0 || !written) {
        std::perror(path);
        std::remove(path); // a partial table must not pass as built
        return 1;
    }
    return 0;
}
