#pragma once

#include "acquisition/config/ConfigTypes.h"
#include "common/pipeline/DataPacket.h"
#include "common/pipeline/TimeOutConsumer.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

// The one source of the sampling rate (base and oversampled) for the rest of
// the program, and the meter of the stream: packets per hand-over give the
// packet and bit rates and the configured frequency they are nearest to.
class BitRateCalculator : public QObject, public TimeOutConsumer<DataPacket>
{
    Q_OBJECT

public:
    BitRateCalculator(unsigned int timeoutMs, QVector<double> frequencies, int channelBytes,
                      int channels);
    ~BitRateCalculator() override;

    void receiveBuffer(std::vector<DataPacket> *batch) override;

    // Emits the current (base, oversampled) pair again.
    void updateRateRequest();

    // The configured frequency nearest to the measured packet rate (its
    // oversampled value is compared); -1 when none is configured.
    int getCurrentFrequencyIdx() const;
    // That frequency; with none configured, the oversampled rate in use.
    double getCurrentFrequency() const;
    // Configured frequency i (0 for an index outside the list).
    double getCurrentFrequency(int i) const;
    // Its nominal value: below 45 kHz the rate times 1.024, rounded.
    double getRoundedFrequency(int i) const;

    // The shown text for a bit rate: steps of 1024 up to GBit/s.
    static QString bitRateText(double bitsPerSecond);

signals:
    void rateChanged(double baseRate, double oversampledRate);
    void bitRateEstimation(QString text);

public slots:
    void onSamplingRateChanged(double rate, bool inhibit);
    void onOversamplingRatioChanged(double ratio);

private:
    // These take mutex held.
    double factor() const;
    int nearestIndex() const;
    double roundedFrequency(int i) const;

    mutable QMutex mutex;
    const qint64 bitsPerPacket;
    const double perSecondFactor;
    double packetRate = 0;
    double samplingRate = StartingRateHz;
    const QVector<double> samplingFrequencies;
    double oversamplingRatio = 1;
    bool oversamplingInhibited = false;
};
