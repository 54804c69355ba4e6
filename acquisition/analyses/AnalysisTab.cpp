/*
 * Builds the six analysis views as tabs and wires each one only to the tab signals it uses. The
 * histogram and I/V views get no rate. Only RC estimation gets channel-off, the C max update and
 * its start and stop requests. Only the I/V view gets the y-axis limits, and only the noise view
 * gets offset correction. The tab widget is made parentless and handed to the dock by setWidget()
 * at the end.
 */
#include "acquisition/analyses/AnalysisTab.h"

#include "acquisition/analyses/EventDetectionView.h"
#include "acquisition/analyses/FFTView.h"
#include "acquisition/analyses/HistogramAnalysisView.h"
#include "acquisition/analyses/IvAnalysisView.h"
#include "acquisition/analyses/NoiseReporterView.h"
#include "acquisition/analyses/RCEstimationView.h"
#include "acquisition/recording/LabBookEvent.h"

#include <QTabWidget>

AnalysisTab::AnalysisTab(DeviceManager *manager, Device *device, TrialManager *trialManager, QWidget *parent)
    : QDockWidget(parent)
{
    setWindowTitle(QStringLiteral("Analysis"));
    auto *tabs = new QTabWidget();

    // Every view's entries leave as the tab's own.
    const auto passLabBook = [this](AnalysisController *view) {
        connect(view, &AnalysisController::labBookEvent, this, &AnalysisTab::labBookEvent);
    };
    const auto takeLabbookActive = [this](AnalysisController *view) {
        connect(this, &AnalysisTab::labbookActiveChange, view, &AnalysisController::setLabbookActive);
    };
    // Member-function connections to the controller's virtual slots: each
    // reaches the view's own override.
    const auto takeRate = [this](AnalysisController *view) {
        connect(this, &AnalysisTab::rateChanged, view, &AnalysisController::onSamplingRateChanged);
    };
    const auto takeRange = [this](AnalysisController *view) {
        connect(this, &AnalysisTab::onRangeChanged, view, &AnalysisController::setRange);
    };

    // Each view is a child of the tab widget and is deleted with it.
    auto *rc = new RCEstimationView(manager, device, trialManager, tabs);
    tabs->addTab(rc, QStringLiteral("RC estimation"));
    takeLabbookActive(rc);
    takeRate(rc);
    passLabBook(rc);
    connect(rc, &RCEstimationView::rcEstimationStart, this, &AnalysisTab::rcEstimationStart);
    connect(rc, &RCEstimationView::rcEstimationStop, this, &AnalysisTab::rcEstimationStop);
    takeRange(rc);
    // Connected after takeRange(rc), so on a range change the view's setRange() runs before
    // calculateCMax(); qOverload picks the CurrentRange_t overload of that slot.
    connect(this, &AnalysisTab::onRangeChanged, rc, qOverload<CurrentRange_t>(&RCEstimationView::calculateCMax));
    connect(this, &AnalysisTab::chOff, rc, &RCEstimationView::onChOff);

    auto *histogram = new HistogramAnalysisView(manager, device, tabs);
    tabs->addTab(histogram, QStringLiteral("Histogram"));
    takeRange(histogram);
    passLabBook(histogram);
    takeLabbookActive(histogram);

    auto *events = new EventDetectionView(manager, device, tabs);
    tabs->addTab(events, QStringLiteral("Event detection"));
    takeRate(events);
    // Seeds 1000 for both rates directly, since the rate signal has not fired yet; with no
    // detector, the events view only stores the value.
    events->onSamplingRateChanged(1000, 1000);
    takeRange(events);
    passLabBook(events);
    takeLabbookActive(events);

    auto *fft = new FFTView(manager, device, tabs);
    // The same seeding, made before the rate connection exists; the direct call does not depend on
    // it.
    fft->onSamplingRateChanged(1000, 1000);
    takeRange(fft);
    takeRate(fft);
    tabs->addTab(fft, QStringLiteral("FFT"));
    passLabBook(fft);
    takeLabbookActive(fft);

    auto *iv = new IvAnalysisView(manager, device, tabs);
    tabs->addTab(iv, QStringLiteral("I/V graph"));
    takeRange(iv);
    passLabBook(iv);
    takeLabbookActive(iv);
    // Only the I/V view takes the per-channel y-axis limits.
    connect(this, &AnalysisTab::currentYAxisChanged, iv, &IvAnalysisView::onCurrentYAxisChanged);

    auto *noise = new NoiseReporterView(manager, device, tabs);
    noise->onSamplingRateChanged(1000, 1000);
    tabs->addTab(noise, QStringLiteral("Noise"));
    takeRate(noise);
    takeRange(noise);
    passLabBook(noise);
    takeLabbookActive(noise);
    // Offset correction runs both ways: the enable state goes in, and the view's request to apply
    // offsets comes out as the tab's own signal.
    connect(this, &AnalysisTab::enableOffsetCorrection, noise, &NoiseReporterView::onEnableOffsetCorrection);
    connect(noise, &NoiseReporterView::applyOffsetsCorrection, this, &AnalysisTab::applyOffsetsCorrection);

    tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setWidget(tabs);
}

QTabWidget *AnalysisTab::tabWidget() const
{
    // Null if the dock's widget is not a QTabWidget.
    return qobject_cast<QTabWidget *>(widget());
}
