#pragma once

#include <QVector>

// One sample instant of an amplifier: the calibrated current of every current
// channel (plus a no-dither slot when the frame has one) and the applied voltage.
// Copies share the value array until one side writes, so moving packets through
// the ring, the manager and the consumer batches never allocates.
class DataPacket
{
public:
    // The default shape holds any frame the amplifiers send: 16 currents,
    // one no-dither slot and one voltage channel.
    static constexpr int DefaultCurrentChannels = 17;
    static constexpr int DefaultVoltageChannels = 1;

    explicit DataPacket(int currentChannels = DefaultCurrentChannels,
                        int voltageChannels = DefaultVoltageChannels);
    DataPacket(const DataPacket &) = default;
    DataPacket(DataPacket &&) noexcept = default;
    DataPacket &operator=(const DataPacket &) = default;
    DataPacket &operator=(DataPacket &&) noexcept = default;
    virtual ~DataPacket();

    virtual void setFlag(unsigned int mask, bool on);
    virtual bool getFlag(unsigned int mask) const;

    // The index is not range-checked: callers stay below getCurrentChannelsCount().
    void setValue(int index, float value) { values.data()[index] = value; }
    float getValue(int index) const { return values.constData()[index]; }
    // All current values at once (getCurrentChannelsCount() of them), for bulk copies.
    const float *constValues() const { return values.constData(); }

    void setVc(float value) { vc = value; }

    int getChannelsCount() const { return channelsCount; }
    int getCurrentChannelsCount() const { return currentChannelsCount; }
    int getVoltageChannelsCount() const { return voltageChannelsCount; }

    // True when both packets hold the same value array (nothing detached yet).
    bool sharesValuesWith(const DataPacket &other) const;

    // The same result as assignment, but when this packet alone holds an
    // array of the same size, the values are copied into it: a ring slot then
    // keeps its array (nothing allocated or released per packet), and the
    // source keeps its own, so a producer can refill it without detaching.
    void assignReusing(const DataPacket &other);

    // Applied voltage in mV, read directly by the consumers.
    float vc = 0.0f;

protected:
    qint32 channelsCount;
    qint32 currentChannelsCount;
    qint32 voltageChannelsCount;
    QVector<float> values;
};

// Ring slots are filled through this (see BufferManager).
inline void assignSlot(DataPacket &slot, const DataPacket &packet)
{
    slot.assignReusing(packet);
}

// A packet with a flag word; the acquisition program never makes one, but the
// type belongs to the family.
class ControlledDataPacket : public DataPacket
{
public:
    explicit ControlledDataPacket(int currentChannels);

    void setFlag(unsigned int mask, bool on) override;
    bool getFlag(unsigned int mask) const override;

    quint32 getFlags() const { return flags; }

private:
    quint32 flags = 0;
};
