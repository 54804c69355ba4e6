/*
 * Wraps one Plot with side controls: a channel column (button and label, or an empty gap on the
 * voltage plot), a column of y-axis buttons, and an offset wheel whose value is both the selected
 * channel's offset and the centre of the y axis. On the current plot it also adds a two-cursor
 * slider with lock and save buttons above the canvas. Each y-axis action changes the y interval,
 * then resynchronises the wheel range and re-applies the offsets through onSliderMovedRequest.
 * Time-axis changes are not made here: rubber-band zooms and right clicks become onRectZoom and
 * onXRevert signals for the owning view, which also pushes and pops the saved y intervals.
 */
#include "analysis/views/ControlledPlot.h"

#include "analysis/files/PlotModel.h"
#include "analysis/views/LoadedIcon.h"
#include "analysis/views/Plot.h"
#include "analysis/views/Preferences.h"
#include "analysis/views/QRightClickButton.h"
#include "common/widgets/DoubleSlider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_widget.h>
#include <qwt_wheel.h>

namespace {

// Light grey background for the chain, lock and save buttons; the other icon buttons keep the
// default look.
const char *const ButtonStyle = "QPushButton {background-color: #e3e3e3;}";
// The side of the square icon buttons.
constexpr int IconButtonSize = 20;

} // namespace

