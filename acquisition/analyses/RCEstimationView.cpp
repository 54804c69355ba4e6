/*
 * The RC estimation page: two check boxes choose capacitance, resistance or both; parameter groups
 * edit copies of the trial manager's protocol controls; and a table shows one row per channel. On
 * start, getNewAnalyzerInstance stages each chosen protocol in the trial manager, validates it and
 * returns to holding, then applies the first protocol to measure. Protocol switches asked for by
 * the worker go through the relay, which blocks the worker until the GUI thread has applied them;
 * stop and destruction cancel the run. updateView, emitLabs and getCsvResult all read a locked
 * copy of the result.
 */
#include "acquisition/analyses/RCEstimationView.h"

#include "acquisition/analyses/ViewLayout.h"
#include "acquisition/controls/inputs/TrialSignAbsWidget.h"
#include "acquisition/controls/protocols/TrialManager.h"
#include "acquisition/device/Device.h"
#include "acquisition/recording/LabBookEventRCEstimation.h"
#include "common/analysis/BestUnitForValue.h"
#include "common/analysis/CsvLocale.h"
#include "common/widgets/HoverPicture.h"
#include "common/widgets/LabelWithImage.h"
#include "common/widgets/Seam.h"
#include "common/widgets/SpinBox.h"
#include "common/widgets/StoredSetting.h"

#include <QCheckBox>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by Entry values, so its order follows that enumeration. It only names missing parameters
// in log messages.
const char *const EntryTags[] = {"rcesthold", "rcestperiod", "cestamp", "cestperiod",
                                 "restamp",   "restpulse",   "restperiod", "restne"};

QChar firstLetter(const QString &unit)
{
    // An empty unit gives a null QChar, which matches none of the letters the callers test.
    return unit.isEmpty() ? QChar() : unit.at(0);
}

// A value with its prefix letter rescaled; the letter that came back.
QString prefixed(double &value, QChar letter)
{
    utils::bestUnitForValue(value, letter);
    return QString(letter);
}

QLabel *rightAligned(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QGridLayout *parameterGrid(QGroupBox *group)
{
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(6);
    return grid;
}

LabelWithImage *helpIcon(QWidget *parent)
{
    auto *icon = new LabelWithImage(parent);
    icon->setFixedSize(32, 32);
    icon->setScaledContents(true);
    icon->setPixmap(QPixmap(QStringLiteral(":imgs/help.png")));
    return icon;
}

} // namespace

