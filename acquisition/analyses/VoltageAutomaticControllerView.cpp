/*
 * Builds the panel for two current-threshold rules, passes its values to a
 * VoltageAutomaticController it creates at each start, and carries out that controller's
 * applyVHold requests on the GUI thread through the trial manager. Each relayed request reaches
 * onApplyVHold(bool), which, with restore on, first saves the shown protocol to a file and then
 * starts a single-shot timer whose timeout reloads and applies it. The threshold boxes follow the
 * device's current range and rescale their values when the unit changes. The relay's run is
 * cancelled on stop and on destruction, so a worker waiting on a command is released.
 */
#include "acquisition/analyses/VoltageAutomaticControllerView.h"

#include "acquisition/analyses/ViewLayout.h"
#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/controls/protocols/TrialManager.h"
#include "acquisition/device/Device.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The range is set before the decimals and the value because QDoubleSpinBox clamps a value to its
// range and rounds it to its decimals. Each box starts disabled until its checkbox is clicked.
QDoubleSpinBox *valueBox(double low, double high, int decimals, double step, double value, QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    box->setValue(value);
    box->setEnabled(false);
    return box;
}

// Threshold factor from one unit to another; 1 for any unit outside the three.
double unitFactor(const QString &from, const QString &to)
{
    // Powers of ten relative to pA; -1 marks a unit the factor ignores.
    const auto exponent = [](const QString &unit) {
        if (unit == QLatin1String("pA"))
            return 0;
        if (unit == QLatin1String("nA"))
            return 3;
        if (unit == QLatin1String("uA"))
            return 6;
        return -1;
    };
    const int a = exponent(from);
    const int b = exponent(to);
    if (a < 0 || b < 0)
        return 1.0;
    // For example, nA to pA gives 10^(3-0) = 1000, and pA to nA gives 0.001.
    return std::pow(10.0, a - b);
}

} // namespace

