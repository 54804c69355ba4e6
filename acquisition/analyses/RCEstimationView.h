#pragma once

#include "acquisition/analyses/AnalysisControllerAdapter.h"
#include "acquisition/analyses/GuiRequestRelay.h"
#include "acquisition/analyses/RCEstimation.h"

#include <QBitArray>
#include <QVector>

class Device;
class QCheckBox;
class QGroupBox;
class QLabel;
class QStandardItemModel;
class SpinBox;
class TrialManager;
class TrialSignAbsWidget;
class ValueWidget;

// The "RC estimation" page: capacitance (triangular wave) and resistance (seal
// test) of every current channel. It writes the RC parameters of the device's
// voltage protocols, applies the first protocol at the start, switches between
// the two when the analysis asks (Alternate) and returns to the holding
// protocol at the stop. The table refreshes every second; CMax is the largest
// capacitance the chosen wave can measure in the present range.
//
// A protocol parameter the configuration lacks leaves its control out and is
// never written.
class RCEstimationView : public AnalysisControllerAdapter<RCEstimation>
{
    Q_OBJECT

public:
    // The RC roles of the protocol parameters, in the trial manager's order.
    enum Entry { Hold = 0, SharedPeriod, TriAmplitude, TriPeriod, SealAmplitude, SealPulse, SealPeriod, SealNe };
    static constexpr int Entries = 8;
    static constexpr int RestartDelayMs = 800;

    RCEstimationView(DeviceManager *manager, Device *device, TrialManager *trialManager, QWidget *parent = nullptr);
    ~RCEstimationView() override;

    QString getCsvResult() override;
    QString getTag() override;

    RCEstimation *getEstimation() const { return analysis; }
    QStandardItemModel *tableModel() const { return model; }
    QCheckBox *capacitanceBox() const { return capacitanceCheck; }
    QCheckBox *resistanceBox() const { return resistanceCheck; }
    QCheckBox *continuousBox() const { return continuousCheck; }
    QGroupBox *triangularGroupBox() const { return triangularGroup; }
    QGroupBox *sealTestGroupBox() const { return sealTestGroup; }
    QLabel *cMaxLabel() const { return cMaxText; }
    SpinBox *discardBox() const { return discard; }
    // The view's copy of an RC parameter (null when left out).
    TrialSignAbsWidget *control(Entry entry) const;
    double getCMax() const { return cMax; }
    double getUnitFactor() const { return unitFactor; }
    GuiRequestRelay &requestRelay() { return relay; }

public slots:
    void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate) override;
    void setLabbookActive(bool active) override;
    void onStop() override;
    void reset() override;
    void updateView() override;
    void onChannelChanged(int) override {}
    void onLabBookClicked() override;

    void onApplyVHold();
    void onApplyTriangular();
    void onApplySealTest();
    void onChOff(int channel, bool off);
    void calculateCMax(double);
    void calculateCMax(CurrentRange_t);
    void parameterGroupEnable();
    void continuouslyCheckBoxSelectionChanged(bool checked);

signals:
    void rcEstimationStart();
    void rcEstimationStop();

protected:
    RCEstimation *getNewAnalyzerInstance() override;
    unsigned int getBufferSize() override;

private:
    void collectTriangularInfo();
    void collectSealTestInfo();
    void setTriangularParameters();
    void setSealTestParameters();
    void emitLabs();
    void calculateCMax();
    // A dock parameter set to its closest value; a missing one is skipped.
    void setEntry(Entry entry, double value);
    // A copy of the parameter for this view, or null (logged) when the
    // configuration has none.
    TrialSignAbsWidget *copyOf(Entry entry);
    // The value a control shows, or `fallback` without the control.
    static double valueOf(const TrialSignAbsWidget *control, double fallback);
    // The protocol tab's error text after a setup; a refusal says it in a box.
    bool protocolAccepted();

    bool sharedPeriod = false;
    bool triangularParameters = true;
    double sealTestAmplitude = 100.0;
    double sealTestPulse = 200.0;
    double sealTestPeriod = 500.0;
    double triangularPeriod = 200.0;
    double triangularAmplitude = 100.0;
    QStandardItemModel *model = nullptr;
    SpinBox *discard = nullptr;
    QCheckBox *capacitanceCheck = nullptr;
    QCheckBox *resistanceCheck = nullptr;
    QGroupBox *triangularGroup = nullptr;
    QGroupBox *sealTestGroup = nullptr;
    TrialSignAbsWidget *triAmplitudeControl = nullptr;
    TrialSignAbsWidget *triPeriodControl = nullptr;
    TrialSignAbsWidget *sealAmplitudeControl = nullptr;
    TrialSignAbsWidget *sealPulseControl = nullptr;
    TrialSignAbsWidget *sealPeriodControl = nullptr;
    QLabel *cMaxText = nullptr;
    QCheckBox *continuousCheck = nullptr;
    Config *config;
    QBitArray channelsOff;
    double cMax = 0.0;
    double unitFactor = 1.0;

    Device *device;
    TrialManager *trialManager;
    QVector<ValueWidget *> rcComponents;
    QVector<QString> rcLabels;
    GuiRequestRelay relay;
};