RCEstimationView::RCEstimationView(DeviceManager *manager, Device *device, TrialManager *trialManager,
                                   QWidget *parent)
    : AnalysisControllerAdapter<RCEstimation>(manager, parent), config(device->getConfig()), device(device),
      trialManager(trialManager), relay(this)
{
    QVBoxLayout *outer = viewlayout::outer(this);

    QHBoxLayout *top = viewlayout::topRow();
    capacitanceCheck = new QCheckBox(QStringLiteral("Capacitance"), this);
    resistanceCheck = new QCheckBox(QStringLiteral("Resistance"), this);
    capacitanceCheck->setChecked(true);
    resistanceCheck->setChecked(true);
    top->addWidget(capacitanceCheck);
    top->addWidget(resistanceCheck);
    top->addStretch();
    for (QPushButton *button : {startButton, exportButton, stopButton, labBookButton})
        top->addWidget(button);
    continuousCheck = new QCheckBox(QStringLiteral("Continuous\nlabbook notes"), this);
    continuousCheck->hide();
    top->addWidget(continuousCheck);
    connect(capacitanceCheck, &QCheckBox::clicked, this, [this] { reset(); });
    connect(resistanceCheck, &QCheckBox::clicked, this, [this] { reset(); });

    // After the controller's own button wiring, so that its slots run first.
    connect(continuousCheck, &QCheckBox::toggled, this, &RCEstimationView::continuouslyCheckBoxSelectionChanged);
    connect(startButton, &QPushButton::clicked, continuousCheck, &QCheckBox::setDisabled);
    connect(stopButton, &QPushButton::clicked, continuousCheck, &QCheckBox::setEnabled);
    connect(stopButton, &QPushButton::clicked, labBookButton, &QPushButton::setChecked);
    // Runs after the controller's own start slot, so the start is announced only when that slot
    // has left the view running.
    connect(startButton, &QPushButton::clicked, this, [this] {
        if (running)
            emit rcEstimationStart();
    });
    connect(stopButton, &QPushButton::clicked, this, &RCEstimationView::rcEstimationStop);

    rcComponents = trialManager->getRcComponents();
    rcLabels = trialManager->getRcLabels();
    // Padding with null up to Entries keeps every Entry index in range; copyOf and setEntry then
    // find a null and skip that parameter.
    rcComponents.resize(Entries);
    rcLabels.resize(Entries);
    // With one shared period parameter, both groups show a copy of it, and both protocols write
    // their period into it.
    sharedPeriod = rcComponents[SharedPeriod] != nullptr;
    // When this is false, no triangular group is built, and the wave's period and cMax come from
    // config->triangularA and triangularB.
    triangularParameters = config->noTriangular;

    if (triangularParameters)
        collectTriangularInfo();
    collectSealTestInfo();

    auto *groups = new QHBoxLayout();
    groups->setContentsMargins(0, 0, 0, 0);
    if (triangularGroup)
        groups->addWidget(triangularGroup);
    groups->addWidget(sealTestGroup);

    // A negative channel count gives an empty table.
    const int rows = std::max(device->getCurrentChannelsCount(), 0);
    model = new QStandardItemModel(rows, 3, this);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("Channel"), QStringLiteral("Capacitance"), QStringLiteral("Resistance")});
    auto *table = new QTableView(this);
    table->setModel(model);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    outer->addLayout(top);
    outer->addLayout(groups);
    outer->addWidget(table);
    // This rate is used for buffer sizes and new analyses until onSamplingRateChanged delivers the
    // real one.
    samplingRate = 1000.0;
    channelsOff = QBitArray(rows);
    // Without the triangular group, collectTriangularInfo never ran, so cMax is computed here from
    // the configuration constants.
    if (!triangularGroup)
        calculateCMax();
}

RCEstimationView::~RCEstimationView()
{
    // A worker waiting in a protocol request goes on, and is over before the
    // relay it uses goes.
    relay.cancelRun();
    waitForConsumer();
}

TrialSignAbsWidget *RCEstimationView::copyOf(Entry entry)
{
    // A parameter that is absent or of another widget type gives null, and the caller leaves out
    // its label and control.
    auto *source = dynamic_cast<TrialSignAbsWidget *>(rcComponents[entry]);
    if (!source) {
        qInfo().noquote() << "RC estimation: no voltage-protocol parameter tagged" << EntryTags[entry]
                          << "- its control is left out";
        return nullptr;
    }
    return new TrialSignAbsWidget(source);
}

TrialSignAbsWidget *RCEstimationView::control(Entry entry) const
{
    switch (entry) {
    case TriAmplitude:
        return triAmplitudeControl;
    case SealAmplitude:
        return sealAmplitudeControl;
    case SealPulse:
        return sealPulseControl;
    case SharedPeriod:
    // SharedPeriod answers with the triangular copy; the seal group holds a second copy of the
    // same parameter.
    case TriPeriod:
        return triPeriodControl;
    case SealPeriod:
        return sealPeriodControl;
    default:
        return nullptr;
    }
}

double RCEstimationView::valueOf(const TrialSignAbsWidget *control, double fallback)
{
    // Without a control, the value last taken is kept, starting from the member's initial value.
    return control ? control->value() : fallback;
}