VoltageAutomaticControllerView::VoltageAutomaticControllerView(DeviceManager *manager, Device *device,
                                                               TrialManager *trialManager, QWidget *parent)
    : AnalysisControllerAdapter<VoltageAutomaticController>(manager, parent), device(device),
      trialManager(trialManager), configDialog(trialManager->getConfigDialog()),
      restoreTimer(new QTimer(this)), channelsCount(device->getCurrentChannelsCount()), relay(this)
{
    // This pA range with a maximum of 200 matches the boxes' initial limits, so the setRange call
    // at the end rescales from pA. For example, a device in nA turns 100 and -100 into 0.1 and
    // -0.1.
    currentRange.max = 200.0f;
    currentRange.unit = QStringLiteral("pA");
    currentRange.index = 0;
    restoreTimer->setSingleShot(true);

    QVBoxLayout *outer = viewlayout::outer(this);
    QHBoxLayout *top = viewlayout::topRow();
    auto *channelRow = new QHBoxLayout();
    channelRow->setSpacing(6);
    channelRow->addWidget(new QLabel(QStringLiteral("Channel"), this));
    channel = new QSpinBox(this);
    channel->setWrapping(true);
    channel->setFixedWidth(QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("all         ")));
    // Value 0 shows as "all" and reaches the controller as -1. Values 1..N become channels 0..N-1.
    if (channelsCount >= 2) {
        channel->setRange(0, channelsCount);
        channel->setSpecialValueText(QStringLiteral("all"));
    } else {
        // Without a current channel Qt makes this 1..1: the controller then
        // watches a channel it skips.
        channel->setRange(1, channelsCount);
    }
    channelRow->addWidget(channel);
    top->addLayout(channelRow);
    top->addStretch();
    startButton->setToolTip(QStringLiteral("Start control"));
    stopButton->setToolTip(QStringLiteral("Stop control"));
    top->addWidget(startButton);
    top->addWidget(stopButton);
    outer->addLayout(top);

    auto *group = new QGroupBox(QStringLiteral("Parameters"), this);
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(6);
    highCheck = new QCheckBox(QStringLiteral("If I >"), group);
    highThreshold = valueBox(-200, 200, 1, 0.2, 100, group);
    highUnit = new QLabel(QStringLiteral("pA"), group);
    highDuration = valueBox(0, 10000, 0, 1, 10, group);
    highVoltage = valueBox(-2000, 2000, 0, 1, 0, group);
    lowCheck = new QCheckBox(QStringLiteral("If I <"), group);
    lowThreshold = valueBox(-200, 200, 1, 0.2, -100, group);
    lowUnit = new QLabel(QStringLiteral("pA"), group);
    lowDuration = valueBox(0, 10000, 0, 1, 10, group);
    lowVoltage = valueBox(-2000, 2000, 0, 1, 0, group);
    const QVector<QWidget *> rows[] = {
        {highCheck, highThreshold, highUnit, new QLabel(QStringLiteral("for t >"), group), highDuration,
         new QLabel(QStringLiteral("ms, apply"), group), highVoltage, new QLabel(QStringLiteral("mV"), group)},
        {lowCheck, lowThreshold, lowUnit, new QLabel(QStringLiteral("for t >"), group), lowDuration,
         new QLabel(QStringLiteral("ms, apply"), group), lowVoltage, new QLabel(QStringLiteral("mV"), group)},
    };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            grid->addWidget(rows[r][c], r, c);
    restoreCheck = new QCheckBox(QStringLiteral("Restore protocol after"), group);
    restoreDelay = valueBox(1, 10000, 0, 100, 100, group);
    // The checkbox spans columns 0 to 3, so the delay box sits in column 4 under the duration
    // boxes.
    grid->addWidget(restoreCheck, 2, 0, 1, 4);
    grid->addWidget(restoreDelay, 2, 4);
    grid->addWidget(new QLabel(QStringLiteral("ms"), group), 2, 5);
    outer->addWidget(group);
    outer->addStretch();

    // Only clicked is connected, so a programmatic setChecked leaves the boxes' enabled state
    // unchanged.
    for (QDoubleSpinBox *box : {highThreshold, highDuration, highVoltage})
        connect(highCheck, &QCheckBox::clicked, box, &QWidget::setEnabled);
    for (QDoubleSpinBox *box : {lowThreshold, lowDuration, lowVoltage})
        connect(lowCheck, &QCheckBox::clicked, box, &QWidget::setEnabled);
    connect(restoreCheck, &QCheckBox::clicked, restoreDelay, &QWidget::setEnabled);
    // A change made while stopped is picked up by getNewAnalyzerInstance at the next start.
    connect(channel, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) {
        if (running && analysis)
            analysis->setChannel(value - 1);
    });
    passToController(highThreshold, &VoltageAutomaticController::setHighThCurrent);
    passToController(highDuration, &VoltageAutomaticController::setHighThDuration);
    passToController(lowThreshold, &VoltageAutomaticController::setLowThCurrent);
    passToController(lowDuration, &VoltageAutomaticController::setLowThDuration);
    connect(restoreTimer, &QTimer::timeout, this, &VoltageAutomaticControllerView::restoreProtocol);

    // This runs after the threshold boxes exist. The 1000 Hz rate holds until
    // onSamplingRateChanged reports the real one.
    setRange(device->getConfig()->getRange());
    samplingRate = 1000.0;
}

VoltageAutomaticControllerView::~VoltageAutomaticControllerView()
{
    // A worker waiting in a command goes on, and is over before the relay goes.
    relay.cancelRun();
    // This comes after cancelling because a worker blocked on a command waits for the GUI thread,
    // which this call holds.
    waitForConsumer();
}

void VoltageAutomaticControllerView::passToController(QDoubleSpinBox *box, Setter setter)
{
    connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this, setter](double value) {
        if (running && analysis)
            setter(analysis, value);
    });
}

QString VoltageAutomaticControllerView::getTag()
{
    return QStringLiteral("Voltage Automatic Controller");
}

// The same file is reused for every restore cycle. onApplyVHold creates its folder.
QString VoltageAutomaticControllerView::restoreFilePath()
{
    return QDir::homePath() + QStringLiteral("/TWK/Trials/temp.trial");
}

// The thresholds are in the unit currently shown, and the durations are in ms.
VoltageAutomaticController *VoltageAutomaticControllerView::getNewAnalyzerInstance()
{
    auto *controller = new VoltageAutomaticController(channel->value() - 1, highThreshold->value(),
                                                      highDuration->value(), lowThreshold->value(),
                                                      lowDuration->value(), samplingRate, channelsCount);
    // The worker waits until the command is carried out, or this run cancelled.
    relay.forward(controller, &VoltageAutomaticController::applyVHold, relay.beginRun(),
                  [this](bool high) { onApplyVHold(high); });
    return controller;
}

