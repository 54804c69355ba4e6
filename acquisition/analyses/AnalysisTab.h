#pragma once

#include "acquisition/config/Config.h"
#include "common/pipeline/DataPacket.h"
#include "common/pipeline/ProducerConsumerManager.h"

#include <QDockWidget>

class Device;
class LabBookEvent;
class QTabWidget;
class TrialManager;

// The "Analysis" dock of a connected device: six live analysis views as the
// tabs of one tab widget (RC estimation, histogram, event detection, FFT, I/V
// graph, noise). A pure relay: it passes the rate, the range, the lab-book
// state and the other inputs on to the views that use them, and the views'
// lab-book entries and requests out as its own signals. The order of its
// connections decides the order in which each view's slots run.
class AnalysisTab : public QDockWidget
{
    Q_OBJECT

public:
    AnalysisTab(DeviceManager *manager, Device *device, TrialManager *trialManager, QWidget *parent = nullptr);

    QTabWidget *tabWidget() const;

signals:
    void rateChanged(double baseSamplingRate, double osrSamplingRate);
    void onRangeChanged(CurrentRange_t range);
    void labBookEvent(LabBookEvent *event);
    void labbookActiveChange(bool active);
    void enableOffsetCorrection(bool enabled);
    void rcEstimationStart();
    void rcEstimationStop();
    void applyOffsetsCorrection(bool apply);
    void currentYAxisChanged(int channel, double min, double max);
    void chOff(int channel, bool off);
};
