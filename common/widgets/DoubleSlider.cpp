#include "common/widgets/DoubleSlider.h"

#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace {
// A pixel position from a computed one, kept on the track [0, hi] (hi may be
// negative when the widget is narrower than a handle: then 0).
int toPixel(double pos, int hi)
{
    if (!(pos > 0.0) || hi <= 0)
        return 0;
    if (pos >= hi)
        return hi;
    return static_cast<int>(pos);
}
}

DoubleSlider::DoubleSlider(QWidget *parent, DslDirection_t direction, DslPrecision_t precision)
    : QWidget(parent), direction(direction), precision(precision)
{
    // Values beyond any range, so that the first setRange puts the handles at the
    // two ends (a vertical slider has its first value at the top: mirrored).
    const double highest = precision == DslSinglePrecision ? double(std::numeric_limits<float>::max())
                                                           : std::numeric_limits<double>::max();
    firstValue = isHorizontal() ? -highest : highest;
    secondValue = isHorizontal() ? highest : -highest;
    placedFirst = firstValue;
    placedSecond = secondValue;

    // The line first, so that the handles are drawn over it.
    line = new QFrame(this);
    line->setObjectName("line");
    line->setFrameShape(isHorizontal() ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    handle1 = new QPushButton(this);
    handle2 = new QPushButton(this);
    if (isHorizontal()) {
        handle1->setGeometry(0, 0, 10, 30);
        handle2->setGeometry(width() - 20, 0, 10, 30);
        setMinimumSize(40, 15);
    } else {
        handle1->setGeometry(0, 0, 30, 10);
        handle2->setGeometry(0, height() / 2 - 20, 30, 10);
        setMinimumSize(100, 50);
    }
    setContentsMargins(0, 0, 0, 0);
    connect(handle1, &QPushButton::pressed, this, &DoubleSlider::slider1_pressed);
    connect(handle2, &QPushButton::pressed, this, &DoubleSlider::slider2_pressed);
    // A pressed handle grabs the mouse: its moves and its release drive the drag.
    handle1->installEventFilter(this);
    handle2->installEventFilter(this);
}

double DoubleSlider::stored(double value) const
{
    if (precision == DslSinglePrecision)
        return static_cast<double>(static_cast<float>(value));
    return value;
}

int DoubleSlider::length() const
{
    return isHorizontal() ? width() : height();
}

int DoubleSlider::extent(const QPushButton *handle) const
{
    return isHorizontal() ? handle->width() : handle->height();
}

int DoubleSlider::position(const QPushButton *handle) const
{
    return isHorizontal() ? handle->x() : handle->y();
}

void DoubleSlider::moveHandle(QPushButton *handle, int pos)
{
    if (isHorizontal())
        handle->move(pos, handle->y());
    else
        handle->move(handle->x(), pos);
}

int DoubleSlider::cursorCoordinate(const QPoint &globalPos) const
{
    return isHorizontal() ? globalPos.x() : globalPos.y();
}

void DoubleSlider::setRange(double minimumValue, double maximumValue)
{
    minimum = stored(minimumValue);
    maximum = maximumValue >= minimumValue ? stored(maximumValue) : minimum;
    // Kept values are shown from where they were placed, not from where the last range left them.
    if (keepPlaced) {
        firstValue = placedFirst;
        secondValue = placedSecond;
    }
    if (firstValue < minimum)
        firstValue = minimum;
    else if (firstValue > maximum)
        firstValue = maximum;
    if (secondValue < minimum)
        secondValue = minimum;
    else if (secondValue > maximum)
        secondValue = maximum;
    // Handles in order: crossed values meet at the first.
    if (!inOrder(firstValue, secondValue))
        secondValue = firstValue;
    if (!keepPlaced || !firstPlaced)
        placedFirst = firstValue;
    if (!keepPlaced || !secondPlaced)
        placedSecond = secondValue;
    firstPlaced = secondPlaced = true;
    // The values stay as they are: read back from whole pixels they would move
    // at every zoom, and with them the samples the cursors stand on.
    layoutHandles();
    emit onValueChanged(this);
}

bool DoubleSlider::inOrder(double first, double second) const
{
    return isHorizontal() ? first <= second : first >= second;
}

void DoubleSlider::setFirstValue(double value)
{
    value = stored(value);
    if (isHorizontal())
        firstValue = value < minimum ? minimum : value;
    else
        firstValue = value > maximum ? maximum : value;
    placedFirst = keepPlaced ? value : firstValue;
    firstPlaced = true;
}

void DoubleSlider::setSecondValue(double value)
{
    value = stored(value);
    if (isHorizontal())
        secondValue = value > maximum ? maximum : value;
    else
        secondValue = value < minimum ? minimum : value;
    placedSecond = keepPlaced ? value : secondValue;
    secondPlaced = true;
}

void DoubleSlider::setChained(bool on)
{
    chained = on;
    if (on)
        chainedDistance = position(handle2) - position(handle1);
}

void DoubleSlider::computeSliderDistance()
{
    if (chained)
        chainedDistance = position(handle2) - position(handle1);
}

void DoubleSlider::slider1_pressed()
{
    lastCursor = cursorCoordinate(QCursor::pos());
    dragged = DraggedFirst;
    pickByDirection = handlesTouch();
}

void DoubleSlider::slider2_pressed()
{
    lastCursor = cursorCoordinate(QCursor::pos());
    dragged = DraggedSecond;
    pickByDirection = handlesTouch();
}

bool DoubleSlider::handlesTouch() const
{
    // As close as a drag lets them come; chained, they move as one.
    const int gap = isHorizontal() ? minimumGap : extent(handle1);
    return !chained && position(handle2) - position(handle1) <= gap;
}

void DoubleSlider::mouseReleaseEvent(QMouseEvent *)
{
    dragged = DraggedNone;
}

void DoubleSlider::mouseMoveEvent(QMouseEvent *event)
{
    const int c = cursorCoordinate(event->globalPos());
    if (dragged == DraggedNone) {
        lastCursor = c;
        return;
    }
    const int d = c - lastCursor;
    pickByStep(d);
    const int pos1 = position(handle1);
    const int pos2 = position(handle2);
    stepHandles(d);
    // A step that moves nothing places nothing: a handle held at an end or by
    // the other one shows that end's value, not where its cursor was placed.
    if (position(handle1) != pos1 || position(handle2) != pos2) {
        if (chained)
            placeChained();
        else
            placeDragged();
    }
    emit onValueChanged(this);
    lastCursor = c;
}

void DoubleSlider::pickByStep(int d)
{
    // Handles that touch (both at one end of the view, say) block each other:
    // the first step along the track takes the one that can go its way, handle
    // 1 towards the start, handle 2 towards the end, whichever lies on top.
    if (pickByDirection && d != 0) {
        dragged = d < 0 ? DraggedFirst : DraggedSecond;
        pickByDirection = false;
    }
}

void DoubleSlider::stepHandles(int d)
{
    const int L = length();
    const int s1 = extent(handle1);
    const int s2 = extent(handle2);
    const int pos1 = position(handle1);
    const int pos2 = position(handle2);

    if (dragged == DraggedFirst) {
        int n = pos1 + d;
        if (n < 0)
            n = 0;
        if (!chained) {
            const int limit = isHorizontal() ? pos2 - minimumGap : pos2 - s1;
            if (n > limit)
                n = limit;
        } else {
            if (n > L - s2 - chainedDistance)
                n = L - s2 - chainedDistance;
            moveHandle(handle2, n + chainedDistance);
        }
        // Only a track shorter than the handles could push it off; keep it on.
        moveHandle(handle1, qBound(0, n, qMax(0, L - s1)));
    } else {
        int n = pos2 + d;
        if (n > L - s2)
            n = L - s2;
        if (!chained) {
            const int limit = isHorizontal() ? pos1 + minimumGap : pos1 + s1;
            if (n < limit)
                n = limit;
        } else {
            if (n < chainedDistance)
                n = chainedDistance;
            moveHandle(handle1, n - chainedDistance);
        }
        moveHandle(handle2, qBound(0, n, qMax(0, L - s2)));
    }
}

void DoubleSlider::placeDragged()
{
    // The dragged handle's value is its pixel's; the other keeps its value. The
    // other value as placed bounds the moved one, so the placed pair stays in
    // order as the shown one is.
    if (dragged == DraggedFirst) {
        placedFirst = firstValue = valueAt(handle1);
        if (keepPlaced && !inOrder(placedFirst, placedSecond))
            placedFirst = placedSecond;
    } else {
        placedSecond = secondValue = valueAt(handle2);
        if (keepPlaced && !inOrder(placedFirst, placedSecond))
            placedSecond = placedFirst;
    }
}

void DoubleSlider::placeChained()
{
    // The moved handle's value is its pixel's; the other keeps its distance.
    const int L = length();
    const int s2 = extent(handle2);
    const double distance = placedSecond - placedFirst;
    const bool bySecond = position(handle2) >= L - s2 || (dragged == DraggedSecond && position(handle1) > 0);
    if (bySecond) {
        secondValue = placedSecond = valueAt(handle2);
        placedFirst = placedSecond - distance;
        firstValue = clamped(placedFirst);
    } else {
        firstValue = placedFirst = valueAt(handle1);
        placedSecond = placedFirst + distance;
        secondValue = clamped(placedSecond);
    }
    if (!keepPlaced) {
        placedFirst = firstValue;
        placedSecond = secondValue;
        return;
    }
    // The other handle shows its own value: at the end it lies beyond, if the
    // distance takes it out of the range.
    QPushButton *other = bySecond ? handle1 : handle2;
    int at = pixelFor(bySecond ? firstValue : secondValue, other);
    if (bySecond)
        at = qMin(at, qMax(0, position(handle2) - minimumGap));
    else
        at = qMin(qMax(at, position(handle1) + minimumGap), qMax(0, L - s2));
    moveHandle(other, at);
}

void DoubleSlider::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    layoutHandles();
}

