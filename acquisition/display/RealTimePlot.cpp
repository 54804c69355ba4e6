/*
 * Builds a plot widget around an AnalysisPlot with a grid, a vertical sweep marker and zoom
 * buttons on the left. Depending on the type, it also adds a right zoom column, a column of
 * mirrored channel buttons, or rows of per-channel buttons under the overlapped plot. Vertical
 * zoom buttons and range requests do not set the axis themselves; they emit zoomInRequest with the
 * current x range and the wanted y range. Shifts, resets and incoming data change the axes
 * directly, and halfHeight keeps the half span used when a baseline recentres the left axis. The
 * plot is a child of a container rather than a layout item, so its geometry is set by hand on
 * resizes: at once with autoResize, otherwise at the next data update.
 */
#include "acquisition/display/RealTimePlot.h"

#include "acquisition/controls/plots/DoubleClickMachine.h"
#include "acquisition/display/PlotRules.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_div.h>

namespace {

const char *const PowerOnIcon = ":/imgs/power on.png";
const char *const WarningIcon = ":/imgs/warning icon.png";
const QString OnOffTip = QStringLiteral("When this is deselected the corresponding channel is switched off");
const QString OnOffCompensationTip = QStringLiteral(
    "When this is deselected the corresponding channel is switched off (voltage compensation is applied to "
    "reduce cross-talk with other channels)");
// The recording tip is the compensation tip followed by a note.
const QString OnOffRecordingTip = OnOffCompensationTip
    + QStringLiteral("\nNOTE: when a recording starts switched off channels are not recorded, so they cannot be "
                     "switched back on until the end of the recording.");

// The mirrored buttons, in the order of the delegate kinds.
enum Role { SelectRole = 0, CompensateRole = 1, ZapRole = 2, OnOffRole = 3 };
// Icon, tooltip and checkability of one button kind.
struct RoleLook
{
    const char *icon;
    QString tip;
    bool checkable;
};
// Indexed by Role, so role must be 0 to 3 and the table order must match the enum.
const RoleLook &look(int role)
{
    static const RoleLook looks[] = {
        {":/imgs/select channel.png",
         QStringLiteral("When this is deselected the voltage protocol will not be applied to the corresponding channel"),
         true},
        {":/imgs/digital offset compensation.png",
         QStringLiteral("Compensates the voltage offset for the corresponding channel"), true},
        {":/imgs/zap.png", QStringLiteral("Zap the corresponding channel"), false},
        {PowerOnIcon, OnOffTip, true},
    };
    return looks[role];
}

// An expanding vertical filler; added last to a column, it pushes the widgets above it to the top.
QWidget *filler()
{
    auto *w = new QWidget;
    w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    return w;
}

QVBoxLayout *column()
{
    auto *c = new QVBoxLayout;
    c->setContentsMargins(1, 1, 1, 1);
    c->setSpacing(2);
    return c;
}

// A fixed 30 by 10 spacer that gives a side column its width even when the column holds no
// buttons.
void addSideSpacer(QVBoxLayout *c)
{
    c->addItem(new QSpacerItem(30, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
}

} // namespace

RealTimePlot::RealTimePlot(RtpType_t type, QWidget *parent, bool rightZoom)
    : QWidget(parent), type(type)
{
    // Registered under these names so that signals carrying these types can be queued.
    qRegisterMetaType<RtpType_t>("RtpType_t");
    qRegisterMetaType<RtpVertZoomSel_t>("RtpVertZoomSel_t");
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(zoomColumn(SLOT(onVertLeftZoomIn()), SLOT(onVertLeftZoomOut())));

    auto *centre = new QVBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    // The plot is parented to the container but not placed in a layout. applyPendingFit gives it
    // the container's size, and the event filter reports the container's resizes.
    container = new QWidget;
    container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    container->setMinimumSize(MinimumPlotWidth, MinimumPlotHeight);
    container->installEventFilter(this);
    plot = new AnalysisPlot(container);
    centre->addWidget(container);
    // Only the overlapped plot gets the five rows under it: labels, select, compensate, zap and
    // on/off, each centred by setHSpacedLayout. Buttons 27 wide with spacing 5 take 32 pixels
    // each, which matches labels 30 wide with spacing 2.
    if (type == RTP_OVERLAPPED_PLOT) {
        for (QHBoxLayout **row : {&chLabelsRow, &chSelRow, &chCmpRow, &zapRow, &chOnRow}) {
            *row = new QHBoxLayout;
            centre->addLayout(setHSpacedLayout(*row));
        }
        // The labels, 3 pixels wider than the buttons, keep the buttons' pitch.
        chLabelsRow->setSpacing(2);
    }
    outer->addLayout(centre);

    // With rightZoom, the right side holds a second zoom column for the right axis. Otherwise a
    // channel plot gets four mirrored buttons, hidden and disabled until enableDelegate, while VC
    // and plain plots get only a spacer column.
    if (rightZoom) {
        outer->addLayout(zoomColumn(SLOT(onVertRightZoomIn()), SLOT(onVertRightZoomOut())));
    } else if (type == RTP_CHANNEL_PLOT) {
        QVBoxLayout *buttons = column();
        chSelButton = mirrorButton(SelectRole, this);
        chCmpButton = mirrorButton(CompensateRole, this);
        zapButton = mirrorButton(ZapRole, this);
        chOnButton = mirrorButton(OnOffRole, this);
        for (DelegatedButton *b : {chSelButton, chCmpButton, zapButton, chOnButton})
            buttons->addWidget(b);
        // Switching the channel off shows the warning icon, the recording tooltip and the gray
        // canvas. Switching it on restores the power icon, the compensation tooltip and the normal
        // colours.
        connect(chOnButton, &QPushButton::clicked, this, [this](bool checked) {
            chOnButton->setIcon(QIcon(checked ? PowerOnIcon : WarningIcon));
            chOnButton->setToolTip(checked ? OnOffCompensationTip : OnOffRecordingTip);
            setGrayMode(!checked);
        });
        addSideSpacer(buttons);
        buttons->addWidget(filler());
        outer->addLayout(buttons);
    } else if (type == RTP_VC_PLOT || type == RTP_PLAIN_PLOT) {
        QVBoxLayout *side = column();
        addSideSpacer(side);
        side->addWidget(filler());
        outer->addLayout(side);
    }

    // One picker per mouse button, each driven by DoubleClickMachine: a left double click asks for
    // maximization and a right one asks for a zoom reset.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        auto *picker = new QwtPlotPicker(plot->canvas());
        picker->setStateMachine(new DoubleClickMachine(button));
        picker->setTrackerMode(QwtPicker::AlwaysOff);
        picker->setEnabled(true);
        connect(picker, QOverload<const QPointF &>::of(&QwtPlotPicker::selected), this,
                button == Qt::LeftButton ? &RealTimePlot::doubleClick : &RealTimePlot::doubleRightClick);
    }

    grid = new QwtPlotGrid;
    grid->enableXMin(true);
    grid->setMajorPen(Qt::lightGray, 0.5, Qt::SolidLine);
    grid->setMinorPen(Qt::lightGray, 0.3, Qt::SolidLine);
    grid->attach(plot);

    // A vertical line whose x position onDataUpdated(time) moves to the current sweep time.
    sweepMarker = new QwtPlotMarker;
    sweepMarker->setLineStyle(QwtPlotMarker::VLine);
    sweepMarker->setLinePen(Qt::gray, 0, Qt::SolidLine);
    sweepMarker->attach(plot);

    // Starts at -200..200 by 0..2 with a matching halfHeight. Autoscale is turned off on every
    // axis, so only explicit setAxisScale calls move the scales until resetScale re-enables it.
    plot->setAxisScale(QwtPlot::yLeft, -200, 200);
    halfHeight = 200;
    plot->setAxisScale(QwtPlot::xBottom, 0, 2);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        plot->setAxisAutoScale(axis, false);
}

// A standalone plot with no parent and no right zoom column. setDarkMode(false) applies the light
// colours and replots.
RealTimePlot::RealTimePlot(RtpType_t type, const QString &name)
    : RealTimePlot(type, nullptr, false)
{
    this->name = name;
    plot->setAxisScale(QwtPlot::yLeft, -200, 200);
    halfHeight = 200;
    setDarkMode(false);
}

RealTimePlot::~RealTimePlot()
{
    qInfo().noquote() << "Real time plot model deleted";
}

// Uses string-based connections because the slots arrive as SLOT() strings; the filler keeps the
// two buttons at the top.
QVBoxLayout *RealTimePlot::zoomColumn(const char *inSlot, const char *outSlot)
{
    QVBoxLayout *c = column();
    for (auto [icon, slot] : {std::pair{":/imgs/zoom+.png", inSlot}, std::pair{":/imgs/zoom-.png", outSlot}}) {
        auto *b = new QPushButton(QIcon(icon), QString());
        connect(b, SIGNAL(clicked()), this, slot);
        c->addWidget(b);
    }
    c->addWidget(filler());
    return c;
}

// Every mirrored button starts hidden and disabled, so it appears only after enableDelegate.
DelegatedButton *RealTimePlot::mirrorButton(int role, QWidget *parent)
{
    const RoleLook &l = look(role);
    auto *b = new DelegatedButton(parent);
    b->setFixedSize(27, 27);
    b->setIconSize(QSize(25, 25));
    b->setIcon(QIcon(l.icon));
    b->setToolTip(l.tip);
    b->setCheckable(l.checkable);
    b->hide();
    b->setEnabled(false);
    return b;
}

// Returns null for every type except the overlapped plot, and enableDelegate accepts that null.
// rows[] is indexed by role and must keep Role's order. Each call also tries to add the channel's
// label.
DelegatedButton *RealTimePlot::addRowButton(int role, int ch)
{
    if (type != RTP_OVERLAPPED_PLOT)
        return nullptr;
    DelegatedButton *b = mirrorButton(role, this);
    b->channel = ch;
    QHBoxLayout *rows[] = {chSelRow, chCmpRow, zapRow, chOnRow};
    rows[role]->addWidget(b);
    // Unlike the channel plot's own on/off button, this one changes only its icon, not its tooltip
    // or the gray mode.
    if (role == OnOffRole) {
        b->setToolTip(OnOffCompensationTip);
        connect(b, &QPushButton::clicked, b,
                [b](bool checked) { b->setIcon(QIcon(checked ? PowerOnIcon : WarningIcon)); });
    }
    addChIdxLabel(ch);
    return b;
}

// Adds labels only for channels at or past labelCount, so the four button kinds of one channel
// share a single label. Channels must come in ascending order: after ch 3, labelCount is 4 and a
// later ch 1 gets no label.
void RealTimePlot::addChIdxLabel(int ch)
{
    if (type != RTP_OVERLAPPED_PLOT || ch < labelCount)
        return;
    auto *label = new QLabel(QStringLiteral("Ch.%1").arg(ch + 1), this);
    label->setFixedSize(30, 25);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(7); // "Ch.16" fits the width
    label->setFont(font);
    chLabelsRow->addWidget(label);
    labelCount = ch + 1;
}

DelegatedButton *RealTimePlot::addChSelButtons(int ch)
{
    return addRowButton(SelectRole, ch);
}

DelegatedButton *RealTimePlot::addChCmpButtons(int ch)
{
    return addRowButton(CompensateRole, ch);
}

DelegatedButton *RealTimePlot::addZapButtons(int ch)
{
    return addRowButton(ZapRole, ch);
}

DelegatedButton *RealTimePlot::addChOnButtons(int ch)
{
    return addRowButton(OnOffRole, ch);
}

void RealTimePlot::enableDelegate(DelegatedButton *button)
{
    if (!button)
        return;
    button->show();
    button->setEnabled(true);
}

// Sets the row's spacing and centres it between two expanding spacers. The caller adds the
// returned wrapper instead of the row.
QHBoxLayout *RealTimePlot::setHSpacedLayout(QHBoxLayout *row)
{
    row->setSpacing(5);
    auto *wrapper = new QHBoxLayout;
    wrapper->addItem(new QSpacerItem(0, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    wrapper->addLayout(row);
    wrapper->addItem(new QSpacerItem(0, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return wrapper;
}

// Attaches the curve without adding it to curves, so setCurvesVisible never touches it.
void RealTimePlot::setCurve(QwtPlotCurve *curve)
{
    if (curve)
        curve->attach(plot);
}

void RealTimePlot::addCurve(QwtPlotCurve *curve)
{
    if (!curve)
        return;
    curve->attach(plot);
    curves.append(curve);
}

void RealTimePlot::onDataUpdated()
{
    plot->replot();
    applyPendingFit();
}

// The overloads chain: the baseline one recentres the left axis, the time one moves the marker,
// and the plain one replots and applies any pending fit.
void RealTimePlot::onDataUpdated(double time)
{
    sweepMarker->setXValue(time);
    onDataUpdated();
}

// Keeps the current height around the baseline: halfHeight 200 with baseline 50 gives -150..250.
void RealTimePlot::onDataUpdated(double time, double baseline)
{
    plot->setAxisScale(QwtPlot::yLeft, baseline - halfHeight, baseline + halfHeight);
    onDataUpdated(time);
}

// Accepts the three arguments and does nothing.
void RealTimePlot::onDataUpdated(unsigned int, unsigned int, unsigned int)
{
}

// Gray mode wins for the canvas: gray gives light gray, otherwise dark gives black, otherwise
// white. Grid lines are dark gray in either gray or dark mode and light gray otherwise.
void RealTimePlot::setDarkMode(bool dm)
{
    darkMode = dm;
    const QColor lines = grayMode || darkMode ? QColor(Qt::darkGray) : QColor(Qt::lightGray);
    const QColor canvas = grayMode ? QColor(Qt::lightGray) : darkMode ? QColor(Qt::black) : QColor(Qt::white);
    grid->setMajorPen(lines, 0.5, Qt::SolidLine);
    grid->setMinorPen(lines, 0.3, Qt::SolidLine);
    plot->setCanvasBackground(canvas);
    plot->setDarkMode(darkMode, grayMode);
    plot->replot();
}

void RealTimePlot::setGrayMode(bool gm)
{
    grayMode = gm;
    setDarkMode(darkMode);
}

// Takes the opposite sense: true turns gray mode off.
void RealTimePlot::resetGrayMode(bool gm)
{
    setGrayMode(!gm);
}

void RealTimePlot::setScale(CurrentRange_t r)
{
    const QwtScaleDiv left = utils::currentScale(plot, QwtPlot::yLeft);
    bool relabel = false;
    if (!scaleSet) {
        plot->setAxisScale(QwtPlot::yLeft, -r.max, r.max);
        halfHeight = r.max;
        scaleSet = true;
        relabel = true;
    } else if (r.unit != scaleRange.unit) {
        // The same physical span in the new unit.
        const double f = utils::unitFactor(scaleRange.unit, r.unit);
        plot->setAxisScale(QwtPlot::yLeft, left.lowerBound() * f, left.upperBound() * f);
        halfHeight = left.range() * f / 2;
        relabel = true;
    }
    if (relabel) {
        // A plot without a name (the overlapped one) keeps the title the tab gave it.
        if (!name.isEmpty())
            plot->setTitle(name, false);
        plot->setXUnit(QStringLiteral("s"));
        plot->setYUnit(r.unit);
        plot->replot();
    }
    scaleRange = r;
}

void RealTimePlot::setTimeScale(double maxTime)
{
    plot->setAxisScale(QwtPlot::xBottom, 0, maxTime);
}

void RealTimePlot::doubleClick(QPointF)
{
    emit maximizationRequest(this);
}

void RealTimePlot::doubleRightClick(QPointF)
{
    emit zoomResetRequest();
}

// Shows or hides the item behind the legend entry. It then records the state in checkedCurves at
// the item's index among the curves, but only for a curve that has a QwtLegendLabel. The vector is
// first resized to the curve count, so new entries start false. The third argument is ignored.
void RealTimePlot::selectCurve(const QVariant &itemInfo, bool on, int)
{
    QwtPlotItem *item = plot->infoToItem(itemInfo);
    if (item)
        item->setVisible(on);
    const QwtPlotItemList items = plot->itemList(QwtPlotItem::Rtti_PlotCurve);
    checkedCurves.resize(items.size());
    const int k = items.indexOf(item);
    auto *legend = qobject_cast<QwtLegend *>(plot->legend());
    if (k >= 0 && legend && qobject_cast<QwtLegendLabel *>(legend->legendWidget(itemInfo)))
        checkedCurves[k] = on;
    plot->replot();
}

// Needs a QwtLegend; marks every curve as checked and visible and ticks its label.
void RealTimePlot::checkAllCurves()
{
    auto *legend = qobject_cast<QwtLegend *>(plot->legend());
    if (!legend)
        return;
    const QwtPlotItemList items = plot->itemList(QwtPlotItem::Rtti_PlotCurve);
    checkedCurves.fill(true, items.size());
    for (QwtPlotItem *item : items) {
        if (auto *label = qobject_cast<QwtLegendLabel *>(legend->legendWidget(plot->itemToInfo(item))))
            label->setChecked(true);
        item->setVisible(true);
    }
}

void RealTimePlot::setCurvesVisible()
{
    for (QwtPlotCurve *curve : qAsConst(curves))
        curve->setVisible(true);
}

// Reapplies the saved states. Curves beyond checkedCurves default to unchecked and hidden.
void RealTimePlot::restoreCheckedCurves()
{
    auto *legend = qobject_cast<QwtLegend *>(plot->legend());
    if (!legend)
        return;
    const QwtPlotItemList items = plot->itemList(QwtPlotItem::Rtti_PlotCurve);
    for (int i = 0; i < items.size(); ++i) {
        const bool on = checkedCurves.value(i, false);
        if (auto *label = qobject_cast<QwtLegendLabel *>(legend->legendWidget(plot->itemToInfo(items[i]))))
            label->setChecked(on);
        items[i]->setVisible(on);
    }
}

void RealTimePlot::setAutoResize(bool b)
{
    autoResize = b;
}

// Asks for a y range over the current x range; the axis picks the right or the left selection.
void RealTimePlot::requestRange(QwtPlot::Axis axis, double y, double height)
{
    const QwtScaleDiv x = utils::currentScale(plot, QwtPlot::xBottom);
    emit zoomInRequest(QRectF(x.lowerBound(), y, x.range(), height),
                       axis == QwtPlot::yRight ? RTP_VERT_ZOOM_RIGHT : RTP_VERT_ZOOM_LEFT);
}

// Halves the span around its centre: -200..200 has width 400 and becomes -100..100 with halfHeight
// 100.
void RealTimePlot::vertZoomIn(QwtPlot::Axis axis)
{
    const QwtInterval i = utils::currentScale(plot, axis).interval();
    const double h = i.width(); // 0 when the interval is invalid
    halfHeight = h / 4;
    requestRange(axis, i.minValue() + h / 4, h / 2);
}

// Doubles the span around its centre: -200..200 becomes -400..400 with halfHeight 400.
void RealTimePlot::vertZoomOut(QwtPlot::Axis axis)
{
    const QwtInterval i = utils::currentScale(plot, axis).interval();
    const double h = i.width();
    halfHeight = h;
    requestRange(axis, i.minValue() - h / 2, 2 * h);
}

void RealTimePlot::onVertLeftZoomIn()
{
    vertZoomIn(QwtPlot::yLeft);
}

void RealTimePlot::onVertLeftZoomOut()
{
    vertZoomOut(QwtPlot::yLeft);
}

void RealTimePlot::onVertRightZoomIn()
{
    vertZoomIn(QwtPlot::yRight);
}

void RealTimePlot::onVertRightZoomOut()
{
    vertZoomOut(QwtPlot::yRight);
}

// The new halfHeight is half the requested height.
void RealTimePlot::onSetVertRange(double y, double h, QwtPlot::Axis vertAxis)
{
    halfHeight = h / 2;
    requestRange(vertAxis, y, h);
}

// Moves both bounds by value, so the span stays the same.
void RealTimePlot::shiftAxis(QwtPlot::Axis axis, double value)
{
    const QwtScaleDiv d = utils::currentScale(plot, axis);
    plot->setAxisScale(axis, d.lowerBound() + value, d.upperBound() + value);
    plot->replot();
}

// Moving up lowers both bounds by 5% of the span, so the trace rises: -200..200 becomes -220..180.
// moveDown does the opposite.
void RealTimePlot::moveUp(QwtPlot::Axis axis)
{
    shiftAxis(axis, -0.05 * utils::currentScale(plot, axis).interval().width());
}

void RealTimePlot::moveDown(QwtPlot::Axis axis)
{
    shiftAxis(axis, 0.05 * utils::currentScale(plot, axis).interval().width());
}

// The right axis scrolls only when it is enabled and the pointer is in the right half of the
// widget. Scrolling down raises the bounds by 5% of the span and scrolling up lowers them; the
// event is accepted so it goes no further.
void RealTimePlot::wheelEvent(QWheelEvent *event)
{
    const QwtPlot::Axis axis =
        plot->axisEnabled(QwtPlot::yRight) && event->position().x() > (width() + 1) / 2.0 ? QwtPlot::yRight
                                                                                           : QwtPlot::yLeft;
    const double step = 0.05 * utils::currentScale(plot, axis).interval().width();
    shiftAxis(axis, event->angleDelta().y() < 0 ? step : -step);
    event->accept();
}

// The left axis resets to ±scaleRange.max when setScale has given a positive max, otherwise to
// autoscale. The right axis always returns to autoscale.
void RealTimePlot::resetScale(RtpVertZoomSel_t vertZoomSel)
{
    if (vertZoomSel == RTP_VERT_ZOOM_LEFT || vertZoomSel == RTP_VERT_ZOOM_BOTH) {
        if (scaleRange.max > 0) {
            plot->setAxisScale(QwtPlot::yLeft, -scaleRange.max, scaleRange.max);
            halfHeight = scaleRange.max;
        } else {
            plot->setAxisAutoScale(QwtPlot::yLeft);
        }
    }
    if (vertZoomSel == RTP_VERT_ZOOM_RIGHT || vertZoomSel == RTP_VERT_ZOOM_BOTH)
        plot->setAxisAutoScale(QwtPlot::yRight);
    plot->replot();
}

// Forwards the plot's zoom and marker requests through this widget's signals. The zoom-in lambda
// passes only the rectangle, leaving the selection to onZoomInRequest's default argument.
void RealTimePlot::enablePickers(bool enabled)
{
    connect(plot, &AnalysisPlot::zoomInRequest, this, [this](QRectF rect) { onZoomInRequest(rect); });
    connect(plot, &AnalysisPlot::zoomOutRequest, this, &RealTimePlot::zoomOutRequest);
    connect(plot, &AnalysisPlot::addMarkerRequest, this, &RealTimePlot::addMarkerRequest);
    connect(plot, &AnalysisPlot::removeMarkerRequest, this, &RealTimePlot::removeMarkerRequest);
    plot->enablePickers(enabled);
}

void RealTimePlot::onZoomInRequest(QRectF rect, RtpVertZoomSel_t vertZoomSel)
{
    emit zoomInRequest(rect, vertZoomSel);
}

// Marks that the plot needs resizing to the container. With autoResize the fit is applied now,
// otherwise on the next onDataUpdated.
void RealTimePlot::markFit()
{
    geometryPending = true;
    if (autoResize)
        applyPendingFit();
}

void RealTimePlot::applyPendingFit()
{
    if (!geometryPending)
        return;
    geometryPending = false;
    plot->setGeometry(0, 0, container->width(), container->height());
}

void RealTimePlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    markFit();
}

// Forces the fit whether or not autoResize is on.
void RealTimePlot::resizeEvent()
{
    geometryPending = true;
    applyPendingFit();
}

bool RealTimePlot::eventFilter(QObject *watched, QEvent *event)
{
    // The container can change size without this widget doing so (rows of
    // buttons shown or hidden under it).
    if (watched == container && event->type() == QEvent::Resize)
        markFit();
    // The event continues to the default handling in every case.
    return QWidget::eventFilter(watched, event);
}
