#pragma once

#include <QList>
#include <QPair>
#include <QRectF>
#include <QVector>
#include <QWidget>

class DoubleSlider;
class QHBoxLayout;
class Plot;
class PlotModel;
class QLabel;
class QPushButton;
class QRightClickButton;
class QwtPlot;
class QwtPlotPicker;
class QwtWheel;

// What chSelect is asked for: a channel position (0 or more) or one of these.
using ChannelButtonSelect_t = int;
enum : ChannelButtonSelect_t { ChannelPrevious = -3, ChannelNext = -2, ChannelKeep = -1 };

// A trace plot with the controls of its vertical axis and channels: channel
// selector, y zoom and slide buttons, a wheel that moves the y axis together
// with the selected channel's offset and, on the current plot, the two-handle
// slider of the time cursors. The wheel's value is always the centre of the y axis.
class ControlledPlot : public QWidget
{
    Q_OBJECT
public:
    explicit ControlledPlot(bool isCurrent, QWidget *parent = nullptr);

    QwtPlot *getPlot() const;
    Plot *getTracePlot() const { return plot; }

    void setOnChannels(QVector<int> channels);
    void addModel(PlotModel *model, int index);
    void clear();
    void repaint(bool resetY);
    void chSelect(ChannelButtonSelect_t idx = ChannelNext);

    void pushYValue();
    void popYValue();
    void resetY();
    int yStackSize() const { return yStack.size(); }

    double getTimeAxisDimension() const;
    // The cursors as placed (seconds), also when the time axis no longer shows
    // them. A drag keeps the first not after the second.
    double getFirstCursorValue() const;
    double getSecondCursorValue() const;
    // The time the slider spans: the time axis.
    double getCursorMin() const;
    double getCursorMax() const;
    // Only a drag places the cursors in the program; these, for tests, place one
    // where they are told, in order with the other or not, and announce nothing:
    // its handle and lines follow at the next repaint.
    void setFirstCursorValue(double value);
    void setSecondCursorValue(double value);
    void setDSliderSpacerWidth(int width);

    bool isCurrentPlot() const { return isCurrent; }
    bool isChained() const { return chained; }
    int getSelectedChannel() const { return selectedChannel; }
    QwtWheel *getWheel() const { return offsetWheel; }
    DoubleSlider *getCursorSlider() const { return cursorSlider; }
    QRightClickButton *getChannelButton() const { return channelButton; }

public slots:
    void onChSelectBtnLeft();
    void onChSelectBtnRight();
    void setVerticalCursorsValue(double first, double second);
    void onPreferencesChanged();

signals:
    void onRectZoom(QRectF rect, ControlledPlot *plot);
    void onCursorsValueChanged(double first, double second);
    void onXRevert();
    void saveSlidersPosition(double first, double second);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onSliderMovedRequest(double x);
    void onChainYAxisRequest(bool on);
    void onRectZoomRequest(const QRectF &rect);
    void onZoomYInButtonClick();
    void onZoomYOutButtonClick();
    void onSlideYUpButtonClick();
    void onSlideYDownButtonClick();
    void onResetYAxisRequest();
    void onPlotRefreshRequest();
    void onDSliderValueChanged(DoubleSlider *slider);
    void onRevertRequest();
    void onSaveSlidersPosition(bool);
    void updateOffsetToSlider();

private:
    QPushButton *iconButton(const QString &icon, const QString &tip);
    void synchroniseWheel();
    void slideY(double quarters);
    void setYInterval(double lower, double upper);
    PlotModel *selectedModel() const;
    void fitCursorSlider();

    const bool isCurrent;
    Plot *plot = nullptr;
    QLabel *channelLabel = nullptr;
    QRightClickButton *channelButton = nullptr;
    QPushButton *chainButton = nullptr;
    QVector<int> onChannels{1};
    int selectedChannel = 0;
    int channelCount = 1;
    QwtWheel *offsetWheel = nullptr;
    bool chained = true;
    QList<double> offsetDifferences;
    QVector<QPair<double, double>> yStack;
    QHBoxLayout *sliderRow = nullptr;
    QWidget *sliderSpacer = nullptr;
    DoubleSlider *cursorSlider = nullptr;
    QwtPlotPicker *revertPicker = nullptr;
};
