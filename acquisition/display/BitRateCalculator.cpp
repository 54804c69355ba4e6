/*
 * Meters the packet stream and keeps the sampling rate. The consumer base hands over a batch at
 * each timeout; receiveBuffer turns the packet count into packets and bits per second and finds
 * the configured frequency closest to that rate. The slots update the base rate, oversampling
 * ratio and inhibit flag, then emit the base and oversampled rates. A mutex guards the measured
 * and configured state; the private helpers expect it already held.
 */
#include "acquisition/display/BitRateCalculator.h"

#include "common/pipeline/PipelineSync.h"

#include <cmath>

using pipelinesync::Locker;

// Bits per packet are computed in qint64 so large products do not overflow int. perSecondFactor
// scales one timeout period to a second: a 500 ms timeout gives 2.
BitRateCalculator::BitRateCalculator(unsigned int timeoutMs, QVector<double> frequencies,
                                     int channelBytes, int channels)
    : TimeOutConsumer<DataPacket>(timeoutMs),
      bitsPerPacket(qint64(channelBytes) * channels * 8),
      perSecondFactor(1000.0 / double(requestedTimeout)),
      samplingFrequencies(std::move(frequencies))
{
    threadName = QStringLiteral("Bit rate meter");
}

BitRateCalculator::~BitRateCalculator()
{
    // The worker must be gone before the "-": a text measured late would
    // otherwise overwrite it.
    stop();
    waitForWorker();
    emit bitRateEstimation("-");
}

// Divides by 1024 until the value is 1024 or less, stopping at GBit/s. For example, 3,000,000
// gives 2929.69 and then 2.86, shown as "2.86 MBit/s".
QString BitRateCalculator::bitRateText(double bitsPerSecond)
{
    static const char *const units[] = {"Bit/s", "kBit/s", "MBit/s", "GBit/s"};
    double value = bitsPerSecond;
    int step = 0;
    while (value > 1024 && step < 3) {
        value /= 1024;
        ++step;
    }
    return QString::number(value, 'f', 2) + " " + units[step];
}

void BitRateCalculator::receiveBuffer(std::vector<DataPacket> *batch)
{
    // With a 500 ms timeout, a batch of 10 packets gives 20 packets per second.
    const double rate = double(batch->size()) * perSecondFactor;
    QString text = bitRateText(rate * double(bitsPerPacket));
    {
        Locker lock(mutex);
        packetRate = rate;
        // nearestIndex reads packetRate, so the rate is stored first under the same lock.
        const int i = nearestIndex();
        if (i >= 0)
            text += ": " + QString::number(factor() * roundedFrequency(i) / 1000, 'f', 2) + " kHz";
    }
    // Emitted after the lock is released, so connected slots never run with the mutex held.
    emit bitRateEstimation(text);
}

// Both rates are copied under the lock, then emitted without it.
void BitRateCalculator::updateRateRequest()
{
    double base, oversampled;
    {
        Locker lock(mutex);
        base = samplingRate;
        oversampled = factor() * samplingRate;
    }
    emit rateChanged(base, oversampled);
}

void BitRateCalculator::onSamplingRateChanged(double rate, bool inhibit)
{
    {
        Locker lock(mutex);
        samplingRate = rate;
        oversamplingInhibited = inhibit;
    }
    updateRateRequest();
}

void BitRateCalculator::onOversamplingRatioChanged(double ratio)
{
    {
        Locker lock(mutex);
        oversamplingRatio = ratio;
    }
    updateRateRequest();
}

int BitRateCalculator::getCurrentFrequencyIdx() const
{
    Locker lock(mutex);
    return nearestIndex();
}

double BitRateCalculator::getCurrentFrequency() const
{
    Locker lock(mutex);
    const int i = nearestIndex();
    // With no frequencies configured, this falls back to the oversampled rate in use.
    return i >= 0 ? samplingFrequencies.at(i) : factor() * samplingRate;
}

// Reads only the constant list, so no lock is taken; an index outside the list gives 0.
double BitRateCalculator::getCurrentFrequency(int i) const
{
    return i >= 0 && i < samplingFrequencies.size() ? samplingFrequencies.at(i) : 0.0;
}

double BitRateCalculator::getRoundedFrequency(int i) const
{
    return roundedFrequency(i);
}

double BitRateCalculator::factor() const
{
    return oversamplingInhibited ? 1.0 : oversamplingRatio;
}

// Compares each configured frequency times the oversampling factor with the packet rate, and on a
// tie keeps the earlier index. With 10000 and 20000, a factor of 2 and 35000 packets/s, the
// distances are 15000 and 5000, so the result is 1.
int BitRateCalculator::nearestIndex() const
{
    if (samplingFrequencies.isEmpty())
        return -1;
    const double f = factor();
    int best = 0;
    double bestDistance = std::fabs(samplingFrequencies.at(0) * f - packetRate);
    for (int i = 1; i < samplingFrequencies.size(); ++i) {
        const double distance = std::fabs(samplingFrequencies.at(i) * f - packetRate);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

double BitRateCalculator::roundedFrequency(int i) const
{
    const double f = getCurrentFrequency(i);
    // Below 45000 the value is multiplied by 1.024 and rounded (10000 gives 10240); 50000 stays as
    // it is, and an index outside the list gives 0.
    return f < 45000 ? std::round(1.024 * f) : f;
}
