#pragma once

#include "analysis/offline/AnalysisWidget.h"

#include <QRectF>

#include <memory>

class AnalysisPlot;
class HistogramCurve;
class IMultiFileReader;
class ImageLabel;
class QwtPlotCurve;
struct EventDetectionResult;

namespace pnq {

namespace Ui {
class EventDetectView;
}

// Current pulses in one channel over a range: an event starts beyond the
// first threshold and ends back over the second. Shows the average times and
// the rate, the histograms of dwell and inter-event times and each event's
// mean amplitude against its dwell time.
class EventDetectView : public AnalysisWidget
{
    Q_OBJECT

public:
    // A window for a recording and a range in seconds.
    EventDetectView(IMultiFileReader *reader, double start, double end);
    // A window around a saved result (taken over), which never calculates.
    EventDetectView(EventDetectionResult *result, int channel, int range, QString unit, double firstThreshold,
                    double secondThreshold, double bin, double discardBelow, double discardAbove,
                    bool negativePulse, double start, double end);
    ~EventDetectView() override;

    QString getCsvResult() override;
    std::vector<QwtPlot *> getPlot() override;
    QString getTag() override;
    std::vector<std::pair<double, double>> getData() override;
    void addFitCurve(QVector<QPointF> points) override;
    void updateView() override;

public slots:
    void onPulseChanged(bool checked = false);
    void onCalcBtnClicked(bool checked = false);
    void onProcFinished(AnalysisGenerator *generator) override;
    void logScaleChecked(bool on);
    void onZoomInRequest(QRectF rect);
    void onZoomOutRequest();
    void onValueChanged(double value);

protected:
    bool canCalculate() const override;

private:
    // The histogram the fits take: the dwell times unless "InterEvent Histogram" is checked.
    bool dwellChosen() const;

    Ui::EventDetectView *ui;
    ImageLabel *pulsePicture;
    AnalysisPlot *dwellPlot;
    AnalysisPlot *interEventPlot;
    HistogramCurve *dwellCurve;
    HistogramCurve *interEventCurve;
    AnalysisPlot *scatterPlot;
    QwtPlotCurve *scatterCurve;
    IMultiFileReader *const reader;
    std::unique_ptr<EventDetectionResult> result;
    QAction *interEventDataAction;
    const double start;
    const double end;
    // The parameters of the last calculation.
    double bin = 0;
    double firstThreshold = 0;
    double secondThreshold = 0;
    double discardBelow = 0;
    double discardAbove = 0;
    bool negativePulse = false;
};

} // namespace pnq
