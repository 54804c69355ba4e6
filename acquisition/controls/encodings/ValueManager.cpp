/*
 * Encodes a control's value as a register index and decodes it back, in two ways. The
 * sign-and-magnitude manager splits its group's bits into a mantissa field, a decade field and an
 * optional sign bit, sized in the constructor from the range, step and multipliers.
 * setClosestValue and stepBy pick a decade and a whole mantissa, and store() derives both index
 * and value from that one mantissa before emitting valueSet. The offset-binary manager counts
 * whole steps above the minimum. Both constructors log settings they cannot encode and narrow
 * them, including the range when the index bits are too few.
 */
#include "acquisition/controls/encodings/ValueManager.h"

#include "acquisition/config/GuiConfig.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

long long roundToLong(double x)
{
    return std::llround(x);
}

double tenTo(int k)
{
    return std::pow(10.0, double(k));
}

// Shifting a 32-bit 1 by 32 is undefined in C++, hence the guard; zero or fewer bits give an empty
// field.
uint32_t lowBitsMask(int bits)
{
    if (bits <= 0)
        return 0;
    if (bits >= 32)
        return 0xFFFFFFFFu;
    return (uint32_t(1) << bits) - 1;
}

// A field of an index; a field shifted past the index width is empty.
uint32_t field(uint32_t index, uint32_t shift, uint32_t mask)
{
    // With a 32-bit mantissa the decade and sign shifts are 32, and those fields then read as 0.
    return shift >= 32 ? 0 : (index >> shift) & mask;
}

// Counts whole decades, truncated: 1000 gives 3 and 500 gives 2.
int decimalExponent(int multiplier, const QString &group)
{
    if (multiplier < 1) {
        qCritical().noquote() << "Multiplier below 1 in value group" << group;
        return 0;
    }
    return int(std::trunc(std::log10(double(multiplier))));
}

} // namespace

ValueManager::ValueManager(QObject *parent)
    : QObject(parent)
{
}

// ---------------------------------------------------------------------------
// Sign and magnitude

ValueSignAbsManager::ValueSignAbsManager(const ValueGroupConfig *group, QObject *parent)
    : ValueManager(parent)
{
    // The group stores floats; all arithmetic is done on their double widening.
    groupMin = double(group->min);
    groupMax = double(group->max);
    step = double(group->step);
    // The negated test also catches NaN; a step of 0 would divide by zero in minSteps and
    // maxSteps.
    if (!(step > 0)) {
        qCritical().noquote() << "Non-positive step in value group" << group->name;
        step = 1.0;
    }
    minExponent = decimalExponent(group->minMultiplier, group->name);
    maxExponent = decimalExponent(group->maxMultiplier, group->name);
    if (maxExponent < minExponent) {
        qCritical().noquote() << "Maximum multiplier below minimum multiplier in value group" << group->name;
        maxExponent = minExponent;
    }
    minSteps = groupMin / step;
    maxSteps = groupMax / step;
    bitCount = group->numBits;
    if (bitCount > 32) {
        qCritical().noquote() << "More than 32 bits in value group" << group->name;
        bitCount = 32;
    }

    // Bits the largest mantissa needs: a maxSteps of 100 gives ceil(log2(101)), so 7.
    const double needed = std::ceil(std::log2(std::trunc(maxSteps + 1)));
    // Bits to number the decades: decades 0 to 2 are three choices, so 2 bits; a single decade
    // takes none.
    multBitCount = maxExponent == minExponent
        ? 0 : int(std::ceil(std::log2(double(maxExponent - minExponent + 1))));
    // A spare bit becomes a sign bit even for a range without negative values.
    hasSignBit = (groupMin < 0 || double(bitCount) > needed + multBitCount) ? 1 : 0;
    // Example: -100..100, step 1, one decade, 8 bits gives no decade bits, a sign bit for the
    // negative minimum, and 7 mantissa bits with mask 127.
    mantBitCount = bitCount - multBitCount - hasSignBit;
    if (mantBitCount < 0)
        mantBitCount = 0;

    mantBitsShift = 0;
    multBitsShift = uint32_t(mantBitCount);
    signBitsShift = uint32_t(mantBitCount + multBitCount);
    mantBitsMask = lowBitsMask(mantBitCount);
    multBitsMask = lowBitsMask(multBitCount);
    signBitsMask = hasSignBit ? 1 : 0;

    // Bits too few for the range would be dropped silently from the index, so
    // the control would send another value than it shows: keep the range to
    // what the mantissa field carries.
    const double carry = double(mantBitsMask);
    // With that range in 7 bits the mantissa keeps 6 bits (mask 63), so both limits are cut to ±63
    // steps.
    if (bitCount < multBitCount + hasSignBit || double(roundToLong(std::fabs(maxSteps))) > carry
        || double(roundToLong(std::fabs(minSteps))) > carry) {
        qCritical().noquote() << "Too few bits for the range of value group" << group->name
                              << "- range limited to" << carry << "steps";
        maxSteps = std::clamp(maxSteps, -carry, carry);
        minSteps = std::clamp(minSteps, -carry, carry);
        groupMax = maxSteps * step;
        groupMin = minSteps * step;
    }

    // The largest magnitude uses the top decade, so -100..100 with decades 0 to 2 spans
    // -10000..10000.
    minimum = groupMin < 0 ? groupMin * tenTo(maxExponent) : groupMin * tenTo(minExponent);
    maximum = groupMax < 0 ? groupMax * tenTo(minExponent) : groupMax * tenTo(maxExponent);
}

