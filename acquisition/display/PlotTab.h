#pragma once

#include "acquisition/config/GuiConfig.h"
#include "acquisition/display/RealTimePlot.h"

#include <QMetaObject>
#include <QRectF>
#include <QVector>
#include <QWidget>

#include <memory>
#include <vector>

class LabBookEvent;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class RealTimePlotModel;

// The central widget of a connected device: one live plot per current channel
// above the voltage plot, or everything in one overlapped plot, framed by the
// all-channels row and the control bar. It feeds the plots from the display
// model (not owned), keeps their x axes zoomed together with a history of
// steps, and mirrors the settings dock's per-channel buttons on the plots: a
// click on any mirror reaches the dock button once and keeps the channel's
// other mirrors in step.
class PlotTab : public QWidget
{
    Q_OBJECT

public:
    // A mirrored button, or the dock button it stands for, with its channel.
    struct DelegatingMapItem_t
    {
        int channel = 0;
        QWidget *widget = nullptr;
    };

    PlotTab(RealTimePlotModel *model, GuiConfig *guiConfig, QVector<double> cutFrequencies);
    ~PlotTab() override;

    QVector<bool> getOffedChannels() const { return offedChannels; }
    void addShortKeys();
    // Registers a mirror of a channel's dock button (also from outside the tab).
    void updateDelegateButtonsList(int channel, DelegatedButton *button, GcfDelegateTag_t tag);

    // The channel plots, then the voltage plot.
    const QVector<RealTimePlot *> &getPlots() const { return plots; }
    RealTimePlot *getOverlappedPlot() const { return overlappedPlot; }
    // One list of axis rectangles per zoom step, oldest first.
    const QVector<QVector<QRectF>> &getZoomHistory() const { return zoomHistory; }

signals:
    void hideOffedChannels();
    void chSelDelegate(QPushButton *button);
    void chCmpDelegate(QPushButton *button);
    void zapDelegate(QPushButton *button);
    void chOnDelegate(QPushButton *button);
    void chOff(int channel, bool off);
    void currentYAxisChanged(int channel, double min, double max);
    void pushTimeWindow(double seconds);
    void zapRequest();
    void cutFrequencyChanged(int index);
    void labBookEvent(LabBookEvent *event);

public slots:
    void onSetTrigger(double val);
    void onTimeComputed();
    void onDisableForSaving(bool disableFlag);

private slots:
    void pauseBtnClicked();
    void triggerModeChanged();
    void triggerChannelChanged(int channel);
    void maximizationRequest(RealTimePlot *plot);
    void onHideOffChannels(bool flag);
    void rearrangeShownChannels();
    void overlapChecked(bool overlap);

    void zoomIn(QRectF rect, RtpVertZoomSel_t vertZoomSel = RTP_VERT_ZOOM_LEFT);
    void zoomVcIn(QRectF rect, RtpVertZoomSel_t vertZoomSel = RTP_VERT_ZOOM_LEFT);
    void zoomOverlappedIn(QRectF rect, RtpVertZoomSel_t vertZoomSel);
    void zoomOut();
    void onZoomResetRequest();
    void horzZoomIn();
    void horzZoomOut();

    void zoomInByShortkey();
    void zoomOutByShortkey();
    void zoomVcInByShortkey();
    void zoomVcOutByShortkey();
    void moveUpByShortkey();
    void moveDownByShortkey();
    void moveVcUpByShortkey();
    void moveVcDownByShortkey();
    void resetAxisByShortkey();

    void onSelChannelRequest();
    void onCmpChannelRequest();
    void onZapChannelRequest();
    void onOnChannelRequest();

private:
    enum ZoomSource { ChannelZoom, VcZoom, OverlappedZoom };

    QWidget *createDefaultLayout();
    RealTimePlot *createOverlappedLayout();
    QHBoxLayout *createAllChannelsControls();
    QHBoxLayout *createControlBar();

    // Connects the model's updates to the plots of the layout shown, and only to them.
    void routeUpdates(bool overlap);
    bool overlapShown() const;
    void applyZoom(const QRectF &rect, RtpVertZoomSel_t vertZoomSel, ZoomSource source, RealTimePlot *from);
    void restoreZoomStep(const QVector<QRectF> &step);
    void horzZoom(double factor);
    void replotAll();
    static void pushBackOldRect(AnalysisPlot *plot, QwtPlot::Axis axis, QVector<QRectF> *list);

    void findAndSetDelegates(int channel, RealTimePlot *plot, RtpType_t type);
    void setDelegatePairSet(QVector<DelegatingMapItem_t *> *set, int channel, QWidget *widget);
    void synchronizeDelegateButtons(int channel, DelegatedButton *button, bool checked, GcfDelegateTag_t tag);
    QVector<DelegatingMapItem_t *> *mirrorList(int kind);
    QVector<DelegatingMapItem_t *> *pairSet(int kind);
    // True when plot already mirrors the kind for the channel.
    bool hasMirror(const RealTimePlot *plot, int channel, int kind);
    void checkedRequest(GcfDelegateTag_t kind, DelegatedButton *from);
    void zapRequestFrom(DelegatedButton *from);
    void onOffRequest(DelegatedButton *from);
    void sendDisplayFilterNote(const QString &entry);

    RealTimePlotModel *model;
    GuiConfig *guiConfig;
    QVector<double> cutFrequencies;
    const int n;
    QVector<RealTimePlot *> plots;
    RealTimePlot *overlappedPlot = nullptr;
    QWidget *defaultLayout = nullptr;
    QGridLayout *channelsGrid = nullptr;
    bool maximized = false;
    bool hasChSelDelegates = false;
    bool chSelBusy = false;
    bool hasChCmpDelegates = false;
    bool chCmpBusy = false;
    bool hasZapDelegates = false;
    bool hasChOnDelegates = false;
    bool chOnBusy = false;
    QVector<bool> lockedOffChannels;
    bool hidingOffChannels = false;
    QVector<bool> offedChannels;
    QVector<bool> shownChannels;
    double timeWindow = 2;
    QPushButton *triggerModeBtn = nullptr;
    QDoubleSpinBox *triggerValueSpin = nullptr;
    QComboBox *triggerChannelCombo = nullptr;
    QPushButton *pauseBtn = nullptr;
    QCheckBox *annotateCheck = nullptr;
    QPushButton *hideOffBtn = nullptr;
    QPushButton *baselineBtn = nullptr;
    QVector<QVector<QRectF>> zoomHistory;
    QVector<DelegatingMapItem_t *> chSelPairs;
    QVector<DelegatingMapItem_t *> chCmpPairs;
    QVector<DelegatingMapItem_t *> zapPairs;
    QVector<DelegatingMapItem_t *> chOnPairs;
    QVector<DelegatingMapItem_t *> chSelMirrors;
    QVector<DelegatingMapItem_t *> chCmpMirrors;
    QVector<DelegatingMapItem_t *> zapMirrors;
    QVector<DelegatingMapItem_t *> chOnMirrors;
    QPushButton *allChSelBtn = nullptr;
    QPushButton *allChCmpBtn = nullptr;
    QPushButton *allZapBtn = nullptr;
    QPushButton *allChOnBtn = nullptr;

    QVector<QMetaObject::Connection> updateConnections;
    // The records the tab made; kept for its lifetime.
    std::vector<std::unique_ptr<DelegatingMapItem_t>> records;
};
