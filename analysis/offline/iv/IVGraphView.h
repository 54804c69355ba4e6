#pragma once

#include "analysis/offline/AnalysisWidget.h"

#include <QRectF>
#include <qwt_samples.h>
#include <QVector>

#include <memory>
#include <set>
#include <utility>
#include <vector>

class AnalysisPlot;
class DoubleSlider;
class IMultiFileReader;
class IvAnalysis;
class QLabel;
class QwtPlotCurve;
class QwtPlotIntervalCurve;
class QwtPlotMarker;

namespace pnq {

namespace Ui {
class IVGraphView;
}

// The current-voltage relation of one current channel over a range: the
// trace of every plateau (where the region of interest is chosen), the mean
// current +- one standard deviation per voltage, and a line fitted between two
// voltages giving conductance, current offset and reversal potential, rising
// and falling sweeps apart with hysteresis.
class IVGraphView : public AnalysisWidget
{
    Q_OBJECT

public:
    // Traces kept of one calculation: each may hold 4096 points.
    static constexpr int MaxTraces = 10000;

    // A window for a recording and a range in seconds.
    IVGraphView(IMultiFileReader *reader, double start, double end);
    // A window around saved (voltage, mean current) points, which never calculates.
    IVGraphView(std::set<std::pair<double, double>> points, int channel, QString unit, int value);
    ~IVGraphView() override;

    QString getCsvResult() override;
    std::vector<QwtPlot *> getPlot() override;
    QString getTag() override;
    void updateView() override;

    IvAnalysis *getAnalysis() const { return analysis.get(); }
    const QVector<QVector<QPointF>> &getTraces() const { return traces; }

signals:
    void requestConductance(double lowVoltage, double highVoltage);

public slots:
    void onCalcBtnClicked(bool checked = false);
    void onProcFinished(AnalysisGenerator *generator) override;
    void adjustDoubleSlider();
    void onRoiSelectorMoved(DoubleSlider *slider);
    void onConductanceSelectorMoved(DoubleSlider *slider);
    void onCalcConductanceClicked(bool checked = false);
    void onAddRoiPlot(std::vector<double> buffer);
    void calculateConductance();
    void onZoomInRequest(QRectF rect);
    void onZoomOutRequest();
    void onUpdateRoiPlot(int selectedRoiPlot);
    void setHysteresisResultsVisible(bool flag);

protected:
    bool canCalculate() const override;

private:
    // Rising, and falling while the hysteresis button is checked.
    int directions() const;
    void alignSlider(AnalysisPlot *plot, QLayout *row);

    Ui::IVGraphView *ui;
    IMultiFileReader *const reader;
    AnalysisPlot *roiPlot;
    AnalysisPlot *ivPlot;
    QwtPlotCurve *roiCurve;
    QVector<QVector<QPointF>> traces;
    QwtPlotIntervalCurve *errorBars;
    QwtPlotCurve *fitLines[2];
    std::unique_ptr<IvAnalysis> analysis;
    DoubleSlider *roiSlider;
    DoubleSlider *conductanceSlider;
    QwtPlotMarker *roiMarkers[2];
    QwtPlotMarker *fitMarkers[2];
    // Per sweep: conductance, current offset, reversal potential.
    QLabel *values[2][3];
    QLabel *units[2][3];
    const double start;
    const double end;
    // Bars of the saved points of a window built from saved results.
    QVector<QwtIntervalSample> savedBars;
    bool traceShown = false;
    bool roiReplotPending = false;
    bool tracesComplete = false;
    int savedValue = 0;
};

} // namespace pnq