int ValueSignAbsManager::decadeFor(double magnitude, double top) const
{
    // With top 9 and step 1, a magnitude of 47 gives floor(log10(4.7)) + 1 = 1, and 9 gives 0.
    const double k = std::floor(std::log10(magnitude / (top + step))) + 1;
    if (!(k > minExponent))      // also 0 (log of 0 is -inf) and NaN
        return minExponent;
    if (k > maxExponent)
        return maxExponent;
    return int(k);
}

void ValueSignAbsManager::store(int k, double m, bool negative)
{
    // Index and value come from the same whole mantissa, so they never disagree.
    const long long mant = std::max(0LL, roundToLong(m));
    // For 0..9, step 1, decades 0 to 2 in 8 bits (5 mantissa bits, decade shift 5), mantissa 5 in
    // decade 2 packs to 5 + (2 << 5) = 69.
    index = ((uint32_t(mant) & mantBitsMask) << mantBitsShift)
        + ((uint32_t(k - minExponent) & multBitsMask) << multBitsShift)
        + ((signBitsMask & (negative ? 1u : 0u)) << signBitsShift);
    // A negative flag with mantissa 0 sets the sign bit and gives -0.0, which stepBy's value < 0
    // reads as not negative.
    value = tenTo(k) * double(mant) * (negative ? -1.0 : 1.0) * step;
    emit valueSet(value);
}

double ValueSignAbsManager::valueForIndex(uint32_t i) const
{
    // The arithmetic of store(), so a decoded value is bit for bit the one sent.
    const uint32_t mant = field(i, mantBitsShift, mantBitsMask);
    const int k = minExponent + int(field(i, multBitsShift, multBitsMask));
    const bool negative = field(i, signBitsShift, signBitsMask) != 0;
    return tenTo(k) * double(mant) * (negative ? -1.0 : 1.0) * step;
}

void ValueSignAbsManager::setClosestValue(double x)
{
    if (std::isnan(x))
        x = 0;
    const bool negative = x < 0;      // -0 counts as positive
    const double a = std::fabs(x);
    const int k = decadeFor(a, groupMax);
    // With the 0..9 group, x = 470 gives decade 2 and mantissa round(4.7) = 5, so 500; in the top
    // decade the mantissa is cut at groupMax.
    const double m = std::round(std::min(std::max(a / tenTo(k), 0.0), groupMax) / step);
    store(k, m, negative);
}

double ValueSignAbsManager::getClosestValue(double x)
{
    if (std::isnan(x))
        x = 0;
    const bool negative = x < 0;
    const double a = std::fabs(x);
    const int k = decadeFor(a, maximum);
    // Uses maximum as the top, and returns without storing, emitting or touching the index.
    const double m = std::round(std::min(std::max(a / tenTo(k), 0.0), maximum) / step);
    return tenTo(k) * m * (negative ? -1.0 : 1.0) * step;
}

