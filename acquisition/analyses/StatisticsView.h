#pragma once

#include "acquisition/analyses/AnalysisController.h"

#include <QTimer>

#include <memory>

class AnalyzerAdapter;
class Device;
class Statistics;

namespace Ui {
class StatisticsView;
}

// The panel shown while a device is connected: mean and standard deviation of
// one current channel (of the applied voltage when the device has none), a
// saturation lamp, a sample-loss lamp, and the averages sent to the lab-book
// view once a second. It starts its analysis itself and has no buttons.
//
// The analysis and its consumer are made once and kept: every restart of the
// controller (range, rate) removes and re-adds the same consumer, whose start
// waits for the previous worker to be over.
class StatisticsView : public AnalysisController
{
    Q_OBJECT

public:
    static constexpr unsigned int BatchSize = 1024;
    static constexpr int IndicatorMs = 1000;

    StatisticsView(DeviceManager *manager, Device *device, QWidget *parent = nullptr);
    ~StatisticsView() override;

    ContentConsumer<DataPacket> *getNewConsumerInstance() override;

    Statistics *getAnalysis() const { return analysis; }
    const QTimer &saturationTimer() const { return saturationIndicator; }
    const QTimer &sampleLossTimer() const { return sampleLossIndicator; }

public slots:
    void updateView() override;
    void onChannelChanged(int index) override;
    void onSaturation();
    void onExitSaturation();
    void onSampleLoss();
    void onExitSampleLoss();

signals:
    void labBookAverages(int channel, double current, QString currentUnit, double voltage, QString voltageUnit);

private:
    std::unique_ptr<Ui::StatisticsView> ui;
    Statistics *analysis;
    AnalyzerAdapter *adapter;
    QTimer saturationIndicator;
    QTimer sampleLossIndicator;
};
