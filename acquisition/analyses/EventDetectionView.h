#pragma once

#include "acquisition/analyses/AnalysisControllerAdapter.h"
#include "common/analysis/EventDetectionAnalysis.h"

#include <QRectF>

class AnalysisPlot;
class Device;
class HistogramCurve;
class ImageLabel;
class QPushButton;
class QwtPlotCurve;

namespace Ui {
class EventDetectionView;
class EventDetectionParameters;
}

// Events on one current channel: the dwell-time histogram, dwell time against
// mean amplitude, and the average inter-event time, average dwell time and
// event rate. The detector's settings live in a parameters window; the
// thresholds and polarity reach the detector at every start, the duration
// window, the bin and the channel only when a new detector is built (first
// start, and the first start after a reset or a channel change). The detector
// is kept across stop and start: its statistics restart with every start, its
// point list keeps growing.
class EventDetectionView : public AnalysisControllerAdapter<EventDetectionAnalysis>
{
    Q_OBJECT

public:
    // Points drawn and exported: the latest ones.
    static constexpr std::size_t MaxScatterPoints = 65536;

    EventDetectionView(DeviceManager *manager, Device *device, QWidget *parent = nullptr);
    ~EventDetectionView() override;

    QString getCsvResult() override;
    QString getTag() override;

    QWidget *parametersWindow() const { return parameters; }

public slots:
    // Hands the rate to the detector (which restarts its statistics); no restart of the run.
    void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate) override;
    // Only the units change: no reset.
    void setRange(CurrentRange_t range) override;
    void reset() override;
    void updateView() override;
    void onChannelChanged(int channel) override;
    void onLabBookClicked() override;
    void onPulseChanged(bool checked);
    void onHideParametersWindow();
    // Keeps the duration window at least one bin wide and its histogram within 10000 bins.
    void onValueChanged(double value);
    void onZoomInRequest(QRectF rect);
    void onZoomOutRequest();
    void logScaleChecked(bool checked);

protected:
    EventDetectionAnalysis *getNewAnalyzerInstance() override;
    unsigned int getBufferSize() override;

private:
    void createParametersWindow();
    void zoomIn(AnalysisPlot *plot, const QRectF &rect);
    void zoomOut(AnalysisPlot *plot);
    void newDwellCurve();
    void newScatterCurve();

    Ui::EventDetectionView *ui;
    Ui::EventDetectionParameters *parametersUi;
    ImageLabel *pulsePicture = nullptr;
    int channelsCount;
    // The detector of the current or last run; none before the first start
    // and after a reset while stopped.
    EventDetectionAnalysis *detector = nullptr;
    AnalysisPlot *dwellPlot;
    HistogramCurve *dwellCurve = nullptr;
    AnalysisPlot *scatterPlot;
    QwtPlotCurve *scatterCurve = nullptr;
    // Refreshes since the last reset: the event rate's time base.
    int refreshes = 0;
    QWidget *parameters = nullptr;
    QPushButton *parametersButton;
};