// isCurrent decides the layout: only the current plot shows the channel label and button, the
// chain button and the cursor slider row.
ControlledPlot::ControlledPlot(bool isCurrent, QWidget *parent) : QWidget(parent), isCurrent(isCurrent)
{
    // Created without a parent; it gets this widget as its parent once it is added to the layout
    // below.
    plot = new Plot;
    auto *row = new QHBoxLayout(this);

    // Channel column; the voltage plot keeps its width empty.
    auto *channelColumn = new QVBoxLayout;
    channelColumn->setSpacing(2);
    channelColumn->setContentsMargins(0, 0, 0, 0);
    channelColumn->setAlignment(Qt::AlignTop);
    channelLabel = new QLabel(QStringLiteral("Ch."), this);
    // As wide as the voltage plot's gap, so that both plots' columns line up;
    // the font gives way until the text fits.
    channelLabel->setFixedWidth(20);
    channelLabel->setAlignment(Qt::AlignCenter);
    QFont small = channelLabel->font();
    // Shrinks the font in 0.5 pt steps, for example 9, 8.5, 8 and so on, until the text fits in 20
    // pixels, stopping at 5 pt even if it is still too wide.
    while (small.pointSizeF() > 5 && QFontMetrics(small).horizontalAdvance(channelLabel->text()) > 20)
        small.setPointSizeF(small.pointSizeF() - 0.5);
    channelLabel->setFont(small);
    // Built on both plots, so the connections below and chSelect always have a button to work on.
    // "1" matches the one-based numbering that setOnChannels stores.
    channelButton = new QRightClickButton(this);
    channelButton->setFixedSize(20, 20);
    channelButton->setToolTip(QStringLiteral("Change selected channel"));
    channelButton->setText(QStringLiteral("1"));
    channelColumn->addWidget(channelLabel, 0, Qt::AlignHCenter);
    channelColumn->addWidget(channelButton, 0, Qt::AlignHCenter);
    // Hidden rather than left out, so both plots keep the same columns and code that touches these
    // widgets needs no null checks.
    if (!isCurrent) {
        channelLabel->hide();
        channelButton->hide();
        auto *gap = new QWidget(this);
        gap->setFixedWidth(20);
        channelColumn->addWidget(gap);
    }
    row->addLayout(channelColumn);

    auto *yColumn = new QVBoxLayout;
    yColumn->setSpacing(2);
    yColumn->setContentsMargins(0, 0, 0, 0);
    yColumn->setAlignment(Qt::AlignTop);
    // clicked(bool) goes straight to onChainYAxisRequest: checking it records the current offset
    // differences and unchecking drops them.
    chainButton = iconButton(QStringLiteral(":/imgs/chain.png"), QStringLiteral("Solid offset shift"));
    chainButton->setCheckable(true);
    chainButton->setChecked(true);
    chainButton->setStyleSheet(ButtonStyle);
    connect(chainButton, &QPushButton::clicked, this, &ControlledPlot::onChainYAxisRequest);
    if (!isCurrent)
        chainButton->hide();
    yColumn->addWidget(chainButton);
    // Each entry pairs an icon and tooltip with a slot pointer, so the one loop below builds and
    // connects all five buttons.
    const struct
    {
        const char *icon;
        const char *tip;
        void (ControlledPlot::*slot)();
    } yButtons[] = {
        {":/imgs/zoomIn.png", "Zoom Y axis IN", &ControlledPlot::onZoomYInButtonClick},
        {":/imgs/zoomOut.png", "Zoom Y axis OUT", &ControlledPlot::onZoomYOutButtonClick},
        {":/imgs/up.png", "Slide UP on Y axis", &ControlledPlot::onSlideYUpButtonClick},
        {":/imgs/down.png", "Slide DOWN on Y axis", &ControlledPlot::onSlideYDownButtonClick},
        {":/imgs/resetY.png", "Reset Y offset", &ControlledPlot::onResetYAxisRequest},
    };
    for (const auto &b : yButtons) {
        QPushButton *button = iconButton(b.icon, b.tip);
        connect(button, &QPushButton::clicked, this, b.slot);
        yColumn->addWidget(button);
    }
    row->addLayout(yColumn);

    auto *wheelColumn = new QVBoxLayout;
    wheelColumn->setContentsMargins(0, 0, 0, 0);
    offsetWheel = new QwtWheel(this);
    offsetWheel->setOrientation(Qt::Vertical);
    // With tracking on, wheelMoved fires during the drag, so the traces follow the wheel live.
    offsetWheel->setTracking(true);
    offsetWheel->setTickCount(120);
    offsetWheel->setTotalAngle(3.6e7);
    offsetWheel->setViewAngle(120);
    offsetWheel->setInverted(true);
    offsetWheel->setToolTip(QStringLiteral("Move to change the selected channel offset"));
    wheelColumn->addWidget(offsetWheel, 0, Qt::AlignRight);
    // The wheel's value arrives as the new y centre.
    connect(offsetWheel, &QwtWheel::wheelMoved, this, &ControlledPlot::onSliderMovedRequest);
    row->addLayout(wheelColumn);

    auto *rightColumn = new QVBoxLayout;
    if (isCurrent) {
        sliderRow = new QHBoxLayout;
        sliderRow->setAlignment(Qt::AlignLeft);
        sliderSpacer = new QWidget(this);
        // Exists only on the current plot; every cursor accessor below checks it for null.
        cursorSlider = new DoubleSlider(this, DslHorizontal, DslDoublePrecision);
        // A zoom, a slide or an undo never moves a cursor: only a drag does.
        cursorSlider->setKeepsPlacedValues(true);
        cursorSlider->setToolTip(QStringLiteral("Slide to move the cursor"));
        QPushButton *lock = iconButton(QStringLiteral(":/imgs/chain.png"),
                                       QStringLiteral("Lock/unlock distance between cursors"));
        lock->setCheckable(true);
        lock->setStyleSheet(ButtonStyle);
        // The lock's checked state goes straight to the slider's chaining.
        connect(lock, &QPushButton::clicked, cursorSlider, &DoubleSlider::setChained);
        QPushButton *save = iconButton(QStringLiteral(":/imgs/save.png"), QStringLiteral("Saves the cursors position"));
        save->setStyleSheet(ButtonStyle);
        connect(save, &QPushButton::clicked, this, &ControlledPlot::onSaveSlidersPosition);
        sliderRow->addWidget(sliderSpacer);
        sliderRow->addWidget(cursorSlider);
        sliderRow->addWidget(lock);
        sliderRow->addWidget(save);
        rightColumn->addLayout(sliderRow);
        // The slider passes itself, and the slot reads its placed values.
        connect(cursorSlider, &DoubleSlider::onValueChanged, this, &ControlledPlot::onDSliderValueChanged);
    }
    rightColumn->addWidget(plot);
    row->addLayout(rightColumn);
    setMinimumHeight(50);
    // The slider follows the canvas, which takes its size after this widget's.
    plot->canvas()->installEventFilter(this);

    // A right click on the canvas undoes the last change of the time axis.
    revertPicker = new QwtPlotPicker(plot->canvas());
    // A single click is enough, and MouseSelect1 is remapped to the right button, so one right
    // click emits selected. The point itself is ignored.
    revertPicker->setStateMachine(new QwtPickerClickPointMachine);
    revertPicker->setTrackerMode(QwtPicker::AlwaysOff);
    revertPicker->setRubberBand(QwtPicker::NoRubberBand);
    revertPicker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton);
    connect(revertPicker, qOverload<const QPointF &>(&QwtPlotPicker::selected), this, &ControlledPlot::onRevertRequest);

    // A left click steps to the next channel and a right click to the previous one.
    connect(channelButton, &QRightClickButton::clicked, this, &ControlledPlot::onChSelectBtnLeft);
    connect(channelButton, &QRightClickButton::rightClicked, this, &ControlledPlot::onChSelectBtnRight);
    connect(plot, &Plot::onRectZoom, this, &ControlledPlot::onRectZoomRequest);
    connect(plot, &Plot::onPlotRefresh, this, &ControlledPlot::onPlotRefreshRequest);
    // chSelect(ChannelKeep) re-applies the channel colour; the Plot updates itself through the
    // second connection.
    connect(PREFERENCES, &Preferences::onPreferencesChanged, this, &ControlledPlot::onPreferencesChanged);
    connect(PREFERENCES, &Preferences::onPreferencesChanged, plot, &Plot::onPreferencesChanged);
}

