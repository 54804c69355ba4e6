#pragma once

#include "acquisition/analyses/AnalysisControllerAdapter.h"
#include "common/analysis/Histogram.h"
#include "common/analysis/HistogramAnalysis.h"

#include <QRectF>

#include <vector>

class AnalysisPlot;
class Device;
class HistogramCurve;
class QwtPlotMarker;

namespace Ui {
class HistogramAnalysisView;
}

// The live current histogram of one channel at a time (all channels are
// counted), conventional or cumulative, with a marker on the most populated
// bin, zoomable along the current axis. The analysis is kept across stop and
// start, so its counts continue, until a reset or a range change drops it;
// the bin size takes effect with the next new analysis.
class HistogramAnalysisView : public AnalysisControllerAdapter<HistogramAnalysis>
{
    Q_OBJECT

public:
    HistogramAnalysisView(DeviceManager *manager, Device *device, QWidget *parent = nullptr);
    ~HistogramAnalysisView() override;

    QString getCsvResult() override;
    QString getTag() override;

    // The value range the bars are drawn over.
    QRectF visibleRange() const { return visible; }

public slots:
    void setRange(CurrentRange_t range) override;
    void reset() override;
    void updateView() override;
    void onChannelChanged(int channel) override;
    void onLabBookClicked() override;
    void onZoomInRequest(QRectF rect);
    void onZoomOutRequest();
    void logScaleChecked(bool checked);

protected:
    HistogramAnalysis *getNewAnalyzerInstance() override;
    unsigned int getBufferSize() override;

private:
    // The shown channel's histogram, or null before the first start.
    Histogram *shownHistogram() const;

    Ui::HistogramAnalysisView *ui;
    int channelsCount;
    int selectedChannel = 0;
    AnalysisPlot *plot;
    HistogramCurve *curve;
    // Borrowed from the held analysis; replaced only on this thread.
    std::vector<Histogram *> *result = nullptr;
    // Reused by the next start; dropped by a reset.
    HistogramAnalysis *kept = nullptr;
    QRectF visible{-200.0, 0.0, 400.0, 0.0};
    QwtPlotMarker *modeMarker;
    // The log-scale box acts from the first start on.
    bool started = false;
};
