/*
 * Implements the shared amplifier state. Slots and setters write into `shared` under paramMutex.
 * refreshParameters copies it into `active` once per read pass and picks each channel's
 * calibration pair. The offsets table holds a header of ranges, modes and channels, then one block
 * of channel offsets per range and mode, then a flag word. The dither table and the reset
 * denoiser's per-channel memory are used only by the device thread.
 */
#include "acquisition/device/Device.h"

#include "acquisition/config/FrameLayout.h"

#include <QDateTime>
#include <cmath>
#include <random>

namespace {
// Nearest integer, halves upward.
long long roundHalfUp(double x)
{
    // Halves go upward: 2.5 gives 3, and -2.5 gives -2.
    return static_cast<long long>(std::floor(x + 0.5));
}

// 3 + 4*2*16 + 1 = 132 entries, with the header set to 4, 2, 16.
QVector<double> defaultOffsetsTable()
{
    // 4 ranges, 2 modes, 16 channels, every offset 0, and the flag word.
    QVector<double> t(3 + 4 * 2 * 16 + 1, 0.0);
    t[0] = 4;
    t[1] = 2;
    t[2] = 16;
    return t;
}
}

double Device::Parameters::openInputOffset(int channel, int channelCount) const
{
    // A range or mode the loaded table has no block for reads 0, never a
    // neighbouring block or the file's flag word (the table's dimensions can
    // disagree with the device's ranges and modes).
    if (offsets.size() < 4 || channel < 0 || channel >= channelCount || rangeIndex < 0 || mode < 0
        || mode >= offsetModes || rangeIndex >= std::floor(offsets[0] + 0.5))
        return 0.0;
    // Example: channel 3, range 1, mode 0, two modes and 16 channels give 3 + 3 + (1*2 + 0)*16 =
    // 38. The block size is the device's channel count, not the table's header.
    const long long i = 3LL + channel + (static_cast<long long>(rangeIndex) * offsetModes + mode) * channelCount;
    // The table's last entry is the flag word, so it is never returned as an offset.
    if (i >= offsets.size() - 1)
        return 0.0;
    return offsets[static_cast<int>(i)];
}

bool Device::Parameters::denoiserActive() const
{
    // A period of 1, or any odd period, leaves the denoiser off. So does a period longer than the
    // history.
    return denoiserOn && !denoiserPeriodOdd && denoiserPeriod >= 2 && denoiserPeriod <= DenoiserHistorySize;
}

Device::Device(QString serial)
    : serialNumber(std::move(serial)), dither(DitherTableSize, 0.0f)
{
    // With an all-zero default table and `active` copied from it, offsets read 0 before any table
    // is applied or any pass is refreshed.
    shared.offsets = defaultOffsetsTable();
    active = shared;
    // Blocks the full ring drops are gaps of the stream like any other.
    getBuffer().setDropObserver([this](quint64 position, int packets) {
        StreamGapLog::Gap gap;
        gap.source = StreamGapLog::Gap::Ring;
        gap.ringPosition = position;
        gap.instants = quint64(packets);
        gapLog.add(gap);
    });
}

Device::~Device()
{
    // The slots that set the shared parameters may have run on the thread the
    // device lived in, which has ended by now; taking their lock once orders
    // those writes before the members go, in a way the thread sanitizer sees.
    pipelinesync::Locker lock(paramMutex);
}

void Device::setConfig(Config *c)
{
    config = c;
    if (config) {
        // Known before the first open, so the offsets table can be set up at
        // connect; a layout the link refuses sizes nothing (its counts may be anything).
        const bool decodable = framelayout::undecodableReason(config->getActiveProtocol()).isEmpty();
        // When the frame layout is refused, every count stays 0, so nothing is sized from it.
        currentChannels = decodable ? config->getCurrentChannelsCount() : 0;
        vcChannels = decodable ? config->getVcChannelsCount() : 0;
        noDitherChannels = decodable ? config->getNoDitheringChannelsCount() : 0;
        totalChannels = decodable ? config->getChannelsCount() : 0;
    }
}

Device::Parameters Device::parameters() const
{
    pipelinesync::Locker lock(paramMutex);
    return shared;
}

CurrentRange_t Device::rangeInForce() const
{
    pipelinesync::Locker lock(paramMutex);
    return CurrentRange_t{shared.rangeMax, shared.rangeUnit, shared.rangeIndex};
}