QPushButton *ControlledPlot::iconButton(const QString &icon, const QString &tip)
{
    auto *button = new QPushButton(loadedIcon(icon), QString(), this);
    button->setFixedSize(IconButtonSize, IconButtonSize);
    button->setToolTip(tip);
    return button;
}

QwtPlot *ControlledPlot::getPlot() const
{
    return plot;
}

// channels is a copy, so the caller's vector is untouched. The stored numbers are one-based: {0,
// 3} becomes {1, 4}, which chSelect shows on the button.
void ControlledPlot::setOnChannels(QVector<int> channels)
{
    for (int &c : channels)
        ++c;
    onChannels = channels;
    plot->setOnChannels(channels);
}

void ControlledPlot::addModel(PlotModel *model, int index)
{
    // channelCount tracks the highest index plus one; for example, adding indexes 0 and 2 gives 3.
    // Neither this nor clear ever lowers it.
    if (index >= channelCount)
        channelCount = index + 1;
    plot->addModel(model, index);
}

void ControlledPlot::clear()
{
    plot->reset();
    // The button text, colour and wheel keep their old state until chSelect runs again.
    selectedChannel = 0;
}

PlotModel *ControlledPlot::selectedModel() const
{
    // Callers test the result for null before use.
    return plot->getModel(unsigned(selectedChannel));
}

void ControlledPlot::setYInterval(double lower, double upper)
{
    plot->setAxisScale(QwtPlot::yLeft, lower, upper);
}

// --- Wheel and offsets -------------------------------------------------------

void ControlledPlot::onSliderMovedRequest(double x)
{
    // When chained, each model i gets difference[i] + x - difference[selected], so the selected
    // curve lands exactly on x and the others keep their distances. Example: differences 0, 5, 12,
    // selected 1, x = 20 gives offsets 15, 20, 27.
    const QList<PlotModel *> models = plot->getAllModels();
    bool moved = false;
    // Records whether any offset actually changed, so refreshPlot can be skipped for a pure
    // re-centre.
    auto place = [&moved](PlotModel *model, float offset) {
        moved = moved || model->getOffset() != offset;
        model->setOffset(offset);
    };
    if (chained) {
        // Differences are recorded when the chain closes; models added since
        // would have none.
        if (offsetDifferences.size() != models.size())
            onChainYAxisRequest(true);
        // value() returns 0 when selectedChannel is past the end.
        const double selectedDifference = offsetDifferences.value(selectedChannel);
        for (int i = 0; i < channelCount && i < models.size(); ++i)
            place(models[i], float(offsetDifferences[i] + x - selectedDifference));
    } else if (PlotModel *model = selectedModel()) {
        place(model, float(x));
    }
    // Keeps the current height and moves its centre to x: a y range of 10..30 with x = 25 becomes
    // 15..35.
    const QwtInterval y = plot->axisInterval(QwtPlot::yLeft);
    const double h = (y.maxValue() - y.minValue()) / 2;
    // Curves depend on the offsets alone here: unchanged offsets, unchanged curves.
    if (moved)
        plot->refreshPlot();
    setYInterval(x - h, x + h);
    plot->replot();
}

