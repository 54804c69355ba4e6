/*
 * Turns batches of device packets into the sweep that the plots draw, and holds the display
 * settings the GUI asks for. GUI slots only record requests under the settings mutex.
 * receiveBuffer runs on the consumer's worker and adopts those requests at the start of each
 * batch: first the range, then the rate and cut, then the window. It then copies the trigger,
 * feeds the batch to the core and signals the plots. The curves read the core's arrays in place,
 * and each one reports its own deletion back so that its slot here becomes null.
 */
#include "acquisition/display/RealTimePlotModel.h"

#include "acquisition/display/PlotPreferences.h"
#include "acquisition/display/PlotRules.h"
#include "common/pipeline/PipelineSync.h"

#include <QDebug>
#include <QFile>
#include <QPen>

using pipelinesync::Locker;

namespace {

void registerDisplayMetaTypes()
{
    registerConfigMetaTypes();
    qRegisterMetaType<QVector<double>>("QVector<double>");
    qRegisterMetaType<RealTimePlotModel::TriggerMode>();
}

} // namespace

RealTimePlotModel::RealTimePlotModel(unsigned int channels, QVector<double> configuration)
    : TimeOutConsumer<DataPacket>(TimeoutMs),
      n(channels),
      core(channels),
      configuration(std::move(configuration)),
      grayMarks(int(channels), false),
      channelColors(int(channels))
{
    registerDisplayMetaTypes();
    threadName = QStringLiteral("Display");
    // Index n, one past the channels, is the voltage curve. Each curve's callback nulls its own
    // slot, so a curve that a plot deletes is not deleted again by the destructor and gets no more
    // pens.
    for (unsigned int c = 0; c <= n; ++c) {
        const QString title = c < n ? QString("Ch %1").arg(c + 1) : QString("Vc");
        curves.push_back(new SweepCurve(title, core.sweepArrays(), c, [this, c] { curves[c] = nullptr; }));
    }
    setPenPrefs();
    trigger.channel = n;
    // Both ranges start equal, so the first batch emits no rangeChanged.
    appliedRange = requestedRange = CurrentRange_t{1.0f, "pA", 0};
    calculateTime();
    initializeFilters();
    assignClosestFilter(appliedRate);
}

RealTimePlotModel::~RealTimePlotModel()
{
    // receiveBuffer() uses this object's members: its worker ends first.
    stop();
    waitForWorker();
    // A curve still attached to a plot would read freed arrays at the next
    // redraw; deleting it detaches it.
    for (size_t c = 0; c < curves.size(); ++c)
        delete curves[c];
}

void RealTimePlotModel::receiveBuffer(std::vector<DataPacket> *batch)
{
    if (batch->empty())
        return;
    setCurrentRange();
    setFrequency();

    bool timeApplied = false;
    bool track;
    double shownWindow;
    {
        // Under one lock the window, trigger and tracking flag are read as one set. The worker's
        // trigger copy is what waitForTriggerEvent sees during the feed, so a GUI change made
        // mid-batch waits for the next batch.
        Locker lock(settingsMutex);
        if (windowPending) {
            window = pendingWindow;
            windowPending = false;
            layOutSweep();
            timeApplied = true;
        }
        batchTrigger = trigger;
        track = trackBaseline;
        shownWindow = window;
    }
    if (timeApplied)
        emit timeComputed();

    // Any stored packet restarts the patience count. A batch spent entirely waiting for the
    // trigger counts toward the notice below.
    if (core.feed(*batch, batchTrigger).accepted > 0)
        triggerCountdown = TriggerPatience;

    // For a window of one second or less the plots get time 0 instead of the sweep's write time.
    const double position = shownWindow > 1 ? core.sweepTime() : 0.0;
    QVector<double> means;
    if (track && core.takeBaselineMeans(&means))
        emit dataUpdated(position, means);
    else
        emit dataUpdated(position);

    // The countdown reaches zero after 20 batches with nothing stored from the start, or after 19
    // following the last batch that stored something. It then restarts, so while no edge comes the
    // notice repeats.
    if (--triggerCountdown <= 0) {
        triggerCountdown = TriggerPatience;
        emit dataUpdated(0.0);
        emit triggering();
    }
}