bool DoubleSlider::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == handle1 || watched == handle2) {
        if (event->type() == QEvent::MouseMove && dragged != DraggedNone) {
            mouseMoveEvent(static_cast<QMouseEvent *>(event));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease)
            mouseReleaseEvent(static_cast<QMouseEvent *>(event));
    }
    return QWidget::eventFilter(watched, event);
}

void DoubleSlider::layoutHandles()
{
    const int W = width();
    const int H = height();
    const int L = length();
    const int s2 = extent(handle2);

    int x1 = 0;
    int x2 = qMax(0, L - s2);
    // An empty range (or one not set yet) puts the handles at the two ends.
    if (maximum - minimum > 0.0) {
        x1 = pixelFor(firstValue, handle1);
        x2 = pixelFor(secondValue, handle2);
    }
    // Too close: handle 2 gives way, unless the end of the track stops it.
    if (x2 - x1 < minimumGap) {
        x2 = x1 + minimumGap;
        if (x2 > L - s2) {
            x2 = qMax(0, L - s2);
            x1 = qMax(0, x2 - minimumGap);
        }
    }

    if (isHorizontal()) {
        handle1->setGeometry(x1, handle1->y(), handle1->width(), H);
        handle2->setGeometry(x2, handle2->y(), handle2->width(), H);
        line->setGeometry(0, H / 2, W, 2);
    } else {
        handle1->setGeometry(0, x1, W, handle1->height());
        handle2->setGeometry(0, x2, W, handle2->height());
        line->setGeometry(0, 0, W, H);
    }
}

int DoubleSlider::pixelFor(double value, const QPushButton *handle) const
{
    const double span = maximum - minimum;
    const int d = length() - extent(handle);
    if (!(span > 0.0))
        return 0;
    const double p = isHorizontal() ? d * (value - minimum) / span : d * (maximum - value) / span;
    return toPixel(p, d);
}

double DoubleSlider::valueAt(const QPushButton *handle) const
{
    const double span = maximum - minimum;
    const int d = length() - extent(handle);
    const int pos = position(handle);
    // The track's ends are the range's ends exactly; an empty range or a track no
    // longer than a handle maps every position to the minimum instead of dividing by zero.
    if (!(span > 0.0) || d <= 0)
        return minimum;
    const double atStart = isHorizontal() ? minimum : maximum;
    const double atEnd = isHorizontal() ? maximum : minimum;
    if (pos <= 0)
        return atStart;
    if (pos >= d)
        return atEnd;
    const double q = isHorizontal() ? minimum + span * pos / d : maximum - span * pos / d;
    return clamped(q);
}

double DoubleSlider::clamped(double value) const
{
    return stored(qBound(minimum, value, maximum));
}
