/*
 * Builds a connected device's live-plot area in two layouts that share the model's curves: a
 * splitter with a grid of per-channel plots over the Vc plot, and one overlapped plot carrying
 * every curve. Only one layout is visible at a time. overlapChecked hands the curves to that
 * layout, and routeUpdates reconnects the model's data updates to its plots alone. Per-channel
 * on/off state in offedChannels and shownChannels decides which channel plots are visible and how
 * the grid is refilled. plots, offedChannels and shownChannels share the channel index, and
 * plots[n] is the Vc plot.
 */
#include "acquisition/display/PlotTab.h"

#include "acquisition/display/PlotRules.h"
#include "acquisition/display/RealTimePlotModel.h"

#include <QDebug>
#include <QGridLayout>
#include <QIcon>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>
#include <qwt_legend.h>
#include <qwt_plot_curve.h>

namespace {
constexpr int SplitUnit = 1000;
}

// n is declared before lockedOffChannels in the class, so it is set before that vector is sized
// from it. The channel count is read once, so every per-channel vector here has n entries for the
// tab's life.
PlotTab::PlotTab(RealTimePlotModel *model, GuiConfig *guiConfig, QVector<double> cutFrequencies)
    : QWidget(nullptr),
      model(model),
      guiConfig(guiConfig),
      cutFrequencies(std::move(cutFrequencies)),
      n(int(model->getCurrentChannelsCount())),
      lockedOffChannels(n, false)
{
    // Both layouts are built first because building them registers the plot mirrors and sets the
    // has*Delegates flags that createAllChannelsControls reads.
    defaultLayout = createDefaultLayout();
    overlappedPlot = createOverlappedLayout();

    // The plots scroll when the tab is smaller than their minimum sizes: a
    // plot squeezed below its axes would be laid out again at every redraw.
    auto *plotArea = new QScrollArea;
    plotArea->setObjectName("plotArea");
    plotArea->setFrameShape(QFrame::NoFrame);
    plotArea->setWidgetResizable(true);
    auto *plotsWidget = new QWidget;
    auto *plotsBox = new QVBoxLayout(plotsWidget);
    plotsBox->setContentsMargins(0, 0, 0, 0);
    plotsBox->setSpacing(0);
    plotsBox->addWidget(defaultLayout);
    plotsBox->addWidget(overlappedPlot);
    plotArea->setWidget(plotsWidget);

    auto *box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // This creates baselineBtn and hideOffBtn, which overlapChecked and onHideOffChannels use, so
    // it must run before overlapChecked below.
    box->addLayout(createAllChannelsControls());
    box->addWidget(plotArea);
    box->addLayout(createControlBar());
    setLayout(box);

    overlappedPlot->hide();
    // Hands the curves to the channel plots, routes the model's updates to them and enables the
    // baseline button; without this call no plot receives data.
    overlapChecked(false);

    connect(model, &RealTimePlotModel::timeComputed, this, &PlotTab::onTimeComputed);
    connect(this, &PlotTab::pushTimeWindow, model, &RealTimePlotModel::onPushTimeWindow);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

PlotTab::~PlotTab()
{
    qInfo().noquote() << "Plot tab deleted";
}

QWidget *PlotTab::createDefaultLayout()
{
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    splitter->setContentsMargins(0, 0, 0, 0);

    channelsGrid = new QGridLayout;
    channelsGrid->setObjectName("channelsGrid");
    channelsGrid->setContentsMargins(0, 0, 0, 0);
    channelsGrid->setSpacing(0);
    offedChannels.clear();
    shownChannels.clear();
    for (int i = 0; i < n; ++i) {
        auto *plot = new RealTimePlot(RTP_CHANNEL_PLOT, QStringLiteral("Ch %1").arg(i + 1));
        plot->addCurve(model->getChannelCurve(unsigned(i)));
        plot->enablePickers(true);
        plots.append(plot);
        // Queued, so setScale runs later from the event loop rather than inside the model's emit.
        connect(model, &RealTimePlotModel::rangeChanged, plot, &RealTimePlot::setScale, Qt::QueuedConnection);
        connect(plot, &RealTimePlot::maximizationRequest, this, &PlotTab::maximizationRequest);
        connect(plot, &RealTimePlot::zoomResetRequest, this, &PlotTab::onZoomResetRequest);
        connect(plot, &RealTimePlot::zoomInRequest, this, &PlotTab::zoomIn);
        connect(plot, &RealTimePlot::zoomOutRequest, this, &PlotTab::zoomOut);
        // Adds this channel's configured mirror buttons to the plot. The overlapped plot repeats
        // this for the same channel, so a channel can have one mirror in each layout.
        findAndSetDelegates(i, plot, RTP_CHANNEL_PLOT);
        // The first placement uses four rows, filled column by column, so channel 5 (i = 4) lands
        // at row 0, column 1. rearrangeShownChannels later recomputes the rows.
        channelsGrid->addWidget(plot, i % 4, i / 4);
        offedChannels.append(false);
        shownChannels.append(true);
    }

    auto *vcGrid = new QGridLayout;
    vcGrid->setContentsMargins(0, 0, 0, 0);
    vcGrid->setSpacing(0);
    // The Vc plot gets no mirrors and no range, maximization or reset connections, and it zooms
    // through zoomVcIn.
    auto *vc = new RealTimePlot(RTP_VC_PLOT, QStringLiteral("Vc"));
    vc->addCurve(model->getVcCurve());
    vc->getPlot()->setTitle(QStringLiteral("Vc"), false);
    vc->getPlot()->setXUnit(QStringLiteral("s"));
    vc->getPlot()->setYUnit(QStringLiteral("mV"));
    vc->enablePickers(true);
    // The Vc plot is appended after the n channel plots, so it is always plots[n]; routeUpdates,
    // overlapChecked and replotAll rely on that position.
    plots.append(vc);
    connect(vc, &RealTimePlot::zoomInRequest, this, &PlotTab::zoomVcIn);
    connect(vc, &RealTimePlot::zoomOutRequest, this, &PlotTab::zoomOut);
    vcGrid->addWidget(vc, 0, 0);

    for (QGridLayout *grid : {channelsGrid, vcGrid}) {
        auto *pane = new QWidget;
        pane->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        pane->setLayout(grid);
        splitter->addWidget(pane);
    }
    // Extra height is shared 2:1. The initial sizes below use the same ratio, so 600 pixels become
    // 400 for the channels and 200 for Vc.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 1);
    // The first split too: a third for the voltage, scaled to the room there is.
    splitter->setSizes({2 * SplitUnit, SplitUnit});
    return splitter;
}

RealTimePlot *PlotTab::createOverlappedLayout()
{
    auto *plot = new RealTimePlot(RTP_OVERLAPPED_PLOT, nullptr, true);
    plot->setMinimumSize(100, 100);
    plot->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    plot->getPlot()->setTitle(QStringLiteral("[mV]"), false);
    plot->enablePickers(true);
    connect(model, &RealTimePlotModel::rangeChanged, plot, &RealTimePlot::setScale, Qt::QueuedConnection);
    connect(plot, &RealTimePlot::zoomInRequest, this, &PlotTab::zoomOverlappedIn);
    connect(plot, &RealTimePlot::zoomOutRequest, this, &PlotTab::zoomOut);

    // These are the same model curve objects the channel plots use; overlapChecked hands them to
    // whichever layout is shown.
    for (int i = 0; i < n; ++i) {
        plot->addCurve(model->getChannelCurve(unsigned(i)));
        findAndSetDelegates(i, plot, RTP_OVERLAPPED_PLOT);
    }
    QwtPlotCurve *vc = model->getVcCurve();
    // Vc sits on the right axis so that its scale is separate from the channels' left axis.
    vc->setYAxis(QwtPlot::yRight);
    plot->addCurve(vc);
    AnalysisPlot *p = plot->getPlot();
    p->enableAxis(QwtPlot::yRight);
    // Both y axes start at plus or minus 200, and x starts at 0 to 2, matching timeWindow's
    // default of 2 seconds.
    p->setAxisScale(QwtPlot::yLeft, -200, 200);
    p->setAxisScale(QwtPlot::yRight, -200, 200);
    p->setAxisScale(QwtPlot::xBottom, 0, 2);

    auto *legend = new QwtLegend;
    legend->setDefaultItemMode(QwtLegendData::Checkable);
    p->insertLegend(legend, QwtPlot::BottomLegend);
    connect(legend, &QwtLegend::checked, plot, &RealTimePlot::selectCurve);
    plot->checkAllCurves();
    return plot;
}

void PlotTab::routeUpdates(bool overlap)
{
    // The old routes are dropped first, so the hidden layout's plots stop receiving data and a
    // plot routed again does not get each update twice.
    for (const QMetaObject::Connection &c : qAsConst(updateConnections))
        disconnect(c);
    updateConnections.clear();

    const auto plain = QOverload<double>::of(&RealTimePlotModel::dataUpdated);
    const auto withBaseline = QOverload<double, QVector<double>>::of(&RealTimePlotModel::dataUpdated);
    // channel < 0: the plot ignores the baseline means.
    auto route = [&](RealTimePlot *plot, int channel) {
        updateConnections << connect(model, plain, plot, QOverload<double>::of(&RealTimePlot::onDataUpdated));
        updateConnections << connect(model, withBaseline, plot,
                                     [plot, channel](double time, const QVector<double> &baseline) {
                                         if (channel >= 0 && channel < baseline.size())
                                             plot->onDataUpdated(time, baseline[channel]);
                                         else
                                             plot->onDataUpdated(time);
                                     });
    };
    if (overlap) {
        route(overlappedPlot, -1);
    } else {
        for (int i = 0; i < n; ++i)
            route(plots[i], i);
        route(plots[n], -1);
    }
}

bool PlotTab::overlapShown() const
{
    // isVisibleTo answers within the tab's own tree, so the result holds even while the tab itself
    // is hidden.
    return overlappedPlot->isVisibleTo(this);
}

void PlotTab::overlapChecked(bool overlap)
{
    QwtPlotCurve *vc = model->getVcCurve();
    if (!overlap) {
        overlappedPlot->setCurvesVisible();
        // Baseline tracking applies only to this layout, the one routed with per-channel means.
        baselineBtn->setEnabled(true);
        for (int i = 0; i < n; ++i) {
            plots[i]->setCurve(model->getChannelCurve(unsigned(i)));
            if (!hasChOnDelegates)
                continue;
            // The channel's first on/off mirror, from either layout, decides the pen. If that
            // mirror is unchecked, the channel is off and its plot is drawn grey.
            for (const DelegatingMapItem_t *mirror : qAsConst(chOnMirrors)) {
                if (mirror->channel == i) {
                    plots[i]->setGrayMode(!static_cast<QPushButton *>(mirror->widget)->isChecked());
                    break;
                }
            }
        }
        vc->setYAxis(QwtPlot::yLeft);
        plots[n]->setCurve(vc);
        routeUpdates(false);
        overlappedPlot->hide();
        defaultLayout->show();
    } else {
        // click() is used rather than setChecked, so the clicked signal reaches the model and
        // tracking stops before the button is disabled.
        if (baselineBtn->isChecked())
            baselineBtn->click();
        baselineBtn->setEnabled(false);
        for (int i = 0; i < n; ++i)
            overlappedPlot->setCurve(model->getChannelCurve(unsigned(i)));
        vc->setYAxis(QwtPlot::yRight);
        overlappedPlot->setCurve(vc);
        routeUpdates(true);
        // Once every curve has been handed back, the legend's checked curves are restored.
        overlappedPlot->restoreCheckedCurves();
        overlappedPlot->getPlot()->updateLayout();
        defaultLayout->hide();
        overlappedPlot->show();
    }
    // Replots both layouts, not only the one now shown.
    replotAll();
}

void PlotTab::replotAll()
{
    for (RealTimePlot *plot : qAsConst(plots))
        plot->getPlot()->replot();
    overlappedPlot->getPlot()->replot();
}

void PlotTab::onTimeComputed()
{
    // Every plot, including Vc and the overlapped plot, takes its x span from timeWindow, which
    // starts at 2 seconds.
    for (RealTimePlot *plot : qAsConst(plots))
        plot->setTimeScale(timeWindow);
    overlappedPlot->setTimeScale(timeWindow);
}

void PlotTab::onHideOffChannels(bool flag)
{
    hidingOffChannels = flag;
    // hideOffBtn is null when the configuration gives no on/off mirrors, because the button is
    // then never made.
    if (hideOffBtn) {
        hideOffBtn->setToolTip(flag ? QStringLiteral("Show switched off channels")
                                    : QStringLiteral("Hide switched off channels"));
        hideOffBtn->setIcon(QIcon(flag ? QStringLiteral(":/imgs/show.png") : QStringLiteral(":/imgs/hide.png")));
    }
    for (int i = 0; i < n; ++i) {
        // Only switched-off plots change visibility. A channel counts as shown unless it is off
        // while hiding is on.
        if (offedChannels[i])
            plots[i]->setVisible(!hidingOffChannels);
        shownChannels[i] = !offedChannels[i] || !hidingOffChannels;
    }
    rearrangeShownChannels();
}

void PlotTab::rearrangeShownChannels()
{
    // Deleting a taken layout item frees only the item, not the plot widget, which is placed again
    // below.
    while (QLayoutItem *item = channelsGrid->takeAt(0))
        delete item;
    // Shown plots are packed column by column with no gaps. With three rows, the fifth shown plot
    // (k = 4) goes to row 1, column 1.
    const int rows = utils::channelGridRows(int(shownChannels.count(true)));
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (!shownChannels[i])
            continue;
        channelsGrid->addWidget(plots[i], k % rows, k / rows);
        ++k;
    }
}

// Toggles. The first call hides every other channel plot, and the next call shows them again,
// except off channels while hiding is on. The Vc plot at plots[n] is never touched.
void PlotTab::maximizationRequest(RealTimePlot *plot)
{
    for (int i = 0; i < n; ++i) {
        if (plots[i] == plot)
            continue;
        plots[i]->setVisible(hidingOffChannels ? maximized && !offedChannels[i] : maximized);
    }
    maximized = !maximized;
}

void PlotTab::onDisableForSaving(bool disableFlag)
{
    if (!hasChOnDelegates)
        return;
    if (allChOnBtn)
        allChOnBtn->setEnabled(!disableFlag);
    // Disabling keeps switched-on mirrors usable and locks every switched-off one until
    // re-enabled. Enabling unlocks all of them.
    for (const DelegatingMapItem_t *mirror : qAsConst(chOnMirrors)) {
        auto *button = static_cast<QPushButton *>(mirror->widget);
        if (!disableFlag) {
            button->setEnabled(true);
            lockedOffChannels[mirror->channel] = false;
        } else if (!button->isChecked()) {
            // Not recorded: it must not come back on before the recording ends.
            button->setEnabled(false);
            lockedOffChannels[mirror->channel] = true;
        }
    }
}