bool RealTimePlotModel::waitForTriggerEvent(const DataPacket &current, const DataPacket &previous)
{
    return core.waitForTrigger(current, previous, batchTrigger);
}

// Only max and unit are compared. A unit change multiplies the values already stored by
// utils::unitFactor(old, new), while a change of max alone keeps them. The rescale takes the
// arrays' mutex inside the settings mutex, which keeps the documented lock order.
bool RealTimePlotModel::setCurrentRange()
{
    CurrentRange_t range;
    {
        Locker lock(settingsMutex);
        if (requestedRange.max == appliedRange.max && requestedRange.unit == appliedRange.unit)
            return false;
        if (requestedRange.unit != appliedRange.unit)
            core.rescale(utils::unitFactor(appliedRange.unit, requestedRange.unit));
        appliedRange = requestedRange;
        range = appliedRange;
    }
    // Emitted unlocked, so a receiver may call back.
    emit rangeChanged(range);
    return true;
}

bool RealTimePlotModel::setFrequency()
{
    Locker lock(settingsMutex);
    const bool cutChanged = requestedCut != appliedCut;
    appliedCut = requestedCut;
    const bool rateChanged = requestedRate != appliedRate;
    if (rateChanged) {
        appliedRate = requestedRate;
        // Between 640 and 2560 Hz (at 100 ms) a quarter of the time-out keeps
        // the redraws smooth.
        const qint64 t = requestedTimeout;
        const double perBatch = 1000.0 / double(t);
        // With a 100 ms time-out, perBatch is 10. At 1000 Hz, 2*1000/128 ≈ 15.6 > 10 and
        // 0.5*1000/128 ≈ 3.9 < 10, so the time-out becomes 25 ms. At 5000 Hz, 0.5*5000/128 ≈ 19.5
        // is not below 10, so it stays 100 ms.
        const bool quarter = 2 * appliedRate / 128 > perBatch && perBatch > 0.5 * appliedRate / 128;
        timeout.store(quarter ? t / 4 : t);
        layOutSweep();
    }
    if (cutChanged || rateChanged)
        assignClosestFilter(appliedRate);
    return rateChanged;
}

void RealTimePlotModel::calculateTime()
{
    Locker lock(settingsMutex);
    layOutSweep();
}

void RealTimePlotModel::layOutSweep()
{
    core.layOut(window, appliedRate);
    // pendingWindow follows the applied window. A selectTimeWindow call therefore replaces any
    // window still pending, and the next batch re-adopts the selected one.
    pendingWindow = window;
}

void RealTimePlotModel::initializeFilters()
{
    cutFrequencies = {-1, 500, 1000, 2000, 5000, 10000};
    QFile table(":/iirsCoeffs.dat");
    table.open(QIODevice::ReadOnly);
    core.setFilterTable(IirFilter::readTable(table, cutFrequencies));
    table.close();
}

const IirFilter *RealTimePlotModel::findClosestFilter(double rate) const
{
    return core.findClosestFilter(appliedCut, rate);
}

void RealTimePlotModel::assignClosestFilter(double rate)
{
    core.selectFilter(appliedCut, rate);
}

QwtPlotCurve *RealTimePlotModel::getChannelCurve(unsigned int ch) const
{
    // Index n, the voltage, is refused here; getVcCurve returns it instead. A valid index still
    // gives null once its curve has been deleted.
    if (ch >= n) {
        qDebug().noquote() << "Out of bound on RealTimePlotModel::getChannelCurve";
        return nullptr;
    }
    return curves[ch];
}

QwtPlotCurve *RealTimePlotModel::getVcCurve() const
{
    return curves[n];
}

RealTimePlotModel::TriggerMode RealTimePlotModel::getTriggerMode() const
{
    Locker lock(settingsMutex);
    return TriggerMode(trigger.mode);
}

