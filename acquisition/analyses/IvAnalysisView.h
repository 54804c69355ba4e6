#pragma once

#include "acquisition/analyses/AnalysisControllerAdapter.h"
#include "common/analysis/IvAnalysis.h"

#include <QRectF>
#include <QTimer>

#include <vector>

class AnalysisPlot;
class Device;
class DoubleSlider;
class LabelWithImage;
class QHBoxLayout;
class QLabel;
class QSpinBox;
class QwtPlotCurve;
class QwtPlotIntervalCurve;
class QwtPlotMarker;

// The "I/V graph" page: the region of interest is marked on the plot of the
// last plateau, the I/V curve grows as mean +- standard deviation of every
// voltage, and a line fitted between two voltage bounds gives conductance,
// current offset and reversal potential (rising and falling sweeps apart
// when hysteresis is on), each fit also written to the lab book.
//
// The analysis is kept across stop and start, so its rings accumulate; the
// reset button, the hysteresis button, a channel change and (300 ms later) a
// range change replace it.
class IvAnalysisView : public AnalysisControllerAdapter<IvAnalysis>
{
    Q_OBJECT

public:
    static constexpr unsigned int BufferSize = 1000;
    static constexpr int RangeResetDelayMs = 300;

    IvAnalysisView(DeviceManager *manager, Device *device, QWidget *parent = nullptr);

    QString getTag() override;
    QString getCsvResult() override;

    IvAnalysis *getAnalysis() const { return analysis; }
    AnalysisPlot *roiPlotWidget() const { return roiPlot; }
    AnalysisPlot *ivPlotWidget() const { return ivPlot; }
    DoubleSlider *roiSelector() const { return roiSlider; }
    DoubleSlider *conductanceSelector() const { return conductanceSlider; }
    QSpinBox *channelSelector() const { return channelBox; }
    QPushButton *hysteresisButtonWidget() const { return hysteresisButton; }
    QPushButton *fitButtonWidget() const { return fitButton; }
    QwtPlotIntervalCurve *errorBarCurve() const { return errorBars; }
    QwtPlotCurve *fitLineCurve(int direction) const { return fitLines[direction]; }
    QwtPlotCurve *roiCurveItem() const { return roiCurve; }
    const QTimer &rangeResetTimer() const { return rangeReset; }

public slots:
    void onStart() override;
    void onStop() override;
    void reset() override;
    void setRange(CurrentRange_t range) override;
    void onChannelChanged(int channel) override;
    void updateView() override;
    void onZoomInRequest(QRectF rect);
    void onZoomOutRequest();
    void setPlotTitle(int channel);
    void setHysteresisResultsVisible(bool visible);
    void adjustDoubleSlider();
    void onRoiSelectorMoved(DoubleSlider *slider);
    void onConductanceSelectorMoved(DoubleSlider *slider);
    void onUpdateRoiPlot(std::vector<double> plateau);
    void calculateConductance();
    void onCalcConductanceClicked(bool);
    // The plot tab's vertical zoom; its channel number is 1-based.
    void onCurrentYAxisChanged(int channel, double min, double max);

signals:
    void requestConductance(double lowVoltage, double highVoltage);
    void updateSelection(double startPercent, double endPercent);
    void hysteresisActive(bool active);

protected:
    IvAnalysis *getNewAnalyzerInstance() override;
    unsigned int getBufferSize() override { return BufferSize; }

private:
    void zoomIn(AnalysisPlot *plot, const QRectF &rect);
    void zoomOut(AnalysisPlot *plot);
    void alignSlider(AnalysisPlot *plot, QHBoxLayout *row);
    // Rising, and falling while the hysteresis button is checked.
    int directions() const;

    int channels;
    QSpinBox *channelBox;
    LabelWithImage *helpIcon;
    QLabel *helpWindow;
    QPushButton *hysteresisButton;
    QPushButton *fitButton;
    AnalysisPlot *roiPlot;
    AnalysisPlot *ivPlot;
    QwtPlotCurve *roiCurve;
    QwtPlotMarker *roiMarkers[2];
    QwtPlotIntervalCurve *errorBars;
    QwtPlotCurve *fitLines[2];
    QwtPlotMarker *fitMarkers[2];
    DoubleSlider *roiSlider;
    DoubleSlider *conductanceSlider;
    QHBoxLayout *roiSliderRow;
    QHBoxLayout *conductanceSliderRow;
    QLabel *headings[2];
    // Per direction: conductance, current offset, reversal potential.
    QLabel *values[2][3];
    QLabel *units[2][3];
    QTimer rangeReset;
};