void ControlledPlot::onChainYAxisRequest(bool on)
{
    chained = on;
    offsetDifferences.clear();
    if (!on)
        return;
    const QList<PlotModel *> models = plot->getAllModels();
    // Differences are taken from the first model's offset, so the first difference is always 0.
    // With no models the list stays empty.
    for (PlotModel *model : models)
        offsetDifferences.append(double(model->getOffset()) - double(models.first()->getOffset()));
}

void ControlledPlot::synchroniseWheel()
{
    const QwtInterval y = plot->axisInterval(QwtPlot::yLeft);
    const double w = y.maxValue() - y.minValue();
    // The wheel's range scales with the visible height and is centred on zero. With a height of 10
    // it spans -1.5e6..1.5e6 and steps by 0.2.
    const double range = 3 * w * 100000;
    offsetWheel->setRange(-range / 2, range / 2);
    offsetWheel->setSingleStep(w / 50);
    offsetWheel->setValue((y.minValue() + y.maxValue()) / 2);
}

// Makes the selected channel's offset the centre of the y axis while every
// curve stays where it is.
void ControlledPlot::updateOffsetToSlider()
{
    // Chains for the duration of the call. If the chain was open before, it is opened again
    // afterwards and the differences dropped; the chain button is never touched.
    const bool wasChained = chained;
    onChainYAxisRequest(true);
    onSliderMovedRequest(offsetWheel->value());
    if (!wasChained) {
        chained = false;
        offsetDifferences.clear();
    }
}

// --- Y-axis buttons ------------------------------------------------------------

void ControlledPlot::onZoomYInButtonClick()
{
    const QwtInterval y = plot->axisInterval(QwtPlot::yLeft);
    const double w = y.maxValue() - y.minValue();
    // Cuts a quarter off each side, halving the height: 0..40 becomes 10..30.
    setYInterval(y.minValue() + w / 4, y.maxValue() - w / 4);
    plot->replot();
    synchroniseWheel();
    updateOffsetToSlider();
}

void ControlledPlot::onZoomYOutButtonClick()
{
    const QwtInterval y = plot->axisInterval(QwtPlot::yLeft);
    const double w = y.maxValue() - y.minValue();
    // Adds half the height on each side, doubling it: 10..30 becomes 0..40.
    setYInterval(y.minValue() - w / 2, y.maxValue() + w / 2);
    plot->replot();
    synchroniseWheel();
    updateOffsetToSlider();
}

// Moves the traces by quarters of the visible range (up for negative counts).
void ControlledPlot::slideY(double quarters)
{
    const QwtInterval y = plot->axisInterval(QwtPlot::yLeft);
    // Measured from the wheel, not from the axis centre. With a range of 0..40 and the wheel at
    // 20, one quarter up (-1) targets 10.
    const double target = offsetWheel->value() + quarters * (y.maxValue() - y.minValue()) / 4;
    const bool wasChained = chained;
    onChainYAxisRequest(true);
    // The wheel is set first so that it and the new y centre agree.
    offsetWheel->setValue(target);
    onSliderMovedRequest(target);
    if (!wasChained) {
        chained = false;
        offsetDifferences.clear();
    }
}

void ControlledPlot::onSlideYUpButtonClick()
{
    slideY(-1);
}

void ControlledPlot::onSlideYDownButtonClick()
{
    slideY(1);
}

void ControlledPlot::onResetYAxisRequest()
{
    // The Plot picks the new scale; the chain state is passed through. The wheel and offsets
    // follow the new scale, so the curves are refreshed and replotted once more.
    plot->resetYScale(chained);
    plot->replot();
    synchroniseWheel();
    updateOffsetToSlider();
    plot->refreshPlot();
    plot->replot();
}

