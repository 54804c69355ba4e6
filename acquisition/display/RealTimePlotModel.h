#pragma once

#include "acquisition/config/Config.h"
#include "acquisition/display/SweepCurve.h"
#include "acquisition/display/sweep/SweepCore.h"
#include "common/pipeline/DataPacket.h"
#include "common/pipeline/TimeOutConsumer.h"

#include <QColor>
#include <QMutex>
#include <QObject>
#include <QVector>

#include <memory>
#include <vector>

class QwtPlotCurve;

// The display model of one device: the consumer thread around a sweep core
// (filter, store, trigger and layout, see SweepCore), with the settings the
// GUI asks for, the signals to the plots, the baseline notices and the pens
// of the curves, which draw the core's arrays in place.
//
// Threads: the GUI thread calls the slots, pens and queries; the consumer's
// worker runs receiveBuffer(). The settings mutex guards what the GUI asks for
// (adopted at the next batch); the arrays' mutex guards the sweep. Lock order:
// settings, then arrays.
class RealTimePlotModel : public QObject, public TimeOutConsumer<DataPacket>
{
    Q_OBJECT

public:
    enum TriggerMode {
        NoTrigger = SweepCore::NoTrigger,
        RisingEdge = SweepCore::RisingEdge,
        FallingEdge = SweepCore::FallingEdge
    };
    Q_ENUM(TriggerMode)

    static constexpr unsigned int TimeoutMs = 100;
    static constexpr int TriggerPatience = 20; // batches

    // channels: the displayed current channels; the voltage is index channels.
    RealTimePlotModel(unsigned int channels, QVector<double> configuration);
    ~RealTimePlotModel() override;

    void receiveBuffer(std::vector<DataPacket> *batch) override;
    // Adopt a requested range: true when one was applied.
    virtual bool setCurrentRange();
    // Adopt a requested cut and rate: true when the rate changed.
    virtual bool setFrequency();
    // Lays the sweep out for the window and the applied rate.
    virtual void calculateTime();

    QwtPlotCurve *getChannelCurve(unsigned int ch) const;
    QwtPlotCurve *getVcCurve() const;
    unsigned int getCurrentChannelsCount() const { return n; }
    QVector<double> getCutFrequencies() const { return cutFrequencies; }
    TriggerMode getTriggerMode() const;
    CurrentRange_t getRange() const;

    void initializeFilters();
    // The record of the applied cut nearest in rate (the earlier on a tie);
    // null when the cut has no records.
    const IirFilter *findClosestFilter(double rate) const;
    void assignClosestFilter(double rate);

    // The sweep as the curves see it.
    unsigned int getPointCount() const { return core.pointCount(); }
    unsigned int getStepLength() const { return core.stepLength(); }
    unsigned int getWritePosition() const { return core.writePosition(); }
    double getTime(unsigned int i) const { return core.time(i); }
    // Curve c's entry i (c = n: the voltage).
    double getSample(unsigned int c, unsigned int i) const { return core.sample(c, i); }

signals:
    void dataUpdated(double time);
    void dataUpdated(double time, QVector<double> currentBaseline);
    void rangeChanged(CurrentRange_t range);
    void triggering();
    void timeComputed();

public slots:
    void onCurrentRangeChanged(CurrentRange_t r);
    void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate);
    void onCutFrequencyChanged(int idx);
    void onPushTimeWindow(double val);
    void updateTimeWindow();
    void selectTimeWindow(double seconds);
    void setTriggerMode(RealTimePlotModel::TriggerMode tm);
    void setTriggerValue(double value);
    void setTriggerChannel(unsigned int channel);
    void onTrackBaseline(bool flag);
    void setPenPrefs();
    void updatePlotMode();
    void updatePlotMode(unsigned int ch);
    void setDarkMode(bool dm);
    void setBlackWhiteMode(bool bw);
    void setGrayMode(int chIdx, bool gm);

protected:
    // True while a sweep waits at its start for the trigger; the settings of
    // the batch are in force. Takes the arrays' mutex held.
    bool waitForTriggerEvent(const DataPacket &current, const DataPacket &previous);

private:
    // calculateTime with the settings mutex held.
    void layOutSweep();

    const unsigned int n;
    SweepCore core;
    std::vector<SweepCurve *> curves; // n channels, then "Vc"; null once deleted
    const QVector<double> configuration;
    QVector<double> cutFrequencies;
    int appliedCut = 0;
    int requestedCut = 0;
    bool trackBaseline = false;

    double pendingWindow = 2;
    bool windowPending = false;
    double window = 2;
    CurrentRange_t appliedRange;
    CurrentRange_t requestedRange;
    double appliedRate = 1000;
    double requestedRate = 1000;
    bool darkMode = false;
    bool blackWhiteMode = false;
    SweepCore::Trigger trigger;
    SweepCore::Trigger batchTrigger; // the worker's copy for one batch
    int triggerCountdown = TriggerPatience;
    QVector<bool> grayMarks;
    mutable QMutex settingsMutex;
    int penWidth = 1;
    QVector<QColor> channelColors;
    QColor vcColor;
};
