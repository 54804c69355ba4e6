#pragma once

#include "analysis/offline/AnalysisWidget.h"

#include <QRectF>

#include <memory>

class AnalysisPlot;
class HistogramCurve;
class IMultiFileReader;
class QwtPlotCurve;

namespace pnq {

namespace Ui {
class CurrentStepView;
}

struct CurrentStepDetectionResult;

// The flat levels of one current channel over a range and the steps between
// them: the raw trace with the levels drawn over it, the histograms of step
// amplitudes and level durations, and the number of upward steps as inserted
// channels. The raw trace is read on the pool like a calculation, thinned
// above a million samples, so that an hour-long range keeps the window alive.
class CurrentStepView : public AnalysisWidget
{
    Q_OBJECT

public:
    // A window for a recording and a range in seconds.
    CurrentStepView(IMultiFileReader *reader, double start, double end);
    // A window around a saved result (taken over), which never calculates.
    CurrentStepView(CurrentStepDetectionResult *result, int channel, QString unit, double threshold,
                    double minDuration);
    ~CurrentStepView() override;

    QString getCsvResult() override;
    // The amplitude, then the duration histogram plot.
    std::vector<QwtPlot *> getPlot() override;
    QString getTag() override;
    // The bins of the histogram chosen under "Data to fit": (bin centre, count).
    std::vector<std::pair<double, double>> getData() override;
    void addFitCurve(QVector<QPointF> points) override;
    void updateView() override;

public slots:
    void onCalcBtnClicked(bool checked = false);
    void onProcFinished(AnalysisGenerator *generator) override;
    // Reads the chosen channel's samples of the range for the raw plot.
    void plotSamples();
    void onZoomInRequest(QRectF rect);
    void onZoomOutRequest();

protected:
    bool canCalculate() const override;

private:
    bool amplitudeChosen() const;
    // The threshold box's limits follow the range.
    void limitThreshold();
    // The unit into the labels and axis titles that show it.
    void showUnit();

    Ui::CurrentStepView *ui;
    IMultiFileReader *const reader;
    const double start;
    const double end;
    std::unique_ptr<CurrentStepDetectionResult> result;
    // The parameters of the last calculation.
    double threshold = 0;
    double minDuration = 0;
    // A channel chosen while another run lasted: its trace is read after it.
    bool rawPending = false;
    AnalysisPlot *rawPlot;
    QwtPlotCurve *rawCurve;
    QwtPlotCurve *stepCurve;
    AnalysisPlot *amplitudePlot;
    AnalysisPlot *durationPlot;
    HistogramCurve *amplitudeCurve;
    HistogramCurve *durationCurve;
    QAction *durationDataAction;
};

} // namespace pnq
