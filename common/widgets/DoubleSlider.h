#pragma once

#include <QPair>
#include <QWidget>

class QFrame;
class QMouseEvent;
class QPushButton;
class QResizeEvent;

enum DslDirection_t { DslHorizontal = 0, DslVertical = 1 };

// Precision the slider keeps its values and range in: the acquisition program
// works in single precision, the analysis program places time cursors in double.
enum DslPrecision_t { DslSinglePrecision = 0, DslDoublePrecision = 1 };

// Two handles over a value range, used to pick an interval. The values are held
// in double; in single precision every stored value is rounded to float first.
// Horizontal: handle 1 is the left one and gives the first value.
// Vertical: the top is the maximum; handle 1 is the upper one and gives the
// first value. The values keep the handles' order: the first not above the
// second (vertical: not below), as shown after any range change, and also as
// placed after any drag. The setters store what they are given, in order or not.
class DoubleSlider : public QWidget
{
    Q_OBJECT
public:
    explicit DoubleSlider(QWidget *parent = nullptr, DslDirection_t direction = DslHorizontal,
                          DslPrecision_t precision = DslSinglePrecision);

    // Sets the range (a maximum below the minimum becomes the minimum) and places
    // the handles. A value inside the range stays as it is; one outside goes to
    // the nearer end. Only a drag derives values from the handles' pixels.
    void setRange(double minimum, double maximum);

    double getFirstValue() const { return firstValue; }
    double getSecondValue() const { return secondValue; }
    QPair<double, double> getValues() const { return qMakePair(firstValue, secondValue); }
    double getMin() const { return minimum; }
    double getMax() const { return maximum; }
    double getDelta() const { return secondValue - firstValue; }

    // Store a value clamped at one end only; the handles follow at the next layout.
    void setFirstValue(double value);
    void setSecondValue(double value);

    // Keeps each value where a drag or a setter placed it: a range change shows
    // one outside the range at the nearer end, and it is back at its place once
    // the range holds it again. The getters above give the values as the handles
    // show them; these give them as placed (the same when nothing is kept).
    // Chained, a drag keeps the placed distance.
    void setKeepsPlacedValues(bool keep) { keepPlaced = keep; }
    bool keepsPlacedValues() const { return keepPlaced; }
    double getPlacedFirstValue() const { return placedFirst; }
    double getPlacedSecondValue() const { return placedSecond; }

    void computeSliderDistance();

    DslDirection_t getDirection() const { return direction; }
    DslPrecision_t getPrecision() const { return precision; }
    bool isChained() const { return chained; }

signals:
    void onValueChanged(DoubleSlider *slider);

public slots:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void slider1_pressed();
    void slider2_pressed();
    void setChained(bool chained);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum Dragged { DraggedNone, DraggedFirst, DraggedSecond };

    bool isHorizontal() const { return direction == DslHorizontal; }
    double stored(double value) const;
    int length() const;
    int extent(const QPushButton *handle) const;
    int position(const QPushButton *handle) const;
    void moveHandle(QPushButton *handle, int pos);
    int cursorCoordinate(const QPoint &globalPos) const;
    bool handlesTouch() const;
    void layoutHandles();
    // The pixel a value puts a handle at, on the track.
    int pixelFor(double value, const QPushButton *handle) const;
    // The value a handle's pixel stands for, within the range.
    double valueAt(const QPushButton *handle) const;
    double clamped(double value) const;
    // The order both values keep, as shown after a range change and as placed
    // after a drag: the first not above the second (vertical: not below).
    bool inOrder(double first, double second) const;
    // A drag step: the pick between touching handles, the handles' pixels,
    // then the values the moved pixels place, unchained or chained.
    void pickByStep(int d);
    void stepHandles(int d);
    void placeDragged();
    void placeChained();

    const DslDirection_t direction;
    const DslPrecision_t precision;
    QFrame *line = nullptr;
    QPushButton *handle1 = nullptr;
    QPushButton *handle2 = nullptr;
    Dragged dragged = DraggedNone;
    // Pressed on touching handles: the first step picks the handle to drag.
    bool pickByDirection = false;
    int lastCursor = 0;
    double firstValue;
    double secondValue;
    bool keepPlaced = false;
    double placedFirst;
    double placedSecond;
    // A kept value never placed takes the end of the first range.
    bool firstPlaced = false;
    bool secondPlaced = false;
    double minimum = 0.0;
    double maximum = 0.0;
    int minimumGap = 1;
    bool chained = false;
    int chainedDistance = 0;
};
