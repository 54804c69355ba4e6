#pragma once

#include "acquisition/analyses/AnalysisControllerAdapter.h"
#include "common/analysis/FFT.h"

#include <QRectF>
#include <QVector>

class AnalysisPlot;
class Device;
class QwtPlotCurve;

namespace Ui {
class FFTView;
}

// The averaged spectrum of one current channel, as amplitude spectral density
// (unit/√Hz) or, on request, as power spectral density (unit²/Hz). A new
// analysis at every start takes the channel, bins, integration and rate of that
// moment; a channel or integration change reaches the running one directly.
class FFTView : public AnalysisControllerAdapter<FFT>
{
    Q_OBJECT

public:
    FFTView(DeviceManager *manager, Device *device, QWidget *parent = nullptr);
    ~FFTView() override;

    QString getCsvResult() override;
    QString getTag() override;

    // Blocks of N samples that make the given seconds at the given rate (at least 1).
    static unsigned int integrationBlocks(int seconds, double rate, unsigned int N);

public slots:
    // Resets 300 ms later, once the new range has settled.
    void setRange(CurrentRange_t range) override;
    void updateView() override;
    void onChannelChanged(int channel) override;
    void onIntegrationChanged(int seconds);
    void logScaleCheckedY(bool checked);
    void logScaleCheckedX(bool checked);
    void logScaleChecked(int axis, bool checked);
    void onZoomInRequest(QRectF rect);
    void onZoomOutRequest();

signals:
    // In blocks, for the running analysis.
    void integrationChanged(unsigned int blocks);

protected:
    FFT *getNewAnalyzerInstance() override;
    unsigned int getBufferSize() override;

private:
    Ui::FFTView *ui;
    int channelsCount;
    AnalysisPlot *plot;
    QwtPlotCurve *curve;
    // The transform size of each bins entry: twice the bins shown.
    const QVector<quint32> transformSizes{1024, 2048, 4096, 8192, 16384, 32768, 65536};
};
