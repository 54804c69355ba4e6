// The plot tab's all-channels row and control bar, with the trigger, pause
// and display-filter handlers.
#include "acquisition/display/PlotRules.h"
#include "acquisition/display/PlotTab.h"
#include "acquisition/display/RealTimePlotModel.h"
#include "acquisition/recording/LabBookEventDisplayFilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSet>
#include <QTimer>

namespace {

// A stretchable blank. Its horizontal policy is Expanding when the vertical one is Fixed and
// MinimumExpanding otherwise, and it has no minimum size, so it can shrink to nothing.
QWidget *spacer(QSizePolicy::Policy vertical)
{
    auto *w = new QWidget;
    w->setSizePolicy(vertical == QSizePolicy::Fixed ? QSizePolicy::Expanding : QSizePolicy::MinimumExpanding,
                     vertical);
    w->setMinimumSize(0, 0);
    return w;
}

// Makes a fixed 32 by 32 button with a 30 by 30 icon.
QPushButton *iconButton(const QString &icon, const QString &tip, const QString &name)
{
    auto *b = new QPushButton;
    b->setObjectName(name);
    b->setFixedSize(32, 32);
    b->setIconSize(QSize(30, 30));
    b->setIcon(QIcon(icon));
    b->setToolTip(tip);
    b->setEnabled(true);
    return b;
}

// Clicks every mirror whose state differs from on; a channel's first click
// brings its other mirrors in step, so each dock button is pressed once.
void bringInStep(const QVector<PlotTab::DelegatingMapItem_t *> &mirrors, bool on)
{
    for (const PlotTab::DelegatingMapItem_t *mirror : mirrors) {
        auto *b = static_cast<QPushButton *>(mirror->widget);
        if (b->isChecked() != on)
            b->click();
    }
}

} // namespace

