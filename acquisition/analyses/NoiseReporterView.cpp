/*
 * Shows, exports and logs the noise reporter's last window, and can save the current means as
 * open-circuit offsets. The period spin box sets the window length as seconds times sampling rate,
 * and range or rate changes drop the window in progress. The reporter is reused across starts, so
 * updateView, the CSV, the lab book and saveOffsets all read one result through resultCopy.
 */
#include "acquisition/analyses/NoiseReporterView.h"

#include "acquisition/config/OffsetsFile.h"
#include "acquisition/device/Device.h"
#include "acquisition/recording/LabBookEventNoiseReport.h"
#include "common/analysis/BestUnitForValue.h"
#include "common/analysis/CsvLocale.h"
#include "common/widgets/Seam.h"

#include <QDebug>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextStream>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// A value rescaled from its prefix letter, and the letter that came back;
// a letter that is no prefix leaves both as they are.
std::pair<double, QString> scaled(double value, QChar letter)
{
    utils::bestUnitForValue(value, letter);
    return {value, letter.isNull() ? QString() : QString(letter)};
}

QChar firstLetter(const QString &unit)
{
    // Gives a null letter for an empty unit; otherwise the unit's first character is taken as its
    // prefix, for example 'p' from "pA".
    return unit.isEmpty() ? QChar() : unit.at(0);
}

QString shown(double value, QChar letter, const QString &unit)
{
    const auto [v, prefix] = scaled(value, letter);
    // Six significant digits, then the prefix returned by scaled and the base unit.
    return QString::number(v, 'g', 6) + " " + prefix + unit;
}

} // namespace

NoiseReporterView::NoiseReporterView(DeviceManager *manager, Device *device, QWidget *parent)
    : AnalysisControllerAdapter<NoiseReporter>(manager, parent), device(device), config(device->getConfig()),
      offsetsFilePath(config->offsetsFilePath), currentChannels(device->getCurrentChannelsCount()),
      showVc(config->noiseReportShowVc)
{
    currentRange = config->getRange();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(2);
    auto *controls = new QHBoxLayout();
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(2);
    auto *periodRow = new QHBoxLayout();
    periodRow->setSpacing(6);
    periodRow->addWidget(new QLabel(QStringLiteral("Computation period [s]"), this));
    period = new QDoubleSpinBox(this);
    period->setRange(1.0, 10.0);
    period->setSingleStep(0.5);
    period->setDecimals(1);
    period->setValue(2.0);
    // Without keyboard tracking, valueChanged fires only when an edit is committed, so typing does
    // not reset the window at each keystroke.
    period->setKeyboardTracking(false);
    periodRow->addWidget(period);
    controls->addLayout(periodRow);
    auto *filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    controls->addWidget(filler);
    for (QPushButton *button : {startButton, exportButton, stopButton, labBookButton})
        controls->addWidget(button);
    saveButton = new QPushButton(QStringLiteral("Save\noffsets"), this);
    saveButton->setToolTip(QStringLiteral("Save computed current offsets if you want to activate\n"
                                          "open-circuit offset correction (see Advanced menu)"));
    // Stays disabled until onEnableOffsetCorrection(true).
    saveButton->setEnabled(false);
    controls->addWidget(saveButton);
    outer->addLayout(controls);

    // One row per current channel, plus a last row for the voltage when showVc is set.
    model = new QStandardItemModel(currentChannels + (showVc ? 1 : 0), 3, this);
    model->setHorizontalHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Mean"), QStringLiteral("RMS")});
    table = new QTableView(this);
    table->setModel(model);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    outer->addWidget(table);

    connect(period, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &NoiseReporterView::setComputationPeriod);
    connect(saveButton, &QPushButton::clicked, this, &NoiseReporterView::saveOffsets);
}

QString NoiseReporterView::getTag()
{
    return QStringLiteral("NoiseReport");
}

int NoiseReporterView::windowLength(double seconds) const
{
    // 2 s at 1250 Hz gives 2500 instants; lround rounds half away from zero.
    return int(std::lround(seconds * samplingRate));
}

NoiseReporter *NoiseReporterView::getNewAnalyzerInstance()
{
    // Reusing the reporter keeps the window in progress and the last result across a stop and a
    // start.
    if (analysis)
        return analysis;
    return new NoiseReporter(currentChannels, windowLength(period->value()));
}

void NoiseReporterView::onSamplingRateChanged(double, double osrSamplingRate)
{
    // The new window is set before the restarted consumer feeds the reporter.
    if (running) {
        onStop();
        samplingRate = osrSamplingRate;
        SeamClock::instance().sleepMs(RestartPauseMs);
        if (analysis)
            analysis->setDataLenForComputation(windowLength(period->value()));
        onStart();
        return;
    }
    // While stopped, the rate is only stored and the reporter's window resized, which also drops
    // the partial window summed at the old rate.
    samplingRate = osrSamplingRate;
    if (analysis)
        analysis->setDataLenForComputation(windowLength(period->value()));
}

void NoiseReporterView::setRange(CurrentRange_t range)
{
    currentRange = range;
    // Dropping the window in progress keeps one window from mixing samples of two ranges. The last
    // result stays until the next window completes.
    if (analysis)
        analysis->reset();
}

void NoiseReporterView::setLabbookActive(bool active)
{
    labBookButton->setVisible(active);
}

void NoiseReporterView::setComputationPeriod(double seconds)
{
    if (analysis)
        analysis->setDataLenForComputation(windowLength(seconds));
}

void NoiseReporterView::onEnableOffsetCorrection(bool enabled)
{
    saveButton->setEnabled(enabled);
}