// --- Channels --------------------------------------------------------------------

void ControlledPlot::onChSelectBtnLeft()
{
    chSelect(ChannelNext);
}

void ControlledPlot::onChSelectBtnRight()
{
    chSelect(ChannelPrevious);
}

void ControlledPlot::chSelect(ChannelButtonSelect_t idx)
{
    // Previous and Next wrap around: with 4 channels, Next from 3 gives 0 and Previous from 0
    // gives 3.
    if (idx == ChannelPrevious)
        selectedChannel = selectedChannel == 0 ? channelCount - 1 : selectedChannel - 1;
    else if (idx == ChannelNext)
        selectedChannel = selectedChannel >= channelCount - 1 ? 0 : selectedChannel + 1;
    else if (idx < ChannelKeep)
        selectedChannel = 0;
    else if (idx >= 0)
        selectedChannel = idx;
    plot->setSelectedChannel(selectedChannel);
    // Shows the one-based channel number, or selectedChannel + 1 when onChannels has no entry at
    // that position.
    channelButton->setText(QString::number(onChannels.value(selectedChannel, selectedChannel + 1)));

    PlotModel *model = selectedModel();
    // The wheel jumps to the newly selected curve's offset (0 with no model), and the y axis is
    // re-centred on it.
    const double x = model ? model->getOffset() : 0.0;
    offsetWheel->setValue(x);
    onSliderMovedRequest(x);

    const QColor colour = model && model->isVoltageModel() ? PREFERENCES->getVoltageColor()
                                                           : PREFERENCES->getChannelColor(selectedChannel);
    QwtScaleWidget *axis = plot->axisWidget(QwtPlot::yLeft);
    QPalette palette = axis->palette();
    // Set for all three colour groups, so the axis and button keep the channel colour when
    // inactive or disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::WindowText, colour);
        palette.setBrush(group, QPalette::Text, colour);
    }
    channelButton->setPalette(palette);
    axis->setPalette(palette);
    channelButton->setStyleSheet(
        QStringLiteral("border-style: outset;border-width: 2px;border-color: %1;color: %1").arg(colour.name()));
    // This class's own repaint(bool), not QWidget's; false keeps the current y scale.
    repaint(false);
}

void ControlledPlot::onPreferencesChanged()
{
    chSelect(ChannelKeep);
}

// --- Repaint, y stack, cursors -------------------------------------------------

void ControlledPlot::repaint(bool resetY)
{
    plot->refreshPlot();
    if (resetY)
        plot->resetYScale(true);
    plot->replot();
    // Only the current plot has a slider. Its range follows the visible time window, so the
    // cursors span the shown x axis.
    if (isCurrent) {
        const QwtInterval x = plot->axisInterval(QwtPlot::xBottom);
        cursorSlider->setRange(x.minValue(), x.maxValue());
        cursorSlider->computeSliderDistance();
    }
    synchroniseWheel();
    updateOffsetToSlider();
}

// One entry per push; popYValue restores the newest entry, and resetY restores the oldest and
// empties the stack. Both do nothing when the stack is empty.
void ControlledPlot::pushYValue()
{
    const QwtInterval y = plot->axisInterval(QwtPlot::yLeft);
    yStack.append(qMakePair(y.minValue(), y.maxValue()));
}

void ControlledPlot::popYValue()
{
    if (yStack.isEmpty())
        return;
    const QPair<double, double> y = yStack.takeLast();
    setYInterval(y.first, y.second);
}

void ControlledPlot::resetY()
{
    if (yStack.isEmpty())
        return;
    setYInterval(yStack.first().first, yStack.first().second);
    yStack.clear();
}

void ControlledPlot::onRectZoomRequest(const QRectF &rect)
{
    // The y intervals are saved by the view once the loader has taken the zoom.
    if (!plot->getAllModels().isEmpty())
        emit onRectZoom(rect, this);
}