void RCEstimationView::collectTriangularInfo()
{
    triangularGroup = new QGroupBox(QStringLiteral("Triangular parameters"), this);
    QGridLayout *grid = parameterGrid(triangularGroup);
    connect(capacitanceCheck, &QCheckBox::clicked, this, &RCEstimationView::parameterGroupEnable);

    const Entry periodEntry = sharedPeriod ? SharedPeriod : TriPeriod;
    triAmplitudeControl = copyOf(TriAmplitude);
    triPeriodControl = copyOf(periodEntry);
    if (triAmplitudeControl) {
        // Lets the amplitude wrap around its limits; each change recomputes cMax.
        triAmplitudeControl->setWrapping(true);
        grid->addWidget(rightAligned(rcLabels[TriAmplitude] + " [mV]", triangularGroup), 0, 0);
        grid->addWidget(triAmplitudeControl, 0, 1);
        connect(triAmplitudeControl, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                qOverload<double>(&RCEstimationView::calculateCMax));
    }
    if (triPeriodControl) {
        grid->addWidget(rightAligned(rcLabels[periodEntry] + " [ms]", triangularGroup), 0, 2);
        grid->addWidget(triPeriodControl, 0, 3);
        connect(triPeriodControl, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                qOverload<double>(&RCEstimationView::calculateCMax));
    }
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    LabelWithImage *help = helpIcon(triangularGroup);
    grid->addWidget(help, 0, 5, 2, 1);
    attachHoverPicture(this, help, QStringLiteral(":imgs/trial/tri_par2.png"));

    // The text is red in every palette group, so it stays red while the group is disabled.
    cMaxText = new QLabel(triangularGroup);
    QPalette red = cMaxText->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        red.setColor(group, QPalette::WindowText, Qt::red);
    cMaxText->setPalette(red);
    cMaxText->setAlignment(Qt::AlignCenter);
    grid->addWidget(cMaxText, 1, 0, 1, 4);
    calculateCMax();
}

void RCEstimationView::collectSealTestInfo()
{
    sealTestGroup = new QGroupBox(QStringLiteral("Seal test parameters"), this);
    QGridLayout *grid = parameterGrid(sealTestGroup);
    connect(resistanceCheck, &QCheckBox::clicked, this, &RCEstimationView::parameterGroupEnable);

    sealAmplitudeControl = copyOf(SealAmplitude);
    if (sealAmplitudeControl) {
        grid->addWidget(rightAligned(rcLabels[SealAmplitude] + " [mV]", sealTestGroup), 0, 0);
        grid->addWidget(sealAmplitudeControl, 0, 1);
    }
    grid->addWidget(rightAligned(QStringLiteral("Discard [% of Tpu]"), sealTestGroup), 0, 2);
    discard = new SpinBox(sealTestGroup);
    discard->setRange(0, 100);
    discard->setDecimals(0);
    discard->setSingleStep(1);
    discard->setValue(30);
    grid->addWidget(discard, 0, 3);
    attachHoverPicture(this, discard, QStringLiteral(":imgs/discarding.png"));
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    LabelWithImage *help = helpIcon(sealTestGroup);
    grid->addWidget(help, 0, 5);
    attachHoverPicture(this, help, QStringLiteral(":imgs/trial/seal2.png"));

    const Entry periodEntry = sharedPeriod ? SharedPeriod : SealPeriod;
    sealPulseControl = copyOf(SealPulse);
    sealPeriodControl = copyOf(periodEntry);
    if (sealPulseControl) {
        grid->addWidget(rightAligned(rcLabels[SealPulse] + " [ms]", sealTestGroup), 1, 0);
        grid->addWidget(sealPulseControl, 1, 1);
    }
    if (sealPeriodControl) {
        grid->addWidget(rightAligned(rcLabels[periodEntry] + " [ms]", sealTestGroup), 1, 2);
        grid->addWidget(sealPeriodControl, 1, 3);
    }
    if (!rcComponents[SealNe])
        qInfo().noquote() << "RC estimation: no voltage-protocol parameter tagged" << EntryTags[SealNe];
    if (!rcComponents[Hold])
        qInfo().noquote() << "RC estimation: no voltage-protocol parameter tagged" << EntryTags[Hold];
    // Connected after the controller's own button slots, so parameterGroupEnable sees the buttons
    // already switched.
    connect(startButton, &QPushButton::clicked, this, &RCEstimationView::parameterGroupEnable);
    connect(stopButton, &QPushButton::clicked, this, &RCEstimationView::parameterGroupEnable);
}

void RCEstimationView::parameterGroupEnable()
{
    // The view counts as stopped when the start button is enabled. A group is editable only then,
    // and only while its measurement is checked.
    const bool stopped = startButton->isEnabled();
    if (triangularGroup)
        triangularGroup->setEnabled(capacitanceCheck->isChecked() && stopped);
    sealTestGroup->setEnabled(resistanceCheck->isChecked() && stopped);
}

void RCEstimationView::setEntry(Entry entry, double value)
{
    // Parameters that are missing are skipped silently.
    if (ValueWidget *w = rcComponents[entry])
        w->setClosestValue(value);
}