unsigned int VoltageAutomaticControllerView::getBufferSize()
{
    // This gives 50 ms of samples per batch; for example, 1000 Hz gives 50 instants.
    return unsigned(std::lround(samplingRate * 0.05));
}

void VoltageAutomaticControllerView::onStop()
{
    // Cancelling first releases a worker waiting on a command before the base class stops the
    // feed.
    relay.cancelRun();
    AnalysisControllerAdapter<VoltageAutomaticController>::onStop();
}

// The request's rule checkbox decides whether its voltage is applied; the voltage box's value is
// read at the time of the request.
void VoltageAutomaticControllerView::onApplyVHold(bool high)
{
    const bool ruleOn = (high ? highCheck : lowCheck)->isChecked();
    const double vhold = (high ? highVoltage : lowVoltage)->value();
    if (!restoreCheck->isChecked()) {
        if (ruleOn)
            onApplyVHold(vhold);
        return;
    }
    // While a restore is pending, further requests are dropped, so the file keeps the protocol
    // shown before the first command of the cycle.
    if (restoreTimer->isActive())
        return;
    const QString path = restoreFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A missing config dialog counts as a failed save.
    const bool saved = configDialog && configDialog->saveTrial(path);
    if (!ruleOn)
        return;
    onApplyVHold(vhold);
    // Without the saved protocol a restore would load whatever an earlier
    // run left there.
    if (!saved) {
        qCritical().noquote() << "The voltage protocol could not be saved to" << path
                              << "- it will not be restored";
        return;
    }
    // The delay is rounded to whole ms; for example, 100 reloads the protocol 100 ms after the
    // command.
    restoreTimer->start(int(std::lround(restoreDelay->value())));
}

// The holding voltage is set before the selector, so the single apply carries both.
void VoltageAutomaticControllerView::onApplyVHold(double vhold)
{
    if (vhold > KeepHoldingVoltage)
        trialManager->setValue(QStringLiteral("vhold"), vhold);
    trialManager->setValue(QStringLiteral("protocol"), 0);
    trialManager->apply();
}

// On failure, the tab keeps what the command set.
void VoltageAutomaticControllerView::restoreProtocol()
{
    const QString path = restoreFilePath();
    if (!configDialog || !configDialog->loadTrial(path)) {
        qCritical().noquote() << "The voltage protocol could not be restored from" << path;
        return;
    }
    trialManager->apply();
}

void VoltageAutomaticControllerView::setRange(CurrentRange_t range)
{
    QDoubleSpinBox *const thresholds[] = {highThreshold, lowThreshold};
    // Rescaled within the new limits: the old ones would clip a value going
    // to a smaller unit (0.1 nA is 100 pA, beyond a limit of 2).
    double values[] = {highThreshold->value(), lowThreshold->value()};
    // When either unit is outside pA, nA and uA, the factor is 1, so the numbers stay as they are
    // and only the labels change.
    if (range.unit != currentRange.unit) {
        const double factor = unitFactor(currentRange.unit, range.unit);
        for (double &v : values)
            v *= factor;
        highUnit->setText(range.unit);
        lowUnit->setText(range.unit);
    }
    currentRange = range;
    const double maximum = double(range.max);
    for (int i = 0; i < 2; ++i) {
        QDoubleSpinBox *box = thresholds[i];
        // A non-positive maximum keeps the previous limits, decimals and step.
        if (maximum > 0) {
            box->setRange(-maximum, maximum);
            // For example, a maximum of 200 gives floor(log10 200) = 2, so 1 decimal and a step of
            // 0.2. A maximum of 2 gives 3 decimals and a step of 0.002.
            box->setDecimals(3 - int(std::floor(std::log10(maximum))));
            box->setSingleStep(maximum / 1000);
        }
        // The value is set after the new limits, so it is clipped only by them.
        box->setValue(values[i]);
    }
}

void VoltageAutomaticControllerView::onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate)
{
    // The stored rate is used by the next start's controller and batch size.
    samplingRate = osrSamplingRate;
    if (running && analysis)
        analysis->onSamplingRateChanged(baseSamplingRate, osrSamplingRate);
}
