#include "acquisition/display/RealTimePlotModel.h"

#include "acquisition/display/PlotPreferences.h"
#include "acquisition/display/PlotRules.h"
#include "common/pipeline/PipelineSync.h"

#include <QDebug>
#include <QFile>
#include <QPen>

#include <algorithm>
#include <cfloat>
#include <cmath>

using pipelinesync::Locker;

namespace {

constexpr unsigned int Capacity = SweepArrays::Capacity;
constexpr int Taps = IirFilter::Taps;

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
      configuration(std::move(configuration)),
      baselineSums(channels, 0.0),
      inputs(size_t(Taps) * channels, 0.0),
      outputs(size_t(Taps) * channels, 0.0),
      filtered(channels, 0.0),
      arrays(channels + 1),
      maxima(channels + 1, -DBL_MAX),
      minima(channels + 1, DBL_MAX),
      grayMarks(int(channels), false),
      channelColors(int(channels))
{
    registerDisplayMetaTypes();
    for (unsigned int c = 0; c <= n; ++c) {
        const QString title = c < n ? QString("Ch %1").arg(c + 1) : QString("Vc");
        curves.push_back(new SweepCurve(title, arrays, c, [this, c] { curves[c] = nullptr; }));
    }
    setPenPrefs();
    trigger.channel = n;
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

    std::fill(baselineSums.begin(), baselineSums.end(), 0.0);
    storedPoints = 0;
    const DataPacket *previous = &batch->front();
    for (const DataPacket &packet : *batch) {
        filter(packet);
        {
            Locker lock(arrays.mutex);
            if (!waitForTriggerEvent(packet, *previous)) {
                store(packet);
                triggerCountdown = TriggerPatience;
            }
        }
        previous = &packet;
    }

    double position = 0;
    if (shownWindow > 1) {
        Locker lock(arrays.mutex);
        position = arrays.time[writePosition];
    }
    if (track && sweepComplete && storedPoints > 0) {
        QVector<double> means(static_cast<int>(n));
        for (unsigned int c = 0; c < n; ++c)
            means[int(c)] = baselineSums[c] / storedPoints;
        sweepComplete = false;
        emit dataUpdated(position, means);
    } else {
        emit dataUpdated(position);
    }

    if (--triggerCountdown <= 0) {
        triggerCountdown = TriggerPatience;
        emit dataUpdated(0.0);
        emit triggering();
    }
}

void RealTimePlotModel::filter(const DataPacket &packet)
{
    // Slot k of a ring holds the values k packets back; the slots never
    // overlap, and saying so (restrict) lets the compiler run channels side by side.
    const size_t p = size_t(ringPosition);
    auto in = [&](size_t k) { return inputs.data() + (p + k) % Taps * n; };
    auto out = [&](size_t k) { return outputs.data() + (p + k) % Taps * n; };
    double *__restrict x0 = in(0);
    double *__restrict y0 = out(0);
    const double *__restrict x1 = in(1), *__restrict x2 = in(2), *__restrict x3 = in(3),
                             *__restrict x4 = in(4), *__restrict x5 = in(5);
    const double *__restrict y1 = out(1), *__restrict y2 = out(2), *__restrict y3 = out(3),
                             *__restrict y4 = out(4), *__restrict y5 = out(5);
    double *__restrict result = filtered.data();

    // A packet may carry fewer currents than the display shows (a protocol
    // switch): the channels it lacks read 0.
    const unsigned int given = unsigned(qBound(0, packet.getCurrentChannelsCount(), int(n)));
    for (unsigned int c = 0; c < given; ++c)
        x0[c] = double(packet.getValue(int(c)));
    std::fill(x0 + given, x0 + n, 0.0);

    const double *b = selected.b;
    const double *a = selected.a;
    const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4], b5 = b[5];
    const double a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5];
    for (unsigned int c = 0; c < n; ++c) {
        double v = b0 * x0[c];
        v += b1 * x1[c] - a1 * y1[c];
        v += b2 * x2[c] - a2 * y2[c];
        v += b3 * x3[c] - a3 * y3[c];
        v += b4 * x4[c] - a4 * y4[c];
        v += b5 * x5[c] - a5 * y5[c];
        y0[c] = v;
        result[c] = v;
    }
    ringPosition = (ringPosition + Taps - 1) % Taps;
}

void RealTimePlotModel::store(const DataPacket &packet)
{
    const unsigned int points = arrays.points.load(std::memory_order_relaxed);
    const double vc = double(packet.vc);
    if (stepLength == 1) {
        for (unsigned int c = 0; c < n; ++c) {
            arrays.curve(c)[writePosition] = filtered[c];
            baselineSums[c] += filtered[c];
        }
        arrays.curve(n)[writePosition] = vc;
        ++storedPoints;
        // A sweep stores N + 1 samples; the curves draw the first N.
        if (++writePosition > points) {
            writePosition = 0;
            sweepComplete = true;
        }
        return;
    }

    for (unsigned int c = 0; c < n; ++c) {
        if (filtered[c] > maxima[c])
            maxima[c] = filtered[c];
        if (filtered[c] < minima[c])
            minima[c] = filtered[c];
    }
    if (vc > maxima[n])
        maxima[n] = vc;
    if (vc < minima[n])
        minima[n] = vc;
    if (pairCountdown == 0) {
        for (unsigned int c = 0; c <= n; ++c) {
            arrays.curve(c)[writePosition] = maxima[c];
            arrays.curve(c)[writePosition + 1] = minima[c];
            if (c < n)
                baselineSums[c] += maxima[c] + minima[c];
            maxima[c] = -DBL_MAX;
            minima[c] = DBL_MAX;
        }
        storedPoints += 2;
        pairCountdown = int(stepLength);
        writePosition += 2;
        if (writePosition >= points) {
            writePosition = 0;
            sweepComplete = true;
        }
    }
    --pairCountdown;
}