CurrentRange_t RealTimePlotModel::getRange() const
{
    Locker lock(settingsMutex);
    return appliedRange;
}

void RealTimePlotModel::onCurrentRangeChanged(CurrentRange_t r)
{
    Locker lock(settingsMutex);
    requestedRange = r;
}

void RealTimePlotModel::onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate)
{
    Q_UNUSED(baseSamplingRate)
    Locker lock(settingsMutex);
    requestedRate = osrSamplingRate;
}

void RealTimePlotModel::onCutFrequencyChanged(int idx)
{
    if (idx < 0 || idx >= cutFrequencies.size())
        return;
    Locker lock(settingsMutex);
    requestedCut = idx;
}

void RealTimePlotModel::onPushTimeWindow(double val)
{
    Locker lock(settingsMutex);
    pendingWindow = val;
    windowPending = true;
}

void RealTimePlotModel::updateTimeWindow()
{
    {
        Locker lock(settingsMutex);
        if (!windowPending)
            return;
        window = pendingWindow;
        windowPending = false;
        layOutSweep();
    }
    emit timeComputed();
}

void RealTimePlotModel::selectTimeWindow(double seconds)
{
    Locker lock(settingsMutex);
    // This is applied at once, not at the next batch. The layout takes the arrays' mutex, so it
    // waits for any draw or packet that holds it.
    window = seconds;
    layOutSweep();
}

void RealTimePlotModel::setTriggerMode(RealTimePlotModel::TriggerMode tm)
{
    Locker lock(settingsMutex);
    trigger.mode = SweepCore::TriggerMode(tm);
}

void RealTimePlotModel::setTriggerValue(double value)
{
    Locker lock(settingsMutex);
    trigger.level = value;
}

void RealTimePlotModel::setTriggerChannel(unsigned int channel)
{
    if (channel > n)
        return;
    Locker lock(settingsMutex);
    trigger.channel = channel;
}

void RealTimePlotModel::onTrackBaseline(bool flag)
{
    Locker lock(settingsMutex);
    trackBaseline = flag;
}

void RealTimePlotModel::setPenPrefs()
{
    penWidth = PlotPreferences::getPenSize();
    for (unsigned int c = 0; c < n; ++c)
        channelColors[int(c)] =
            darkMode ? PlotPreferences::getDarkModeColor(c) : PlotPreferences::getPlotColor(c);
    vcColor = darkMode ? PlotPreferences::getVcDarkModeColor() : PlotPreferences::getVcPlotColor();
    updatePlotMode();
}

void RealTimePlotModel::updatePlotMode()
{
    for (unsigned int c = 0; c <= n; ++c)
        updatePlotMode(c);
}

void RealTimePlotModel::updatePlotMode(unsigned int ch)
{
    // A ch beyond n is treated as the voltage. A gray mark, which only channels can have, wins
    // over black-and-white, which wins over the curve's own colour. Deleted curves are skipped.
    const unsigned int c = qMin(ch, n);
    QColor color;
    if (c < n && grayMarks.at(int(c)))
        color = Qt::darkGray;
    else if (blackWhiteMode)
        color = darkMode ? Qt::white : Qt::black;
    else
        color = c < n ? channelColors.at(int(c)) : vcColor;
    if (curves[c])
        curves[c]->setPen(color, penWidth, Qt::SolidLine);
}

void RealTimePlotModel::setDarkMode(bool dm)
{
    darkMode = dm;
    setPenPrefs();
}

void RealTimePlotModel::setBlackWhiteMode(bool bw)
{
    blackWhiteMode = bw;
    updatePlotMode();
}

void RealTimePlotModel::setGrayMode(int chIdx, bool gm)
{
    // Negative and voltage indexes are ignored. Every pen is refreshed, not only chIdx's.
    if (chIdx < 0 || unsigned(chIdx) >= n)
        return;
    grayMarks[chIdx] = gm;
    updatePlotMode();
}