int Device::modeInForce() const
{
    pipelinesync::Locker lock(paramMutex);
    return shared.mode;
}

void Device::setFrontEndDenoiserEnabled(bool on)
{
    pipelinesync::Locker lock(paramMutex);
    shared.denoiserOn = on;
}

void Device::onRangeChanged()
{
    if (!config)
        return;
    // The configuration is read outside the lock. computeOffsets and the denoiser setter run after
    // the block ends, because the setter takes paramMutex itself.
    const CurrentRange_t r = config->getRange();
    {
        pipelinesync::Locker lock(paramMutex);
        shared.rangeMax = r.max;
        shared.rangeUnit = r.unit;
        shared.rangeIndex = r.index;
    }
    computeOffsets();
    setFrontEndDenoiserParameters();
}

void Device::onModeChanged()
{
    if (!config)
        return;
    const SRModality_t m = config->getMode();
    {
        pipelinesync::Locker lock(paramMutex);
        shared.mode = m;
    }
    computeOffsets();
}

void Device::onConfigChanged()
{
    // This only flags the write; the device thread performs it when takeWritePending returns true.
    writePending.store(true);
}

void Device::onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate)
{
    {
        pipelinesync::Locker lock(paramMutex);
        shared.baseSamplingRate = baseSamplingRate;
        shared.osrSamplingRate = osrSamplingRate;
    }
    setFrontEndDenoiserParameters();
}

// Copies the configuration's table. When the correction is off, it zeroes every channel offset of
// every range and mode block but keeps the header and flag word. Example: 4 ranges, 2 modes and 16
// channels zero indices 3 to 130. With no configuration the table is empty and modes is 0, so
// openInputOffset returns 0 everywhere.
void Device::onApplyOffsetsCorrection(bool flag)
{
    QVector<double> table;
    if (config)
        table = QVector<double>(config->offsets.cbegin(), config->offsets.cend());
    const int ranges = table.size() > 0 ? static_cast<int>(roundHalfUp(table[0])) : 0;
    const int modes = table.size() > 1 ? static_cast<int>(roundHalfUp(table[1])) : 0;
    if (!flag) {
        for (int i = 0; i < ranges; ++i)
            for (int j = 0; j < modes; ++j)
                for (int k = 0; k < currentChannels; ++k) {
                    // This is the same index formula openInputOffset uses, so both read and clear
                    // the same entries.
                    const long long e = 3LL + k + static_cast<long long>(currentChannels) * (j + static_cast<long long>(i) * modes);
                    if (e < table.size())
                        table[static_cast<int>(e)] = 0.0;
                }
    }
    pipelinesync::Locker lock(paramMutex);
    shared.offsets = table;
    // The mode count comes from the table's header, so openInputOffset rejects modes the table
    // lacks.
    shared.offsetModes = modes;
}

void Device::calculateDithering()
{
    // A fixed seed gives the same table at every open; otherwise the current second seeds it.
    const quint32 seed = ditherSeed ? *ditherSeed : static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
    std::mt19937 twister(seed);
    // 2^-32 maps a 32-bit draw into [0, 1), and subtracting 0.5 centres it.
    const float scale = 1.0f / 4294967296.0f;
    for (float &d : dither) {
        float v = static_cast<float>(twister()) * scale - 0.5f;
        // The largest draws round up to 2^32 in float: keep the table below 0.5.
        if (v >= 0.5f)
            v = std::nextafter(0.5f, 0.0f);
        d = v;
    }
}