void ControlledPlot::onPlotRefreshRequest()
{
    // Also over no traces (a recording of the voltage alone): the cursors are still placed here.
    fitCursorSlider();
    const QList<PlotModel *> models = plot->getAllModels();
    if (models.isEmpty())
        return;
    const QFont titleFont("Verdana", 11, QFont::Normal);
    // The y title reads current ("I") or clamp voltage ("Vc") by plot role, and takes its unit
    // from the first model.
    QwtText left((isCurrent ? QStringLiteral("I [") : QStringLiteral("Vc [")) + models.first()->getUnit() + "]");
    left.setFont(titleFont);
    plot->setAxisTitle(QwtPlot::yLeft, left);
    QwtText bottom(QStringLiteral("time [s]"));
    bottom.setFont(titleFont);
    plot->setAxisTitle(QwtPlot::xBottom, bottom);
}

void ControlledPlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // This widget's size and the canvas's (see eventFilter) both change the room for the cursor
    // slider, so both refresh it.
    onPlotRefreshRequest();
}

bool ControlledPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == plot->canvas() && event->type() == QEvent::Resize)
        onPlotRefreshRequest();
    // Passes the event on, so the canvas still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

double ControlledPlot::getTimeAxisDimension() const
{
    const QwtInterval x = plot->axisInterval(QwtPlot::xBottom);
    // The width of the visible time window, in the x axis's units.
    return x.maxValue() - x.minValue();
}

// Where the user placed the cursors, in view or not.
double ControlledPlot::getFirstCursorValue() const
{
    // The voltage plot has no slider and reports 0.
    return cursorSlider ? cursorSlider->getPlacedFirstValue() : 0.0;
}

double ControlledPlot::getSecondCursorValue() const
{
    return cursorSlider ? cursorSlider->getPlacedSecondValue() : 0.0;
}

double ControlledPlot::getCursorMin() const
{
    return cursorSlider ? cursorSlider->getMin() : 0.0;
}

double ControlledPlot::getCursorMax() const
{
    return cursorSlider ? cursorSlider->getMax() : 0.0;
}

void ControlledPlot::setFirstCursorValue(double value)
{
    if (cursorSlider)
        cursorSlider->setFirstValue(value);
}

void ControlledPlot::setSecondCursorValue(double value)
{
    if (cursorSlider)
        cursorSlider->setSecondValue(value);
}

void ControlledPlot::setDSliderSpacerWidth(int width)
{
    // Pushes the slider to the right along its row; like the slider, it exists only on the current
    // plot.
    if (sliderSpacer)
        sliderSpacer->setFixedWidth(width);
    fitCursorSlider();
}

void ControlledPlot::fitCursorSlider()
{
    if (!isCurrent)
        return;
    // As long as the canvas, but never under the lock and save buttons beside it:
    // without a legend (no current trace) the canvas reaches the plot's right edge.
    const int room = plot->width() - sliderSpacer->width() - 2 * IconButtonSize - 3 * sliderRow->spacing();
    cursorSlider->setFixedWidth(qMax(0, qMin(plot->canvas()->width() - 5, room)));
}

void ControlledPlot::onDSliderValueChanged(DoubleSlider *slider)
{
    // Uses the placed values, which may lie outside the visible window. Both cursors are moved
    // before a single replot.
    const double first = slider->getPlacedFirstValue(), second = slider->getPlacedSecondValue();
    plot->setCursorPosition(FirstCursor, first);
    plot->setCursorPosition(SecondCursor, second);
    plot->replot();
    emit onCursorsValueChanged(first, second);
}

void ControlledPlot::setVerticalCursorsValue(double first, double second)
{
    // Moves only the drawn cursors. The slider is untouched and no signal is emitted, so the
    // owning view can call this without a feedback loop.
    plot->setCursorPosition(FirstCursor, first);
    plot->setCursorPosition(SecondCursor, second);
    plot->replot();
}

void ControlledPlot::onSaveSlidersPosition(bool)
{
    // The button's checked flag is ignored; the placed cursor values are sent.
    emit saveSlidersPosition(getFirstCursorValue(), getSecondCursorValue());
}

void ControlledPlot::onRevertRequest()
{
    // The view decides what to revert; the clicked point is not passed on.
    emit onXRevert();
}