void RCEstimationView::setTriangularParameters()
{
    // As used here, protocol 0 is holding, 1 the triangular wave and 2 the seal test. The holding
    // parameter is zeroed in both.
    trialManager->setValue(QStringLiteral("protocol"), 1);
    setEntry(Hold, 0);
    if (triangularParameters) {
        setEntry(TriAmplitude, triangularAmplitude);
        setEntry(sharedPeriod ? SharedPeriod : TriPeriod, triangularPeriod);
    }
}

void RCEstimationView::setSealTestParameters()
{
    trialManager->setValue(QStringLiteral("protocol"), 2);
    setEntry(Hold, 0);
    setEntry(SealAmplitude, sealTestAmplitude);
    setEntry(sharedPeriod ? SharedPeriod : SealPeriod, sealTestPeriod);
    setEntry(SealPulse, sealTestPulse);
    // The seal test parameter tagged by the last EntryTags entry is set to 0 whenever the seal
    // test is staged.
    setEntry(SealNe, 0);
}

void RCEstimationView::onApplyVHold()
{
    trialManager->setValue(QStringLiteral("protocol"), 0);
    trialManager->apply();
}

void RCEstimationView::onApplyTriangular()
{
    setTriangularParameters();
    trialManager->apply();
}

void RCEstimationView::onApplySealTest()
{
    setSealTestParameters();
    trialManager->apply();
}

bool RCEstimationView::protocolAccepted()
{
    // An empty string means the staged protocol passes. Holding is applied whether or not it
    // passes, so a rejected start leaves no test protocol running.
    const QString error = trialManager->checkProtocol();
    onApplyVHold();
    if (error.isEmpty())
        return true;
    Seam::instance().message(this, QMessageBox::Critical, QStringLiteral("Corvida Data Reader"),
                             "Error: invalid parameters\n\nRule:\n" + error, QMessageBox::Ok);
    return false;
}

// Resistance alone gives SealTest, capacitance alone TriangularWave, and both Alternate. If
// neither is checked, no analysis is made and the groups are re-enabled. Each chosen protocol is
// validated separately; a rejection deletes the estimation and returns null.
RCEstimation *RCEstimationView::getNewAnalyzerInstance()
{
    const bool capacitance = capacitanceCheck->isChecked();
    const bool resistance = resistanceCheck->isChecked();
    if (!capacitance && !resistance) {
        parameterGroupEnable();
        return nullptr;
    }
    const RCEstimation::Type type = !resistance  ? RCEstimation::TriangularWave
                                    : !capacitance ? RCEstimation::SealTest
                                                   : RCEstimation::Alternate;
    auto *estimation = new RCEstimation(config->getRange(), samplingRate, type);
    estimation->setDiscardPercentage(discard->value());

    // The protocol switches wait on the worker until the GUI thread has
    // applied them, or until this run is cancelled.
    const GuiRequestRelay::RunHandle run = relay.beginRun();
    connect(estimation, &RCEstimation::applyVHold, this, &RCEstimationView::onApplyVHold);
    relay.forward(estimation, &RCEstimation::applyTriangular, run, [this] { onApplyTriangular(); });
    relay.forward(estimation, &RCEstimation::applySealTest, run, [this] { onApplySealTest(); });

    if (capacitance && triangularParameters) {
        triangularPeriod = valueOf(triPeriodControl, triangularPeriod);
        triangularAmplitude = valueOf(triAmplitudeControl, triangularAmplitude);
        setTriangularParameters();
        if (!protocolAccepted()) {
            delete estimation;
            return nullptr;
        }
    }
    if (resistance) {
        sealTestPeriod = valueOf(sealPeriodControl, sealTestPeriod);
        sealTestPulse = valueOf(sealPulseControl, sealTestPulse);
        sealTestAmplitude = valueOf(sealAmplitudeControl, sealTestAmplitude);
        // calcR and checkProtocol compare voltages against this amplitude, so it must equal the
        // staged seal amplitude. With capacitance alone it stays 0.
        estimation->setVStep(sealTestAmplitude);
        setSealTestParameters();
        if (!protocolAccepted()) {
            delete estimation;
            return nullptr;
        }
    }
    estimation->init(config->getCurrentChannelsCount());
    // Alternate also starts on the triangle; its first batch then asks for the seal test.
    if (type == RCEstimation::SealTest)
        setSealTestParameters();
    else
        setTriangularParameters();
    trialManager->apply();
    return estimation;
}

