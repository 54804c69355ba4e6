#pragma once

#include <QObject>

#include <cstdint>

class ValueGroupConfig;

// Turns the number a value control shows into the register index sent to the
// amplifier. Between changes index and value always describe the same setting.
class ValueManager : public QObject
{
    Q_OBJECT
public:
    explicit ValueManager(QObject *parent = nullptr);

    virtual int getSignBitsMask() = 0;
    virtual int getSignBitsShift() = 0;
    virtual int getMultBitsMask() = 0;
    virtual int getMultBitsShift() = 0;
    virtual int getMantBitsMask() = 0;
    virtual int getMantBitsShift() = 0;
    // The value setClosestValue(x) would give, without changing anything.
    virtual double getClosestValue(double x) = 0;
    virtual void stepBy(int steps) = 0;
    // The value a register index stands for: the inverse of the encoding, for
    // whoever reads the index back from the configuration bytes. Only the
    // index bits of the encoding's fields are read.
    virtual double valueForIndex(uint32_t index) const = 0;

    double getStep() const { return step; }
    double getMinimum() const { return minimum; }
    double getMaximum() const { return maximum; }
    double getValue() const { return value; }
    uint32_t getIndex() const { return index; }
    int getBitCount() const { return bitCount; }

public slots:
    virtual void setClosestValue(double x) = 0;

signals:
    void valueSet(double value);

protected:
    int bitCount = 0;
    double step = 1.0;
    double minimum = 0.0;
    double maximum = 0.0;
    uint32_t index = 0;
    double value = 0.0;
};

// Sign and magnitude with a power-of-ten multiplier: index = mantissa field,
// then decade field, then (optionally) a sign bit; value = ±mantissa·step·10^decade.
class ValueSignAbsManager : public ValueManager
{
    Q_OBJECT
public:
    explicit ValueSignAbsManager(const ValueGroupConfig *group, QObject *parent = nullptr);

    int getSignBitsMask() override { return int(signBitsMask); }
    int getSignBitsShift() override { return int(signBitsShift); }
    int getMultBitsMask() override { return int(multBitsMask); }
    int getMultBitsShift() override { return int(multBitsShift); }
    int getMantBitsMask() override { return int(mantBitsMask); }
    int getMantBitsShift() override { return int(mantBitsShift); }
    double getClosestValue(double x) override;
    void stepBy(int steps) override;
    double valueForIndex(uint32_t index) const override;

    bool hasSign() const { return hasSignBit != 0; }

public slots:
    void setClosestValue(double x) override;

private:
    int decadeFor(double magnitude, double top) const;
    void store(int k, double m, bool negative);

    int hasSignBit = 0;
    int multBitCount = 0;
    int mantBitCount = 0;
    int minExponent = 0;
    int maxExponent = 0;
    double groupMin = 0.0;
    double groupMax = 0.0;
    double minSteps = 0.0;
    double maxSteps = 0.0;
    uint32_t signBitsMask = 0;
    uint32_t signBitsShift = 0;
    uint32_t multBitsMask = 0;
    uint32_t multBitsShift = 0;
    uint32_t mantBitsMask = 0;
    uint32_t mantBitsShift = 0;
};

// Offset binary: the index counts steps above the group minimum.
class ValueOffsetBinaryManager : public ValueManager
{
    Q_OBJECT
public:
    explicit ValueOffsetBinaryManager(const ValueGroupConfig *group, QObject *parent = nullptr);

    int getSignBitsMask() override { return 0; }
    int getSignBitsShift() override { return 0; }
    int getMultBitsMask() override { return 0; }
    int getMultBitsShift() override { return 0; }
    int getMantBitsMask() override { return int(mantBitsMask); }
    int getMantBitsShift() override { return 0; }
    double getClosestValue(double x) override;
    void stepBy(int steps) override;
    double valueForIndex(uint32_t index) const override;

public slots:
    void setClosestValue(double x) override;

private:
    uint32_t indexFor(double x) const;

    int mantBitCount = 0;
    uint32_t mantBitsMask = 0;
};
