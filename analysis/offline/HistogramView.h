#pragma once

#include "analysis/offline/AnalysisWidget.h"

#include <QRectF>

#include <memory>

class AnalysisPlot;
class Histogram;
class HistogramCurve;
class IMultiFileReader;
class QwtPlotMarker;

namespace pnq {

namespace Ui {
class HistogramView;
}

// The samples of one current channel over a range, counted in bins of a fixed
// width: conventional bars with the busiest bin marked, or a running total.
class HistogramView : public AnalysisWidget
{
    Q_OBJECT

public:
    // A window for a recording and a range in seconds.
    HistogramView(IMultiFileReader *reader, double start, double end);
    // A window around a saved histogram (taken over), which never calculates.
    HistogramView(::Histogram *histogram, int range, QString unit, double binSize, int channel);
    ~HistogramView() override;

    QString getCsvResult() override;
    std::vector<QwtPlot *> getPlot() override;
    QString getTag() override;
    std::vector<std::pair<double, double>> getData() override;
    void addFitCurve(QVector<QPointF> points) override;
    void updateView() override;

public slots:
    void onCalcBtnClicked(bool checked = false);
    void onProcFinished(AnalysisGenerator *generator) override;
    void onLogScaleChecked(bool checked);
    void onTypeHistChange();
    void onZoomInRequest(QRectF rect);
    void onZoomOutRequest();

protected:
    bool canCalculate() const override;

private:
    Ui::HistogramView *ui;
    IMultiFileReader *const reader;
    const double start;
    const double end;
    std::unique_ptr<::Histogram> histogram;
    // The span of values the bars are built for (x and width).
    QRectF valueWindow;
    double binSize = 0;
    AnalysisPlot *plot;
    HistogramCurve *curve;
    QwtPlotMarker *peakMarker;
};

} // namespace pnq
