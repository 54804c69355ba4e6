#pragma once

#include "acquisition/config/Config.h"
#include "acquisition/controls/inputs/MaskObject.h"

#include <QByteArray>

#include <initializer_list>
#include <vector>

namespace testing {

// A record that writes `value` into bytes first..last (OR then AND with the same byte).
inline CONF_MASK writeBytes(uint32_t first, uint32_t last, unsigned char value)
{
    CONF_MASK m;
    m.orStart = m.andStart = first;
    m.length = last - first + 1;
    m.orMask = 0;
    m.andMask = 0;
    for (uint32_t i = 0; i < m.length; ++i) {
        m.orMask |= uint64_t(value) << (8 * i);
        m.andMask |= uint64_t(value) << (8 * i);
    }
    return m;
}

// A record that sets one bit.
inline CONF_MASK setBit(uint32_t byte, int bit)
{
    CONF_MASK m;
    m.orMask = uint64_t(1) << bit;
    m.orStart = byte;
    m.length = 8;
    return m;
}

inline QByteArray working(const Config &config)
{
    const std::vector<unsigned char> b = config.copyWorkingBytes();
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

inline QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray a;
    for (int x : v)
        a.append(char(x));
    return a;
}

// A control with fixed records; counts how often it is asked for them.
class FakeControl : public MaskObject
{
public:
    explicit FakeControl(std::vector<CONF_MASK> records, bool available = true)
        : records(std::move(records))
        , available(available)
    {
    }
    std::vector<CONF_MASK> getMasks() override
    {
        ++asked;
        return records;
    }
    bool isAvailable() override { return available; }

    std::vector<CONF_MASK> records;
    bool available;
    int asked = 0;
};

} // namespace testing