unsigned int RCEstimationView::getBufferSize()
{
    const double pulse = valueOf(sealPulseControl, sealTestPulse);
    const double period = valueOf(sealPeriodControl, sealTestPeriod);
    // With a 10 ms pulse and a 20 ms period: (20 + 20)·0.002 = 0.08 s. A 100 ms wave gives 0.4 s.
    // The 2.5 s floor wins, which at 10 kHz is 25000 instants.
    const double sealSeconds = (2 * pulse + period) * 0.002;
    const double wavePeriod = triangularParameters ? valueOf(triPeriodControl, triangularPeriod)
                                                   : 1.0 / config->triangularA;
    const double waveSeconds = wavePeriod * 0.004;
    const double seconds = std::max({2.5, waveSeconds, sealSeconds});
    return unsigned(std::lround(seconds * samplingRate));
}

void RCEstimationView::calculateCMax(double)
{
    calculateCMax();
}

void RCEstimationView::calculateCMax(CurrentRange_t)
{
    calculateCMax();
}

void RCEstimationView::calculateCMax()
{
    currentRange = config->getRange();
    const double maximum = double(currentRange.max);
    if (triangularParameters) {
        const double period = valueOf(triPeriodControl, triangularPeriod);
        const double amplitude = valueOf(triAmplitudeControl, triangularAmplitude);
        // With a range maximum of 200, a 100 ms period and a 50 mV amplitude, cMax = 200·100/200 =
        // 100.
        cMax = maximum * period / (amplitude * 4);
    } else {
        cMax = maximum / (config->triangularB * 4 * config->triangularA);
    }
    const QChar letter = firstLetter(currentRange.unit);
    // Units starting with any other letter keep the previous factor.
    if (letter == 'u')
        unitFactor = 1e6;
    else if (letter == 'p')
        unitFactor = 1;
    else if (letter == 'n')
        unitFactor = 1000;
    if (triangularParameters && cMaxText)
        cMaxText->setText("CMax: " + QString::number(cMax, 'f', 2) + " " + QString(letter) + "F");
}

void RCEstimationView::onChOff(int channel, bool off)
{
    // The plot tab counts the device's channels; the configuration may count
    // others.
    if (channel >= 0 && channel < channelsOff.size())
        channelsOff.setBit(channel, off);
}

void RCEstimationView::onStop()
{
    // Cancels first, so a worker blocked on a protocol request is released before the base stop
    // runs.
    relay.cancelRun();
    AnalysisControllerAdapter<RCEstimation>::onStop();
}

void RCEstimationView::reset()
{
    const bool wasRunning = running;
    AnalysisControllerAdapter<RCEstimation>::reset();
    // The stop is announced only when this reset actually ended a run.
    if (wasRunning && !running)
        emit rcEstimationStop();
}

void RCEstimationView::onSamplingRateChanged(double, double osrSamplingRate)
{
    if (!running) {
        samplingRate = osrSamplingRate;
        return;
    }
    // The clicks run every stop and start connection: the announcements, the
    // holding protocol, a new analysis with the new margins.
    stopButton->click();
    // Set between the clicks, so the stop uses the old rate and the restarted analysis is built
    // with margins from the new one.
    samplingRate = osrSamplingRate;
    QTimer::singleShot(RestartDelayMs, this, [this] { startButton->click(); });
}

void RCEstimationView::setLabbookActive(bool active)
{
    labBookButton->setVisible(active);
    continuousCheck->setVisible(active);
}

void RCEstimationView::continuouslyCheckBoxSelectionChanged(bool checked)
{
    // Unchecking also clears the button, so it cannot stay latched while it is a plain button.
    if (!checked)
        labBookButton->setChecked(false);
    labBookButton->setCheckable(checked);
}

void RCEstimationView::onLabBookClicked()
{
    // A plain button emits once per click. A checkable one emits from updateView on every refresh
    // while it is checked.
    if (!labBookButton->isCheckable())
        emitLabs();
}