bool RealTimePlotModel::waitForTriggerEvent(const DataPacket &current, const DataPacket &previous)
{
    if (writePosition != 0 || batchTrigger.mode == NoTrigger)
        return false;
    auto value = [this](const DataPacket &p) {
        const unsigned int ch = batchTrigger.channel;
        if (ch >= n)
            return double(p.vc);
        return int(ch) < p.getCurrentChannelsCount() ? double(p.getValue(int(ch))) : 0.0;
    };
    const double now = value(current);
    const double before = value(previous);
    const double level = batchTrigger.level;
    bool hit = false;
    if (batchTrigger.mode == RisingEdge)
        hit = before < level && level <= now;
    else if (batchTrigger.mode == FallingEdge)
        hit = before > level && level >= now;
    if (!hit)
        return true;
    pairCountdown = 0; // the first pair is stored at the trigger
    return false;
}

bool RealTimePlotModel::setCurrentRange()
{
    CurrentRange_t range;
    {
        Locker lock(settingsMutex);
        if (requestedRange.max == appliedRange.max && requestedRange.unit == appliedRange.unit)
            return false;
        if (requestedRange.unit != appliedRange.unit) {
            const double f = utils::unitFactor(appliedRange.unit, requestedRange.unit);
            Locker data(arrays.mutex);
            const unsigned int points = arrays.points.load();
            for (unsigned int c = 0; c < n; ++c) {
                double *v = arrays.curve(c);
                for (unsigned int i = 0; i < points; ++i)
                    v[i] *= f;
            }
        }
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
    Locker lock(arrays.mutex);
    // A window that no 32-bit count holds (there is no limit on zooming out)
    // saturates.
    const double wanted = std::round(window * appliedRate);
    const quint32 n0 = !(wanted > 0) ? 0u : wanted >= 4294967295.0 ? 0xFFFFFFFFu : quint32(wanted);
    const double rate = appliedRate > 0 ? appliedRate : 0;
    unsigned int points;
    double step;
    if (n0 < Capacity) {
        points = n0;
        step = rate > 0 ? 1 / rate : 0;
        stepLength = 1;
    } else {
        quint32 m = n0;
        quint32 d = 1;
        while (m > 8191) {
            m /= 2;
            d *= 2;
        }
        points = m / 2;
        step = rate > 0 ? 2.0 * d / rate : 0;
        stepLength = 4 * d;
    }
    pairCountdown = int(stepLength);
    for (unsigned int i = 0; i <= points; ++i)
        arrays.time[i] = i * step;
    arrays.points.store(points);
    pendingWindow = window;
    if (writePosition >= points)
        writePosition = 0;
}

void RealTimePlotModel::initializeFilters()
{
    cutFrequencies = {-1, 500, 1000, 2000, 5000, 10000};
    QFile table(":/iirsCoeffs.dat");
    table.open(QIODevice::ReadOnly);
    filters = IirFilter::readTable(table, cutFrequencies);
    table.close();
}

const IirFilter *RealTimePlotModel::findClosestFilter(double rate) const
{
    if (appliedCut < 0 || appliedCut >= filters.size())
        return nullptr;
    const IirFilter *best = nullptr;
    double bestDistance = 0;
    for (const IirFilter &f : filters.at(appliedCut)) {
        const double distance = std::fabs(f.samplingRate - rate);
        if (!best || distance < bestDistance) {
            best = &f;
            bestDistance = distance;
        }
    }
    return best;
}

void RealTimePlotModel::assignClosestFilter(double rate)
{
    const IirFilter *f = findClosestFilter(rate);
    selected = f ? *f : IirFilter::passThrough();
    std::fill(inputs.begin(), inputs.end(), 0.0);
    std::fill(outputs.begin(), outputs.end(), 0.0);
}

QwtPlotCurve *RealTimePlotModel::getChannelCurve(unsigned int ch) const
{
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
    return trigger.mode;
}

CurrentRange_t RealTimePlotModel::getRange() const
{
    Locker lock(settingsMutex);
    return appliedRange;
}

unsigned int RealTimePlotModel::getStepLength() const
{
    Locker lock(arrays.mutex);
    return stepLength;
}

unsigned int RealTimePlotModel::getWritePosition() const
{
    Locker lock(arrays.mutex);
    return writePosition;
}

double RealTimePlotModel::getTime(unsigned int i) const
{
    Locker lock(arrays.mutex);
    return i < Capacity ? arrays.time[i] : 0.0;
}

double RealTimePlotModel::getSample(unsigned int c, unsigned int i) const
{
    Locker lock(arrays.mutex);
    return c <= n && i < Capacity ? arrays.curve(c)[i] : 0.0;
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
    window = seconds;
    layOutSweep();
}

void RealTimePlotModel::setTriggerMode(RealTimePlotModel::TriggerMode tm)
{
    Locker lock(settingsMutex);
    trigger.mode = tm;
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
    if (chIdx < 0 || unsigned(chIdx) >= n)
        return;
    grayMarks[chIdx] = gm;
    updatePlotMode();
}