void Device::setFrontEndDenoiserParameters()
{
    pipelinesync::Locker lock(paramMutex);
    // Only 200 nA at a nonzero index, or 200 uA, use factor 1; every other range uses 4.
    const bool unitFactor = (shared.rangeMax == 200.0f && shared.rangeUnit == QLatin1String("nA") && shared.rangeIndex != 0)
        || (shared.rangeMax == 200.0f && shared.rangeUnit == QLatin1String("uA"));
    const int k = unitFactor ? 1 : 4;
    const double b = shared.baseSamplingRate;
    const double o = shared.osrSamplingRate;
    // Example: with base 50000, oversampled 100000 and k 4, the period is round(2)*4*32 = 256. The
    // alpha for k 4 is 2/258; for k 1 it is 2/1026.
    long long n;
    if (b < 10000)
        n = 1;
    else if (b < 20000)
        n = k == 4 ? 2 * roundHalfUp(o / b) : 1;
    else
        n = roundHalfUp(o / 50000) * k * 32;
    // The period is clamped before the cast to int, so huge rate ratios cannot overflow.
    n = std::clamp<long long>(n, -1, 1LL << 30);
    shared.denoiserPeriod = static_cast<int>(n);
    shared.denoiserPeriodOdd = (n % 2) != 0;
    shared.denoiserAlpha = 2.0f / static_cast<float>(1024 / k + 2);
    // A zero period would divide by zero, so the inverse falls back to 1.
    shared.denoiserInvPeriod = n != 0 ? 1.0f / static_cast<float>(n) : 1.0f;
    // The device thread clears the means, the period's history and the phase.
    ++shared.denoiserGeneration;
}

void Device::initializeFrontEndDenoiserMemory()
{
    // Each current channel gets a full-length history, so any phase below an active period (at
    // most 2048) stays in bounds.
    const size_t n = static_cast<size_t>(std::max(currentChannels, 0));
    denoiserHistory.assign(n, std::vector<float>(DenoiserHistorySize, 0.0f));
    denoiserPrevious.assign(n, 0.0f);
    denoiserMean.assign(n, 0.0f);
    denoiserPhase = 0;
}

void Device::setCalibration(std::vector<Channel> table, int rangesCount)
{
    pipelinesync::Locker lock(paramMutex);
    calibrationTable = std::move(table);
    calibrationRanges = std::max(rangesCount, 1);
}

std::vector<Channel> Device::calibration() const
{
    pipelinesync::Locker lock(paramMutex);
    return calibrationTable;
}

void Device::refreshParameters()
{
    {
        pipelinesync::Locker lock(paramMutex);
        active = shared;
        // Example: with 4 ranges, mode 1 and range 2, the slot is 6, so the gain and offset are
        // values[12] and values[13]. Channels beyond the table, or with too few values, keep gain
        // 1 and offset 0.
        const int slot = calibrationRanges * shared.mode + shared.rangeIndex;
        const size_t n = static_cast<size_t>(std::max(currentChannels, 0));
        active.gain.assign(n, 1.0f);
        active.calibrationOffset.assign(n, 0.0f);
        for (size_t k = 0; k < n && k < calibrationTable.size(); ++k) {
            const QVector<float> &v = calibrationTable[k].values;
            if (slot >= 0 && 2 * slot + 1 < v.size()) {
                active.gain[k] = v[2 * slot];
                active.calibrationOffset[k] = v[2 * slot + 1];
            }
        }
    }
    // A new generation from setFrontEndDenoiserParameters resets the phase, the means and the
    // first period's worth of history.
    if (active.denoiserGeneration != denoiserMemoryGeneration) {
        denoiserMemoryGeneration = active.denoiserGeneration;
        denoiserPhase = 0;
        const int n = std::clamp(active.denoiserPeriod, 0, static_cast<int>(DenoiserHistorySize));
        for (size_t c = 0; c < denoiserHistory.size(); ++c) {
            denoiserMean[c] = 0.0f;
            std::fill(denoiserHistory[c].begin(), denoiserHistory[c].begin() + n, 0.0f);
        }
    }
}

// For the current phase, h[p] is an exponential average with weight alpha. mean tracks the average
// over the period's slots by adding each slot's change divided by the period. The output removes
// this phase's part and adds back that mean. An inactive denoiser or an unknown channel returns x
// unchanged.
float Device::frontEndResetDenoise(float x, int channel)
{
    if (!active.denoiserActive() || channel < 0 || static_cast<size_t>(channel) >= denoiserHistory.size())
        return x;
    float *h = denoiserHistory[static_cast<size_t>(channel)].data();
    const int p = denoiserPhase;
    float &previous = denoiserPrevious[static_cast<size_t>(channel)];
    float &mean = denoiserMean[static_cast<size_t>(channel)];
    previous = h[p];
    h[p] = h[p] + (x - h[p]) * active.denoiserAlpha;
    mean = mean + (h[p] - previous) * active.denoiserInvPeriod;
    return x - h[p] + mean;
}