void RCEstimationView::updateView()
{
    if (!analysis)
        return;
    const RCTable table = analysis->resultCopy();
    // Channels beyond either the result or the table are not shown.
    const int rows = std::min(int(table.size()), model->rowCount());
    for (int r = 0; r < rows; ++r) {
        model->setItem(r, 0, new QStandardItem(QString::number(r + 1)));
        if (r < channelsOff.size() && channelsOff.testBit(r)) {
            model->setItem(r, 1, new QStandardItem(QStringLiteral("X")));
            model->setItem(r, 2, new QStandardItem(QStringLiteral("X")));
            continue;
        }
        const double c = table[std::size_t(r)].first;
        const double res = table[std::size_t(r)].second;
        double shownC = c;
        const QString cPrefix = prefixed(shownC, QChar('p'));
        double shownR = res;
        const QString rPrefix = prefixed(shownR, QChar('G'));
        QString cText = QStringLiteral("-");
        // With cMax 100 and a pA range (factor 1), values above 95 pF show "-". So do negative
        // values and NaN, since NaN fails c >= 0.
        if (!(c > cMax * unitFactor * 0.95) && c >= 0)
            cText = QString::number(shownC, 'f', 3) + " " + cPrefix + "F";
        // A resistance of −1 (no accepted pulse) shows "-".
        const QString rText = res >= 0 ? QString::number(shownR, 'f', 3) + " " + rPrefix + QChar(0x03A9)
                                       : QStringLiteral("-");
        model->setItem(r, 1, new QStandardItem(cText));
        model->setItem(r, 2, new QStandardItem(rText));
    }
    if (storedsetting::flag(QSettings(), QStringLiteral("labbook_active"), false) && labBookButton->isChecked())
        emitLabs();
}

void RCEstimationView::emitLabs()
{
    // Nobody to own the entries: making them would only leak them.
    if (!analysis || !isSignalConnected(QMetaMethod::fromSignal(&AnalysisController::labBookEvent)))
        return;
    const RCTable table = analysis->resultCopy();
    const QString ohm(QChar(0x03A9));
    for (std::size_t r = 0; r < table.size(); ++r) {
        auto *event = new LabBookEventRCEstimation();
        event->channel = qint32(r + 1);
        double res = table[r].second;
        // A value of zero or less is recorded as −1 with the bare unit, as is a capacitance never
        // measured. Each event goes to the receivers of labBookEvent.
        if (res > 0) {
            event->resistanceUnit = prefixed(res, QChar('G')) + ohm;
            event->resistance = res;
        } else {
            event->resistance = -1;
            event->resistanceUnit = ohm;
        }
        double c = table[r].first;
        if (c > 0) {
            event->capacitanceUnit = prefixed(c, QChar('p')) + "F";
            event->capacitance = c;
        } else {
            event->capacitance = -1;
            event->capacitanceUnit = QStringLiteral("F");
        }
        emit labBookEvent(event);
    }
}

QString RCEstimationView::getTag()
{
    return QStringLiteral("RC Estimation");
}

QString RCEstimationView::getCsvResult()
{
    if (!analysis)
        return QString();
    const RCTable table = analysis->resultCopy();
    const QString sep = getCsvSeparator();
    const QLocale locale = utils::csvLocale(QLocale(), sep);
    // Six significant digits, in a locale derived from the separator by csvLocale.
    const auto number = [&](double value) { return locale.toString(value, 'g', 6); };

    QString prefix = QStringLiteral("G");
    double factor = 1;
    const QChar letter = firstLetter(currentRange.unit);
    // Capacitance is written in pF as computed. Resistance is scaled by the range: a pA range
    // writes GOhm, nA ×1000 as MOhm, and uA ×1e6 as kOhm, so 0.5 in an nA range is written as 500.
    if (letter == 'n') {
        prefix = QStringLiteral("M");
        factor = 1000;
    } else if (letter == 'u') {
        prefix = QStringLiteral("k");
        factor = 1e6;
    }
    QString body;
    QTextStream out(&body);
    out << "CHANNEL" << sep << "CAPACITANCE[pF]" << sep << "RESISTANCE[" << prefix << "Ohm]\n";
    for (std::size_t r = 0; r < table.size(); ++r)
        out << unsigned(r + 1) << sep << number(table[r].first) << sep << number(table[r].second * factor) << "\n";
    out.flush();
    return body;
}
