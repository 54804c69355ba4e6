#pragma once

#include "analysis/offline/AnalysisWidget.h"

#include <QRectF>
#include <QVector>

#include <memory>
#include <vector>

class AnalysisPlot;
class IMultiFileReader;
class QwtPlotCurve;

namespace pnq {

namespace Ui {
class FFTView;
}

// The spectrum of one current channel over a range: the one-sided power
// spectral density averaged over the whole blocks of the chosen length that
// fit in the range, shown as its square root (or squared) against frequency.
class FFTView : public AnalysisWidget
{
    Q_OBJECT

public:
    // A window for a recording and a range in seconds.
    FFTView(IMultiFileReader *reader, double start, double end);
    // A window around a saved spectrum (taken over), which never calculates.
    FFTView(std::vector<double> *spectrum, int channel, int bins, double samplingRate);
    ~FFTView() override;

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
    void onSquareValueChecked(bool squared);
    void onZoomInRequest(QRectF rect);
    void onZoomOutRequest();

protected:
    bool canCalculate() const override;

private:
    QString yTitle(bool squared) const;

    Ui::FFTView *ui;
    IMultiFileReader *const reader;
    // The transform length of each entry of the bins list.
    QVector<int> lengths;
    AnalysisPlot *plot;
    QwtPlotCurve *curve;
    QVector<QPointF> points;
    std::unique_ptr<std::vector<double>> spectrum;
    const double start;
    const double end;
    double step = 1;
    // The bins entry of the spectrum shown, and of the run under way.
    QString binsText;
    QString pendingBinsText;
};

} // namespace pnq