// Must run after both layouts are built, because findAndSetDelegates fills the mirror lists and
// has*Delegates flags read here while the layouts are created.
QHBoxLayout *PlotTab::createAllChannelsControls()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(spacer(QSizePolicy::Fixed), 1);

    // Each kind has a mirror per channel in each layout, so more than two mirrors means more than
    // one channel. With a single channel, which gives two mirrors, neither the label nor the
    // buttons show.
    if (chSelMirrors.size() > 2 || chCmpMirrors.size() > 2 || zapMirrors.size() > 2 || chOnMirrors.size() > 2) {
        auto *label = new QLabel(QStringLiteral("ALL CHANNELS:"));
        label->setStyleSheet(QStringLiteral("font: bold"));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(label);
    }
    // The mirrors present now: those of the two layouts. A button shows once
    // more than one channel is mirrored (two mirrors per channel).
    auto allButton = [row](const char *icon, const QString &tip, const char *name,
                           const QVector<DelegatingMapItem_t *> &mirrors, bool checked) {
        QPushButton *b = iconButton(icon, tip, name);
        b->setCheckable(true);
        // The initial states are checked for voltage protocol and on/off, and unchecked for
        // compensation and zap.
        b->setChecked(checked);
        b->setVisible(mirrors.size() > 2);
        row->addWidget(b);
        return b;
    };
    if (hasChSelDelegates) {
        allChSelBtn = allButton(":/imgs/select channel.png",
                                QStringLiteral("Enable/disable voltage protocol for all channels"), "allChSelBtn",
                                chSelMirrors, true);
        // The lambda copies the mirror list as it stands now, so mirrors registered later through
        // updateDelegateButtonsList are not reached by this button.
        connect(allChSelBtn, &QPushButton::clicked, this,
                [mirrors = chSelMirrors](bool on) { bringInStep(mirrors, on); });
    }
    if (hasChCmpDelegates) {
        allChCmpBtn = allButton(":/imgs/digital offset compensation.png",
                                QStringLiteral("Compensate the voltage offset for all channels"), "allChCmpBtn",
                                chCmpMirrors, false);
        connect(allChCmpBtn, &QPushButton::clicked, this,
                [mirrors = chCmpMirrors](bool on) { bringInStep(mirrors, on); });
    }
    if (hasZapDelegates) {
        allZapBtn = allButton(":/imgs/zap.png", QStringLiteral("Zap all channels"), "allZapBtn", zapMirrors, false);
        allZapBtn->setCheckable(false);
        // Zap has no checked state and synchronizeDelegateButtons skips it, so every mirror of a
        // channel would fire. The set keeps one click per channel: three channels with six mirrors
        // give three zaps.
        connect(allZapBtn, &QPushButton::clicked, this, [mirrors = zapMirrors] {
            QSet<int> zapped;
            for (const DelegatingMapItem_t *mirror : mirrors) {
                if (zapped.contains(mirror->channel))
                    continue;
                zapped.insert(mirror->channel);
                static_cast<QPushButton *>(mirror->widget)->click();
            }
        });
        // An outside zapRequest presses this same button, so every channel is zapped the same way.
        connect(this, &PlotTab::zapRequest, allZapBtn, &QPushButton::click);
    }
    if (hasChOnDelegates) {
        allChOnBtn = allButton(":/imgs/power on.png", QStringLiteral("Switch on/off all channels"), "allChOnBtn",
                               chOnMirrors, true);
        connect(allChOnBtn, &QPushButton::clicked, this, [this, mirrors = chOnMirrors](bool on) {
            bringInStep(mirrors, on);
            // The icon turns into a warning once everything has been switched off.
            allChOnBtn->setIcon(QIcon(on ? QStringLiteral(":/imgs/power on.png")
                                         : QStringLiteral(":/imgs/warning icon.png")));
        });
    }

    baselineBtn = iconButton(":/imgs/baseline.png", QStringLiteral("Baseline track in plots"), "baselineBtn");
    baselineBtn->setCheckable(true);
    // The button's clicked state goes straight to the model, which is why overlapChecked turns it
    // off with click().
    connect(baselineBtn, &QPushButton::clicked, model, &RealTimePlotModel::onTrackBaseline);
    row->addWidget(baselineBtn);
    // This button exists only when there are on/off mirrors, which is why onHideOffChannels checks
    // hideOffBtn for null.
    if (hasChOnDelegates) {
        hideOffBtn = iconButton(":/imgs/hide.png", QStringLiteral("Hides switched off channels"), "hideOffBtn");
        hideOffBtn->setCheckable(true);
        connect(hideOffBtn, &QPushButton::clicked, this, &PlotTab::onHideOffChannels);
        // hideOffedChannels presses the button, which toggles it and runs onHideOffChannels
        // through clicked.
        connect(this, &PlotTab::hideOffedChannels, hideOffBtn, &QPushButton::click);
        row->addWidget(hideOffBtn);
    }
    row->addWidget(spacer(QSizePolicy::Fixed), 1);

    row->addWidget(new QLabel(QStringLiteral("Display\nLP-Filter")));
    auto *filter = new QComboBox;
    filter->setObjectName("displayFilterCombo");
    // Items follow the order of cutFrequencies, so the index sent by cutFrequencyChanged is an
    // index into that vector.
    for (double f : qAsConst(cutFrequencies))
        filter->addItem(utils::cutFrequencyText(f));
    filter->setCurrentIndex(0);
    filter->setToolTip(QStringLiteral("Set a low pass filter for current data visualization.\n"
                                      "This will only affect data visualization, while data\n"
                                      "recording and real-time analysis will still use raw data."));
    row->addWidget(filter);
    annotateCheck = new QCheckBox(QStringLiteral("Annotate\nin labbook"));
    annotateCheck->setObjectName("annotateCheck");
    row->addWidget(annotateCheck);
    // Connected once filled, so building the list sends nothing.
    connect(filter, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, filter](int index) {
        // The labbook note is added only while annotation is checked, and it carries the chosen
        // item's text.
        emit cutFrequencyChanged(index);
        if (annotateCheck->isChecked())
            sendDisplayFilterNote(filter->itemText(index));
    });
    // Checking the box notes the filter in use right away; unchecking it adds nothing.
    connect(annotateCheck, &QCheckBox::clicked, this, [this, filter](bool checked) {
        if (checked)
            sendDisplayFilterNote(filter->currentText());
    });
    row->addWidget(spacer(QSizePolicy::Fixed), 1);
    return row;
}

