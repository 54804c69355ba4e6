#pragma once

#include "acquisition/analyses/AnalysisControllerAdapter.h"
#include "acquisition/analyses/GuiRequestRelay.h"
#include "acquisition/analyses/MembraneRuptureMonitor.h"

#include <QVector>

class Device;
class MembraneMonitorButton;
class PlotTab;

// The membrane rupture monitor's dock: one on/off button per current channel
// (four to a column), each registered with the plot tab as that channel's
// on/off mirror. While running, a channel that stays saturated is switched off
// by a click on its button, and the lab book is told.
class MembraneRuptureMonitorView : public AnalysisControllerAdapter<MembraneRuptureMonitor>
{
    Q_OBJECT

public:
    static constexpr double MinDurationMs = 300;

    MembraneRuptureMonitorView(DeviceManager *manager, Device *device, PlotTab *plotTab, QWidget *parent = nullptr);
    ~MembraneRuptureMonitorView() override;

    QString getTag() override;
    QString getCsvResult() override { return QString(); }

    MembraneRuptureMonitor *getMonitor() const { return analysis; }
    const QVector<MembraneMonitorButton *> &getButtons() const { return buttons; }
    GuiRequestRelay &requestRelay() { return relay; }

public slots:
    void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate) override;
    void setRange(CurrentRange_t range) override;
    void setLabbookActive(bool) override {}
    void onStart() override;
    void onStop() override;
    void updateView() override {}
    void onChannelChanged(int) override {}

    // A detection: the channel's button clicked when it is on, and a lab-book entry.
    void onSwitchOff(int channelIndex);

protected:
    MembraneRuptureMonitor *getNewAnalyzerInstance() override;
    unsigned int getBufferSize() override;

private:
    Device *device;
    int currentChannels;
    QVector<MembraneMonitorButton *> buttons;
    GuiRequestRelay relay;
};
