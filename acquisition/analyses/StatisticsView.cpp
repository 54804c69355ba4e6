#include "acquisition/analyses/StatisticsView.h"

#include "acquisition/analyses/AnalyzerAdapter.h"
#include "acquisition/analyses/VoltageStatistics.h"
#include "acquisition/device/Device.h"
#include "common/analysis/BestUnitForValue.h"

#include "ui_StatisticsView.h"

#include <QPixmap>

#include <utility>

namespace {

const char *const LedOn = ":/imgs/red_led.png";
const char *const LedOff = ":/imgs/red_led_off.png";

// The value rescaled with its prefix letter (when the letter is a known
// prefix), and its unit: the letter that came back and the second character.
std::pair<double, QString> scaled(double value, QChar letter, const QString &second)
{
    utils::bestUnitForValue(value, letter);
    return {value, (letter.isNull() ? QString() : QString(letter)) + second};
}

const char *const MeanHead = "Mean: ";
const char *const StdHead = " Std: ";

QString figure(const char *head, double value, const QString &unit)
{
    return head + QString::number(value, 'f', 3) + " " + unit;
}

// Room for the widest figure the label shows: a sign, three digits before
// the point (a rescaled magnitude below 100 may round up to 100.000) and the
// widest prefix. Fixed, so that the panel neither cuts a figure nor changes
// its width from one figure to the next.
void keepRoomForFigures(QLabel *label, const char *head)
{
    const QString shown = label->text();
    int widest = 0;
    for (QChar prefix : utils::unitPrefixes()) {
        label->setText(figure(head, -100.0, QString(prefix) + "A"));
        widest = qMax(widest, label->sizeHint().width());
    }
    label->setText(shown);
    label->setMinimumWidth(widest);
}

} // namespace

StatisticsView::StatisticsView(DeviceManager *manager, Device *device, QWidget *parent)
    : AnalysisController(manager, parent), ui(new Ui::StatisticsView)
{
    registerConfigMetaTypes();
    ui->setupUi(this);
    currentRange = CurrentRange_t{200.0f, QStringLiteral("pA"), 0};

    const int channels = device->getCurrentChannelsCount();
    if (channels < 1)
        analysis = new VoltageStatistics(0, samplingRate, currentRange);
    else
        analysis = new Statistics(unsigned(channels), samplingRate, currentRange);
    adapter = new AnalyzerAdapter(BatchSize, analysis);

    // Filled before the box is connected: the labels keep the form's texts
    // until the first batch.
    if (channels > 0) {
        for (int c = 1; c <= channels; ++c)
            ui->chSelCb->addItem(QStringLiteral("Ch%1").arg(c));
    } else {
        ui->chSelCb->addItem(QStringLiteral("Vc"));
    }
    ui->chSelCb->setCurrentIndex(0);
    ensurePolished();
    keepRoomForFigures(ui->lbl_mean, MeanHead);
    keepRoomForFigures(ui->lbl_std, StdHead);
    // At least 300, and never less than the figures need.
    setMinimumWidth(qMax(300, minimumSizeHint().width()));
    // A two-line panel in its dock: the controller's minimum height is meant
    // for the analysis pages.
    setMinimumHeight(0);

    onStart();

    connect(device->getConfig(), &Config::onRangeChanged, analysis, &Statistics::setRange, Qt::QueuedConnection);
    connect(analysis, &Statistics::saturating, this, &StatisticsView::onSaturation);
    connect(ui->chSelCb, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &StatisticsView::onChannelChanged);
    connect(device, &Device::outOfSync, this, &StatisticsView::onSampleLoss, Qt::QueuedConnection);

    for (QTimer *timer : {&saturationIndicator, &sampleLossIndicator}) {
        timer->setSingleShot(true);
        timer->setInterval(IndicatorMs);
    }
    connect(&saturationIndicator, &QTimer::timeout, this, &StatisticsView::onExitSaturation);
    connect(&sampleLossIndicator, &QTimer::timeout, this, &StatisticsView::onExitSampleLoss);
}

StatisticsView::~StatisticsView()
{
    // The worker must be out of the analysis before it goes; the consumer
    // itself is the controller's (or, still listed, the manager's).
    waitForConsumer();
    delete analysis;
}

ContentConsumer<DataPacket> *StatisticsView::getNewConsumerInstance()
{
    return adapter;
}

void StatisticsView::updateView()
{
    StaStatistics_t record;
    if (!analysis->resultCopy(&record))
        return;
    const QString unit = record.range.unit;
    const QChar letter = unit.isEmpty() ? QChar() : unit.at(0);
    const QString second = unit.size() > 1 ? QString(unit.at(1)) : QString();

    const auto [mean, meanUnit] = scaled(record.mean, letter, second);
    const auto [deviation, deviationUnit] = scaled(record.stdDev, letter, second);
    ui->lbl_mean->setText(figure(MeanHead, mean, meanUnit));
    ui->lbl_std->setText(figure(StdHead, deviation, deviationUnit));

    emit labBookAverages(ui->chSelCb->currentIndex() + 1, mean, meanUnit, record.vcMean, QStringLiteral("mV"));
}

void StatisticsView::onChannelChanged(int index)
{
    ui->lbl_mean->setText(QStringLiteral("-"));
    ui->lbl_std->setText(QStringLiteral("-"));
    analysis->setChannel(index);
}

namespace {

// A burst of signals lights the lamp once, for the timer's time from the first.
void light(QLabel *lamp, QTimer &timer)
{
    if (timer.isActive())
        return;
    lamp->setPixmap(QPixmap(LedOn));
    timer.start();
}

} // namespace

void StatisticsView::onSaturation()
{
    light(ui->saturationLed, saturationIndicator);
}

void StatisticsView::onExitSaturation()
{
    ui->saturationLed->setPixmap(QPixmap(LedOff));
}

void StatisticsView::onSampleLoss()
{
    light(ui->sampleLossLed, sampleLossIndicator);
}

void StatisticsView::onExitSampleLoss()
{
    ui->sampleLossLed->setPixmap(QPixmap(LedOff));
}