void PlotTab::sendDisplayFilterNote(const QString &entry)
{
    // The receiver owns the entry; without one nobody would free it.
    if (!isSignalConnected(QMetaMethod::fromSignal(&PlotTab::labBookEvent)))
        return;
    emit labBookEvent(utils::displayFilterEvent(entry));
}

QHBoxLayout *PlotTab::createControlBar()
{
    // Makes a section widget owned by the tab and returns its new row through box, which the
    // caller then fills.
    auto section = [this](QHBoxLayout *&box) {
        auto *w = new QWidget(this);
        box = new QHBoxLayout(w);
        box->setContentsMargins(1, 1, 1, 1);
        box->setSpacing(2);
        return w;
    };

    QHBoxLayout *trigger;
    QWidget *triggerSection = section(trigger);
    trigger->addWidget(new QLabel(QStringLiteral("Trigger: ")));
    triggerModeBtn = new QPushButton(QIcon(":/imgs/notrigger.png"), QString());
    triggerModeBtn->setObjectName("triggerModeBtn");
    trigger->addWidget(triggerModeBtn);
    triggerValueSpin = new QDoubleSpinBox;
    triggerValueSpin->setObjectName("triggerValueSpin");
    // The trigger value and channel stay disabled until triggerModeChanged selects an edge mode.
    triggerValueSpin->setEnabled(false);
    triggerValueSpin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    triggerValueSpin->setRange(-1000000, 1000000);
    triggerValueSpin->setDecimals(2);
    triggerValueSpin->setSingleStep(1);
    trigger->addWidget(triggerValueSpin);
    triggerChannelCombo = new QComboBox;
    triggerChannelCombo->setObjectName("triggerChannelCombo");
    triggerChannelCombo->setEnabled(false);
    // Entry 0 is Vc and entry k is channel k; triggerChannelChanged maps them back to the model's
    // indices.
    triggerChannelCombo->addItem(QStringLiteral("Vc"));
    for (int i = 0; i < n; ++i)
        triggerChannelCombo->addItem(QStringLiteral("Ch %1").arg(i + 1));
    trigger->addWidget(triggerChannelCombo);
    pauseBtn = new QPushButton(QIcon(":/imgs/pause.png"), QString());
    pauseBtn->setObjectName("pauseBtn");
    trigger->addWidget(pauseBtn);
    auto *triggering = new QLabel(QStringLiteral("triggering..."));
    triggering->setObjectName("triggeringLabel");
    triggering->hide();
    QPalette red = triggering->palette();
    red.setColor(QPalette::All, QPalette::WindowText, Qt::red);
    triggering->setPalette(red);
    trigger->addWidget(triggering);
    trigger->addWidget(spacer(QSizePolicy::Minimum));

    // Every value change goes straight to the model, including one set by onSetTrigger.
    connect(triggerValueSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), model,
            &RealTimePlotModel::setTriggerValue);
    connect(triggerChannelCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PlotTab::triggerChannelChanged);
    connect(triggerModeBtn, &QPushButton::clicked, this, &PlotTab::triggerModeChanged);
    connect(pauseBtn, &QPushButton::clicked, this, &PlotTab::pauseBtnClicked);
    // Shown for a second after each notice that a sweep still waits.
    auto *shown = new QTimer(this);
    shown->setSingleShot(true);
    shown->setInterval(1000);
    connect(model, &RealTimePlotModel::triggering, triggering, &QLabel::show);
    // Starting a running single-shot timer restarts it. A steady run of notices therefore keeps
    // the label up, and it hides one second after the last one.
    connect(model, &RealTimePlotModel::triggering, shown, QOverload<>::of(&QTimer::start));
    connect(shown, &QTimer::timeout, triggering, &QLabel::hide);

    QHBoxLayout *time;
    QWidget *timeSection = section(time);
    auto *zoomIn = new QPushButton(QIcon(":/imgs/zoom+.png"), QString());
    zoomIn->setObjectName("horzZoomInBtn");
    auto *zoomOut = new QPushButton(QIcon(":/imgs/zoom-.png"), QString());
    zoomOut->setObjectName("horzZoomOutBtn");
    time->addWidget(zoomIn);
    time->addWidget(new QLabel(QStringLiteral("Time [s]")));
    time->addWidget(zoomOut);
    connect(zoomIn, &QPushButton::clicked, this, &PlotTab::horzZoomIn);
    connect(zoomOut, &QPushButton::clicked, this, &PlotTab::horzZoomOut);

    QHBoxLayout *display;
    QWidget *displaySection = section(display);
    display->addWidget(spacer(QSizePolicy::Minimum));
    auto *overlap = new QCheckBox(QStringLiteral("Overlap"));
    overlap->setObjectName("overlapCheck");
    auto *blackWhite = new QCheckBox(QStringLiteral("B/W"));
    blackWhite->setObjectName("blackWhiteCheck");
    auto *dark = new QCheckBox(QStringLiteral("Dark "));
    dark->setObjectName("darkCheck");
    for (QCheckBox *box : {overlap, blackWhite, dark})
        display->addWidget(box);
    // Uses toggled rather than clicked, so setting the box from code also switches the layout.
    connect(overlap, &QCheckBox::toggled, this, &PlotTab::overlapChecked);
    // Black and white is set in the model only, and then every plot is redrawn to pick it up.
    connect(blackWhite, &QCheckBox::clicked, this, [this](bool on) {
        model->setBlackWhiteMode(on);
        replotAll();
    });
    // Dark mode goes to every plot in plots (Vc included), to the model and to the overlapped
    // plot.
    connect(dark, &QCheckBox::clicked, this, [this](bool on) {
        for (RealTimePlot *plot : qAsConst(plots))
            plot->setDarkMode(on);
        model->setDarkMode(on);
        overlappedPlot->setDarkMode(on);
    });

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    // The trigger and display sections share the extra width equally, while the time section
    // between them keeps its size.
    bar->addWidget(triggerSection, 1);
    bar->addWidget(timeSection, 0);
    bar->addWidget(displaySection, 1);
    return bar;
}

