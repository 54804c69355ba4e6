#pragma once

#include "acquisition/analyses/AnalysisControllerAdapter.h"
#include "acquisition/analyses/NoiseReporter.h"

class Device;
class QDoubleSpinBox;
class QStandardItemModel;
class QTableView;

// The "Noise" page: mean and RMS of every current channel (and of the applied
// voltage when the configuration asks for it) over a computation period of 1
// to 10 s, as a table; copies them to the lab book, exports them, and saves
// the measured means as the open-input offsets of the present range and
// sampling mode. The reporter made at the first start is kept: its window runs
// on across a stop and a start; a period, rate or range change restarts it.
class NoiseReporterView : public AnalysisControllerAdapter<NoiseReporter>
{
    Q_OBJECT

public:
    static constexpr unsigned int BufferSize = 1000;

    NoiseReporterView(DeviceManager *manager, Device *device, QWidget *parent = nullptr);

    QString getCsvResult() override;
    QString getTag() override;

    NoiseReporter *getReporter() const { return analysis; }
    QStandardItemModel *tableModel() const { return model; }
    QDoubleSpinBox *periodBox() const { return period; }
    QPushButton *saveOffsetsButton() const { return saveButton; }

public slots:
    void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate) override;
    void setRange(CurrentRange_t range) override;
    void setLabbookActive(bool active) override;
    void updateView() override;
    void onChannelChanged(int) override {}
    void onLabBookClicked() override;
    void setComputationPeriod(double seconds);
    void saveOffsets(bool);
    void onEnableOffsetCorrection(bool enabled);

signals:
    void applyOffsetsCorrection(bool apply);

protected:
    NoiseReporter *getNewAnalyzerInstance() override;
    unsigned int getBufferSize() override { return BufferSize; }

private:
    // Instants per window: the period times the rate, to the nearest integer.
    int windowLength(double seconds) const;

    Device *device;
    Config *config;
    QString offsetsFilePath;
    QDoubleSpinBox *period;
    QPushButton *saveButton;
    QStandardItemModel *model;
    QTableView *table;
    int currentChannels;
    bool showVc;
};
