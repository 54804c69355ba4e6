#pragma once

#include "acquisition/analyses/AnalysisControllerAdapter.h"
#include "acquisition/analyses/GuiRequestRelay.h"
#include "acquisition/analyses/VoltageAutomaticController.h"

#include <QString>

#include <functional>

class ConfigDialog;
class Device;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTimer;
class TrialManager;

// "If this then that": two rules of one form, "when the current stays beyond
// a threshold for longer than a time, apply a holding voltage", carried out
// through the voltage-protocol tab, optionally putting the protocol that was
// shown back after a delay (kept meanwhile in the trials folder).
class VoltageAutomaticControllerView : public AnalysisControllerAdapter<VoltageAutomaticController>
{
    Q_OBJECT

public:
    // A holding voltage at or below this only switches to the holding protocol.
    static constexpr double KeepHoldingVoltage = -500000;

    VoltageAutomaticControllerView(DeviceManager *manager, Device *device, TrialManager *trialManager,
                                   QWidget *parent = nullptr);
    ~VoltageAutomaticControllerView() override;

    QString getTag() override;
    QString getCsvResult() override { return QString(); }

    // Where the shown protocol is kept during a restore cycle.
    static QString restoreFilePath();

    VoltageAutomaticController *getController() const { return analysis; }
    QSpinBox *channelBox() const { return channel; }
    QCheckBox *highRuleBox() const { return highCheck; }
    QCheckBox *lowRuleBox() const { return lowCheck; }
    QCheckBox *restoreBox() const { return restoreCheck; }
    QDoubleSpinBox *highThresholdBox() const { return highThreshold; }
    QDoubleSpinBox *lowThresholdBox() const { return lowThreshold; }
    QDoubleSpinBox *highDurationBox() const { return highDuration; }
    QDoubleSpinBox *lowDurationBox() const { return lowDuration; }
    QDoubleSpinBox *highVoltageBox() const { return highVoltage; }
    QDoubleSpinBox *lowVoltageBox() const { return lowVoltage; }
    QDoubleSpinBox *restoreDelayBox() const { return restoreDelay; }
    QLabel *highUnitLabel() const { return highUnit; }
    QLabel *lowUnitLabel() const { return lowUnit; }
    QTimer *getRestoreTimer() const { return restoreTimer; }
    GuiRequestRelay &requestRelay() { return relay; }

public slots:
    void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate) override;
    void setRange(CurrentRange_t range) override;
    void setLabbookActive(bool) override {}
    void onStop() override;
    void updateView() override {}
    void onChannelChanged(int) override {}

    void onApplyVHold(bool high);
    void onApplyVHold(double vhold);

protected:
    VoltageAutomaticController *getNewAnalyzerInstance() override;
    unsigned int getBufferSize() override;

private:
    void restoreProtocol();
    // A change reaches a running controller at once; stopped, the next start reads it.
    using Setter = std::function<void(VoltageAutomaticController *, double)>;
    void passToController(QDoubleSpinBox *box, Setter setter);

    Device *device;
    TrialManager *trialManager;
    ConfigDialog *configDialog;
    QTimer *restoreTimer;
    QSpinBox *channel;
    int channelsCount;

    QCheckBox *highCheck;
    QDoubleSpinBox *highThreshold;
    QLabel *highUnit;
    QDoubleSpinBox *highDuration;
    QDoubleSpinBox *highVoltage;
    QCheckBox *lowCheck;
    QDoubleSpinBox *lowThreshold;
    QLabel *lowUnit;
    QDoubleSpinBox *lowDuration;
    QDoubleSpinBox *lowVoltage;
    QCheckBox *restoreCheck;
    QDoubleSpinBox *restoreDelay;
    GuiRequestRelay relay;
};