// Cycles the model's mode from NoTrigger to RisingEdge to FallingEdge and back to NoTrigger, with
// a matching icon. The value and channel controls are enabled first and disabled again only on the
// return to NoTrigger.
void PlotTab::triggerModeChanged()
{
    triggerChannelCombo->setEnabled(true);
    triggerValueSpin->setEnabled(true);
    switch (model->getTriggerMode()) {
    case RealTimePlotModel::NoTrigger:
        model->setTriggerMode(RealTimePlotModel::RisingEdge);
        triggerModeBtn->setIcon(QIcon(":/imgs/trigger1.png"));
        break;
    case RealTimePlotModel::RisingEdge:
        model->setTriggerMode(RealTimePlotModel::FallingEdge);
        triggerModeBtn->setIcon(QIcon(":/imgs/trigger2.png"));
        break;
    case RealTimePlotModel::FallingEdge:
        model->setTriggerMode(RealTimePlotModel::NoTrigger);
        triggerModeBtn->setIcon(QIcon(":/imgs/notrigger.png"));
        triggerChannelCombo->setEnabled(false);
        triggerValueSpin->setEnabled(false);
        break;
    }
}

// Maps the combo index to the model's channel: 0 (Vc) becomes n, and k becomes k - 1. With n = 4,
// Vc gives 4 and Ch 1 gives 0. The -1 sent when the combo has no current item also gives n.
void PlotTab::triggerChannelChanged(int channel)
{
    model->setTriggerChannel(channel <= 0 ? unsigned(n) : unsigned(channel - 1));
}

void PlotTab::onSetTrigger(double val)
{
    // The spin box's valueChanged then carries the value to the model, but only if it differs from
    // the value already shown.
    triggerValueSpin->setValue(val);
}

// Flips model->enabled. paused is true when this click stops the display, which turns on the
// plots' auto-resize and shows the play icon; resuming reverses both.
void PlotTab::pauseBtnClicked()
{
    const bool paused = model->enabled.load(); // running until now
    model->enabled.store(!paused);
    // While paused no update comes to fit a resize, so fit at once.
    for (RealTimePlot *plot : qAsConst(plots))
        plot->setAutoResize(paused);
    pauseBtn->setIcon(QIcon(paused ? ":/imgs/play.png" : ":/imgs/pause.png"));
}
