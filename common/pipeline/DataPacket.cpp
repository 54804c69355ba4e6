/*
 * Builds packets whose zeroed value arrays come from one shared table for small sizes, and copies
 * packets into each other while keeping the target's own array when it can. The flag methods do
 * nothing on the base type; the controlled type keeps a mask word.
 */
#include "common/pipeline/DataPacket.h"

#include <algorithm>

namespace {

// Every zero-filled array of a common size is one shared array: a ring of a
// million pre-built packets then costs no array of its own per slot.
QVector<float> zeroValues(int count)
{
    if (count < 0)
        count = 0;
    constexpr int Shared = 64;
    // Sizes of 64 or more get an array of their own.
    if (count >= Shared)
        return QVector<float>(count, 0.0f);
    // Built once, on first use, with one zeroed array for each size from 0 to 63.
    static const QVector<QVector<float>> zeros = [] {
        QVector<QVector<float>> table;
        table.reserve(Shared);
        for (int i = 0; i < Shared; ++i)
            table.append(QVector<float>(i, 0.0f));
        return table;
    }();
    // For example, 17 currents give entry 17. Every packet built with that count shares that array
    // until one of them writes.
    return zeros.at(count);
}

} // namespace

DataPacket::DataPacket(int currentChannels, int voltageChannels)
    : channelsCount(currentChannels + voltageChannels),
      currentChannelsCount(currentChannels),
      voltageChannelsCount(voltageChannels),
      values(zeroValues(currentChannels))
{
}

DataPacket::~DataPacket() = default;

void DataPacket::setFlag(unsigned int, bool)
{
}

bool DataPacket::getFlag(unsigned int) const
{
    return false;
}

bool DataPacket::sharesValuesWith(const DataPacket &other) const
{
    return values.constData() == other.values.constData();
}

void DataPacket::assignReusing(const DataPacket &other)
{
    // The values are written in place only when this packet alone holds a non-empty array of the
    // same size, so the write needs no detach or allocation. Otherwise plain assignment shares the
    // source's array.
    if (values.isDetached() && values.size() == other.values.size() && values.size() > 0) {
        std::copy(other.values.constBegin(), other.values.constEnd(), values.data());
        channelsCount = other.channelsCount;
        currentChannelsCount = other.currentChannelsCount;
        voltageChannelsCount = other.voltageChannelsCount;
        vc = other.vc;
    } else {
        *this = other;
    }
}

ControlledDataPacket::ControlledDataPacket(int currentChannels)
    : DataPacket(currentChannels, 1)
{
}

void ControlledDataPacket::setFlag(unsigned int mask, bool on)
{
    // Sets or clears every bit of mask.
    if (on)
        flags |= mask;
    else
        flags &= ~mask;
}

bool ControlledDataPacket::getFlag(unsigned int mask) const
{
    return (flags & mask) != 0;
}