void NoiseReporterView::updateView()
{
    if (!analysis)
        return;
    const QVector<NoiseReportItem_t> items = analysis->resultCopy();
    const QChar letter = firstLetter(currentRange.unit);
    // Both bounds guard against a result shorter than the table. Each refresh replaces every cell
    // with a new item.
    for (int i = 0; i < currentChannels && i < items.size(); ++i) {
        model->setItem(i, 0, new QStandardItem(QString::number(i + 1)));
        model->setItem(i, 1, new QStandardItem(shown(items[i].mean, letter, QStringLiteral("A"))));
        model->setItem(i, 2, new QStandardItem(shown(items[i].rms, letter, QStringLiteral("A"))));
    }
    if (showVc && !items.isEmpty()) {
        // The last item is the voltage because the reporter appends it after the current channels.
        // 'm' is passed because the voltage is in mV, so the helper may move it to another prefix.
        const NoiseReportItem_t &vc = items.last();
        model->setItem(currentChannels, 0, new QStandardItem(QStringLiteral("Vc")));
        model->setItem(currentChannels, 1, new QStandardItem(shown(vc.mean, QChar('m'), QStringLiteral("V"))));
        model->setItem(currentChannels, 2, new QStandardItem(shown(vc.rms, QChar('m'), QStringLiteral("V"))));
    }
}

void NoiseReporterView::onLabBookClicked()
{
    // Nobody to own the entries: making them would only leak them.
    if (!analysis || !isSignalConnected(QMetaMethod::fromSignal(&AnalysisController::labBookEvent)))
        return;
    const QVector<NoiseReportItem_t> items = analysis->resultCopy();
    const QChar letter = firstLetter(currentRange.unit);
    // One entry per current channel, numbered from 1, each with its own prefix for mean and RMS.
    // The voltage is not logged.
    for (int i = 0; i < currentChannels && i < items.size(); ++i) {
        auto *event = new LabBookEventNoiseReport();
        event->channel = i + 1;
        const auto [mean, meanPrefix] = scaled(items[i].mean, letter);
        const auto [rms, rmsPrefix] = scaled(items[i].rms, letter);
        event->meanCurrent = mean;
        event->meanCurrentUnit = meanPrefix + "A";
        event->rmsCurrent = rms;
        event->rmsCurrentUnit = rmsPrefix + "A";
        emit labBookEvent(event);
    }
}

QString NoiseReporterView::getCsvResult()
{
    if (!analysis)
        return QString();
    // Values go out in the range unit or in mV without rescaling, formatted with the locale
    // utils::csvLocale picks for this separator. Blank lines separate the settings, current and
    // voltage sections.
    const QVector<NoiseReportItem_t> items = analysis->resultCopy();
    const QString sep = getCsvSeparator();
    const QLocale locale = utils::csvLocale(QLocale(), sep);
    const auto number = [&](double value) { return locale.toString(value, 'g', 6); };
    const QString unit = currentRange.unit;

    QString body;
    QTextStream out(&body);
    out << "Sampling Rate [Hz]" << sep << number(samplingRate) << "\n";
    out << "Range [" << unit << "]" << sep << number(double(currentRange.max)) << "\n";
    out << "Computation period [s]" << sep << number(period->value()) << "\n";
    out << "\n";
    out << "Current channel" << sep << "Mean [" << unit << "]" << sep << "RMS [" << unit << "]\n";
    for (int i = 0; i < currentChannels && i < items.size(); ++i)
        out << i + 1 << sep << number(items[i].mean) << sep << number(items[i].rms) << "\n";
    out << "\n";
    if (showVc && !items.isEmpty()) {
        out << "Voltage channel" << sep << "Mean [mV]" << sep << "RMS [mV]\n";
        out << "Vc" << sep << number(items.last().mean) << sep << number(items.last().rms) << "\n";
        out << "\n";
    }
    out.flush();
    return body;
}

void NoiseReporterView::saveOffsets(bool)
{
    if (!analysis)
        return;
    const QVector<NoiseReportItem_t> items = analysis->resultCopy();
    QVector<double> means;
    // Only current-channel means are saved; the voltage item is left out.
    for (int c = 0; c < currentChannels && c < items.size(); ++c)
        means << items[c].mean;

    // The file's second dimension is the sampling mode in force, which the
    // device's correction reads; a range or mode the table has no block for
    // must not overwrite the flag or another block.
    QVector<double> table = config->offsets.toVector();
    const int range = currentRange.index;
    const int mode = config->getMode();
    if (!utils::setOffsetsBlock(table, range, mode, means)) {
        // Nothing is written in this case: the file and config->offsets stay as they were.
        qCritical().noquote() << QStringLiteral("Offsets not saved: the offsets table has no block for range %1 "
                                                "and sampling mode %2")
                                     .arg(range)
                                     .arg(mode);
        return;
    }
    // The first three table entries go to the file as rounded integers, along with the whole
    // table.
    utils::saveOffsets(offsetsFilePath, int(std::lround(table[0])), int(std::lround(table[1])),
                       int(std::lround(table[2])), table);
    // The in-memory offsets are replaced only after the block was set, so they match the table
    // just passed to the file.
    config->offsets = QList<double>::fromVector(table);

    const QMessageBox::StandardButton answer = Seam::instance().message(
        this, QMessageBox::Question, QStringLiteral("Offset Correction Application"),
        QStringLiteral("Open-input current offsets are saved for the actual range/sampling rate configuration.\n"
                       "Do you want to apply the correction?\n"
                       "Click \"No\" if you want to compute offsets for other range/sampling rate configurations."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The question defaults to No; only Yes emits applyOffsetsCorrection(true).
    if (answer == QMessageBox::Yes)
        emit applyOffsetsCorrection(true);
}