void ValueSignAbsManager::stepBy(int steps)
{
    bool negative = value < 0;
    const double magnitude = std::fabs(value);
    int k = decadeFor(magnitude, groupMax);
    double m = std::round(magnitude / tenTo(k) / step);
    long long a = steps;

    // Each branch spends what fits in the current decade and carries the rest. With 0..9, from 8 a
    // step of +3 goes 8, 9, 10, 20, because crossing to mantissa 1 of decade 1 costs r + 1 = 2.
    while (a != 0) {
        if (!negative && a > 0) {
            const long long r = roundToLong(maxSteps - m);
            if (a <= r) {
                m += double(a);
                break;
            }
            if (k < maxExponent) {
                a -= r + 1;
                m = 1;
                k += 1;
            } else {
                m = maxSteps;
                k = maxExponent;
                break;
            }
        } else if (!negative && minimum < 0) {          // down, towards and through zero
            // For -9..9, from 30 a step of -3 gives e = -1; the crossing leaves mantissa 9 of
            // decade 0 with a = 0, so the result is 9.
            const long long e = a - roundToLong(1 - m);
            if (e >= 0) {
                m += double(a);
                break;
            }
            if (k > minExponent) {
                m = maxSteps;
                a = e + 1;
                k -= 1;
            } else if (e + 1 == 0) {
                m = 0;
                break;
            } else {
                a = e + 2;
                m = 1;
                negative = true;
                k = minExponent;
            }
        } else if (!negative) {                          // down, range without negatives
            const long long e = a - roundToLong(minSteps - m);
            if (e > 0) {
                m += double(a);
                break;
            }
            if (k > minExponent) {
                m = maxSteps;
                // Crossing to the top of the decade below costs at least one
                // step; counting fewer would skip rungs (10 -> 7 with minimum 2).
                a = std::max(e, a + 1);
                k -= 1;
            } else {
                m = minSteps;
                k = minExponent;
                break;
            }
        } else if (a < 0) {                              // negative, away from zero
            // minSteps is negative here, so m + minSteps counts, as a negative number, the steps
            // left before the range's negative end.
            const long long e = a - roundToLong(m + minSteps);
            if (e >= 0) {
                m -= double(a);
                break;
            }
            if (k < maxExponent) {
                a = e + 1;
                m = 1;
                k += 1;
            } else {
                m = -minSteps;
                k = maxExponent;
                break;
            }
        } else if (maximum > 0) {                        // negative, towards and through zero
            // r counts the steps down to mantissa 1. One more step leaves the decade, onto
            // -minSteps of the decade below, or in the lowest decade onto negative zero and then
            // +1.
            const long long r = roundToLong(m - 1);
            if (a <= r) {
                m -= double(a);
                break;
            }
            a -= r + 1;
            if (k > minExponent) {
                m = -minSteps;
                k -= 1;
            } else if (a == 0) {
                m = 0;                                   // the negative zero rung
                break;
            } else {
                a -= 1;
                m = 1;
                negative = false;
                k = minExponent;
            }
        } else {                                         // negative, towards zero, range without positives
            const long long e = a - roundToLong(m + maxSteps);
            if (e < 0) {
                m -= double(a);
                break;
            }
            if (k > minExponent) {
                m = -minSteps;
                a = e;
                k -= 1;
            } else {
                m = -maxSteps;
                k = minExponent;
                break;
            }
        }
    }
    // store() derives the index and value from the final decade, mantissa and sign, whichever
    // branch ended the walk.
    store(k, m, negative);
}

// ---------------------------------------------------------------------------
// Offset binary

ValueOffsetBinaryManager::ValueOffsetBinaryManager(const ValueGroupConfig *group, QObject *parent)
    : ValueManager(parent)
{
    step = double(group->step);
    if (!(step > 0)) {
        qCritical().noquote() << "Non-positive step in value group" << group->name;
        step = 1.0;
    }
    minimum = double(group->min);
    maximum = double(group->max);
    bitCount = mantBitCount = group->numBits;
    if (bitCount > 32) {
        qCritical().noquote() << "More than 32 bits in value group" << group->name;
        bitCount = mantBitCount = 32;
    }
    mantBitsMask = lowBitsMask(mantBitCount);

    // Steps beyond what the bits carry would send a wrapped index.
    const double carry = double(mantBitsMask);
    // Example: -100..100 in steps of 0.5 is 400 steps, but 8 bits carry 255, so the maximum
    // becomes -100 + 255 · 0.5 = 27.5.
    if (std::round((maximum - minimum) / step) > carry) {
        qCritical().noquote() << "Too few bits for the range of value group" << group->name
                              << "- range limited to" << carry << "steps";
        maximum = minimum + carry * step;
    }
}

uint32_t ValueOffsetBinaryManager::indexFor(double x) const
{
    if (std::isnan(x))
        x = minimum;
    const double clamped = std::min(std::max(x, minimum), maximum);
    // With minimum -100 and step 0.5, x = 3.3 is 206.6 steps up, which rounds to index 207, value
    // 3.5.
    const double i = std::round((clamped - minimum) / step);
    return i > 0 ? uint32_t(i) : 0;
}

void ValueOffsetBinaryManager::setClosestValue(double x)
{
    index = indexFor(x);
    value = double(index) * step + minimum;
    emit valueSet(value);
}

double ValueOffsetBinaryManager::valueForIndex(uint32_t i) const
{
    return double(i & mantBitsMask) * step + minimum;
}

double ValueOffsetBinaryManager::getClosestValue(double x)
{
    return double(indexFor(x)) * step + minimum;
}

void ValueOffsetBinaryManager::stepBy(int steps)
{
    // Because it goes through setClosestValue, stepping clamps at both ends and emits valueSet
    // even when the value stays.
    setClosestValue(value + double(steps) * step);
}
