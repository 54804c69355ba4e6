/*
 * Builds one MembraneMonitorButton per current channel and runs a MembraneRuptureMonitor whose
 * switchOff signal reaches onSwitchOff through the relay. onStart and onStop flip every button's
 * monitoring look, and onStop cancels the relay run so a worker waiting on the GUI thread is
 * released. Rate and range changes reach the monitor only while it runs.
 */
#include "acquisition/analyses/MembraneRuptureMonitorView.h"

#include "acquisition/analyses/MembraneMonitorButton.h"
#include "acquisition/analyses/ViewLayout.h"
#include "acquisition/device/Device.h"
#include "acquisition/display/PlotTab.h"
#include "acquisition/recording/LabBookEventMembraneMonitor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

MembraneRuptureMonitorView::MembraneRuptureMonitorView(DeviceManager *manager, Device *device, PlotTab *plotTab,
                                                       QWidget *parent)
    : AnalysisControllerAdapter<MembraneRuptureMonitor>(manager, parent), device(device),
      currentChannels(std::max(device->getCurrentChannelsCount(), 0)), relay(this)
{
    QVBoxLayout *outer = viewlayout::outer(this);
    QHBoxLayout *top = viewlayout::topRow();
    top->addWidget(new QLabel(QStringLiteral("Click play button to start\nmonitoring membrane ruptures."), this));
    auto *filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    top->addWidget(filler);
    startButton->setToolTip(QStringLiteral("Start monitor"));
    stopButton->setToolTip(QStringLiteral("Stop monitor"));
    top->addWidget(startButton);
    top->addWidget(stopButton);
    outer->addLayout(top);
    outer->addWidget(new QLabel(QStringLiteral("Switched off channels are not monitored.\n"
                                               "Click the buttons below for switched off\n"
                                               "channels if you want to turn them back on\n"
                                               "into monitoring state."),
                                this));

    auto *grid = new QGridLayout();
    for (int i = 0; i < currentChannels; ++i) {
        auto *button = new MembraneMonitorButton(this);
        button->channel = i;
        // Four rows per column: channel index 5 goes to row 1, column 1, and ten channels fill
        // three columns.
        grid->addWidget(button, i % 4, i / 4);
        buttons.append(button);
        if (plotTab)
            plotTab->updateDelegateButtonsList(i, button, GCF_DELEGATE_CH_ON);
    }
    outer->addLayout(grid);
}

MembraneRuptureMonitorView::~MembraneRuptureMonitorView()
{
    // A worker waiting in a switch-off goes on, and is over before the relay goes.
    relay.cancelRun();
    waitForConsumer();
}

QString MembraneRuptureMonitorView::getTag()
{
    return QStringLiteral("Membrane Rupture Monitor");
}

MembraneRuptureMonitor *MembraneRuptureMonitorView::getNewAnalyzerInstance()
{
    auto *monitor =
        new MembraneRuptureMonitor(MinDurationMs, device->getConfig()->getRange(), samplingRate, currentChannels);
    // The worker waits until the switch-off is done, or this run cancelled.
    relay.forward(monitor, &MembraneRuptureMonitor::switchOff, relay.beginRun(),
                  [this](int channel) { onSwitchOff(channel); });
    return monitor;
}

unsigned int MembraneRuptureMonitorView::getBufferSize()
{
    // Fifty milliseconds of samples, rounded: 1250 Hz gives lround(62.5) = 63.
    return unsigned(std::lround(samplingRate * 0.05));
}

void MembraneRuptureMonitorView::onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate)
{
    // Stored even when stopped, so the next monitor instance is built with it.
    samplingRate = osrSamplingRate;
    if (running && analysis)
        analysis->onSamplingRateChanged(baseSamplingRate, osrSamplingRate);
}

void MembraneRuptureMonitorView::setRange(CurrentRange_t range)
{
    // While stopped nothing is forwarded; a monitor made later reads the range from the device
    // configuration.
    if (running && analysis)
        analysis->setCurrentRange(range);
}

void MembraneRuptureMonitorView::onStart()
{
    // The buttons take the monitoring look before the base start.
    for (MembraneMonitorButton *button : qAsConst(buttons))
        button->onEnable(true);
    AnalysisController::onStart();
}

void MembraneRuptureMonitorView::onStop()
{
    for (MembraneMonitorButton *button : qAsConst(buttons))
        button->onEnable(false);
    // Cancelling the run before the base stop releases a worker blocked in a switch-off.
    relay.cancelRun();
    AnalysisControllerAdapter<MembraneRuptureMonitor>::onStop();
}

void MembraneRuptureMonitorView::onSwitchOff(int channelIndex)
{
    // click(), unlike setChecked(), emits clicked, so the button's own look update and any other
    // listeners run just as for a user click. A channel that is already off is not clicked back
    // on.
    if (channelIndex >= 0 && channelIndex < buttons.size() && buttons[channelIndex]->isChecked())
        buttons[channelIndex]->click();
    // Nobody to own the entry: making it would only leak it.
    if (!isSignalConnected(QMetaMethod::fromSignal(&AnalysisController::labBookEvent)))
        return;
    auto *event = new LabBookEventMembraneMonitor();
    // The lab book counts channels from 1, so index 2 becomes channel 3. The entry is written even
    // when the button was already off.
    event->channel = channelIndex + 1;
    emit labBookEvent(event);
}
