#pragma once

#include "acquisition/config/Config.h"
#include "acquisition/controls/widgets/DelegatedButton.h"
#include "common/analysis/AnalysisPlot.h"

#include <QMetaType>
#include <QRectF>
#include <QVariant>
#include <QVector>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;
class QwtPlotCurve;
class QwtPlotGrid;
class QwtPlotMarker;

// The kind of a live plot, fixed at construction.
enum RtpType_t : int {
    RTP_CHANNEL_PLOT = 0,    // one current channel, with its mirrored channel buttons
    RTP_VC_PLOT = 1,         // the applied voltage
    RTP_PLAIN_PLOT = 2,      // framed like the voltage plot, without buttons
    RTP_OVERLAPPED_PLOT = 3, // every channel, the mirrored buttons in rows below
};

// The vertical axis a zoom request is for.
enum RtpVertZoomSel_t : int {
    RTP_VERT_ZOOM_LEFT = 0,
    RTP_VERT_ZOOM_RIGHT = 1,
    RTP_VERT_ZOOM_BOTH = 2,
};

Q_DECLARE_METATYPE(RtpType_t)
Q_DECLARE_METATYPE(RtpVertZoomSel_t)

// One live plot of the plot tab: an analysis plot drawing the display model's
// curves, with vertical zoom buttons at its side and, for a channel, the
// buttons that mirror the device's per-channel controls. Vertical zooms are
// computed here but applied by the tab (every plot's x axis moves together);
// shifts, the wheel, scale resets and baseline tracking act on this plot alone.
//
// The plot sits in a container that it fills; a resize is fitted at the next
// update unless auto-resize is on, so a live display does not lay out twice.
// The container never gets less than the plot's minimum room.
class RealTimePlot : public QWidget
{
    Q_OBJECT

public:
    // The least room of the analysis plot: its axes, their labels and a
    // canvas that still shows a trace. Layouts give no plot less.
    static constexpr int MinimumPlotWidth = 240;
    static constexpr int MinimumPlotHeight = 100;

    RealTimePlot(RtpType_t type, QWidget *parent, bool rightZoom);
    RealTimePlot(RtpType_t type, const QString &name);
    ~RealTimePlot() override;

    AnalysisPlot *getPlot() const { return plot; }
    RtpType_t getPlotType() const { return type; }
    QString getName() const { return name; }
    double getHalfHeight() const { return halfHeight; }
    bool isGrayMode() const { return grayMode; }
    bool isDarkMode() const { return darkMode; }

    void setCurve(QwtPlotCurve *curve);
    void addCurve(QwtPlotCurve *curve);
    void checkAllCurves();
    void setCurvesVisible();
    void restoreCheckedCurves();

    void vertZoomIn(QwtPlot::Axis axis);
    void vertZoomOut(QwtPlot::Axis axis);
    void shiftAxis(QwtPlot::Axis axis, double value);

    // Fits the plot to its container now.
    void resizeEvent();

    DelegatedButton *getChSelButton() const { return chSelButton; }
    DelegatedButton *getChCmpButton() const { return chCmpButton; }
    DelegatedButton *getZapButton() const { return zapButton; }
    DelegatedButton *getChOnButton() const { return chOnButton; }
    void enableDelegate(DelegatedButton *button);

    // Overlapped plot only (null elsewhere): a button of channel ch in its row.
    void addChIdxLabel(int ch);
    DelegatedButton *addChSelButtons(int ch);
    DelegatedButton *addChCmpButtons(int ch);
    DelegatedButton *addZapButtons(int ch);
    DelegatedButton *addChOnButtons(int ch);

    // Centres a row: spacing 5, between two spacers that take the free width.
    static QHBoxLayout *setHSpacedLayout(QHBoxLayout *row);

signals:
    void maximizationRequest(RealTimePlot *plot);
    void zoomResetRequest();
    void zoomInRequest(QRectF rect, RtpVertZoomSel_t vertZoomSel);
    void zoomOutRequest();
    void addMarkerRequest(QPointF point);
    void removeMarkerRequest();

public slots:
    void onDataUpdated();
    void onDataUpdated(double time);
    void onDataUpdated(double time, double baseline);
    void onDataUpdated(unsigned int start, unsigned int finish, unsigned int dataLength);
    void setDarkMode(bool dm = true);
    void setGrayMode(bool gm = false);
    void resetGrayMode(bool gm = false);
    void setScale(CurrentRange_t r);
    void setTimeScale(double maxTime);
    void doubleClick(QPointF point);
    void doubleRightClick(QPointF point);
    void selectCurve(const QVariant &itemInfo, bool on, int index);
    void setAutoResize(bool b);
    void onVertLeftZoomIn();
    void onVertLeftZoomOut();
    void onVertRightZoomIn();
    void onVertRightZoomOut();
    void onSetVertRange(double y, double h, QwtPlot::Axis vertAxis);
    void moveUp(QwtPlot::Axis axis);
    void moveDown(QwtPlot::Axis axis);
    void resetScale(RtpVertZoomSel_t vertZoomSel);
    void enablePickers(bool enabled = true);
    void onZoomInRequest(QRectF rect, RtpVertZoomSel_t vertZoomSel = RTP_VERT_ZOOM_BOTH);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVBoxLayout *zoomColumn(const char *inSlot, const char *outSlot);
    DelegatedButton *mirrorButton(int role, QWidget *parent);
    DelegatedButton *addRowButton(int role, int ch);
    void requestRange(QwtPlot::Axis axis, double y, double height);
    void applyPendingFit();
    void markFit();

    AnalysisPlot *plot = nullptr;
    QWidget *container = nullptr;
    QwtPlotGrid *grid = nullptr;
    QwtPlotMarker *sweepMarker = nullptr;
    QVector<QwtPlotCurve *> curves;
    DelegatedButton *chSelButton = nullptr;
    DelegatedButton *chCmpButton = nullptr;
    DelegatedButton *zapButton = nullptr;
    DelegatedButton *chOnButton = nullptr;
    QHBoxLayout *chLabelsRow = nullptr;
    QHBoxLayout *chSelRow = nullptr;
    QHBoxLayout *chCmpRow = nullptr;
    QHBoxLayout *zapRow = nullptr;
    QHBoxLayout *chOnRow = nullptr;
    int labelCount = 0;
    QString name;
    RtpType_t type;
    CurrentRange_t scaleRange;
    bool scaleSet = false;
    double halfHeight = 200;
    bool geometryPending = true;
    bool autoResize = false;
    bool grayMode = false;
    bool darkMode = false;
    QVector<bool> checkedCurves;
};
