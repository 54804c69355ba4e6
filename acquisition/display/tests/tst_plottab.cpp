// The plot tab of a device whose configuration mirrors the dock's select,
// compensation, zap and on/off buttons on every channel: layouts, the shared
// zoom and its history, shortcuts, mirrors, the control rows, and hostile
// mirror entries. The model's batches are handed over on this thread.
#include "helper_plottab.h"

#include "acquisition/recording/LabBookEventDisplayFilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QShortcut>
#include <QSignalSpy>
#include <QtTest>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

namespace {

using Range = QPair<double, double>;

// Tooltips of the four mirror kinds in the order select, compensation, zap, on. rowMirror finds
// overlapped-plot buttons by these texts. The index matches plotMirror's array, so kind must be
// 0..3.
const QString Tips[] = {
    "When this is deselected the voltage protocol will not be applied to the corresponding channel",
    "Compensates the voltage offset for the corresponding channel",
    "Zap the corresponding channel",
    "When this is deselected the corresponding channel is switched off (voltage compensation is applied to reduce "
    "cross-talk with other channels)",
};

// The overlapped plot's mirror of a kind for a channel.
DelegatedButton *rowMirror(PlotTab &tab, int kind, int ch)
{
    // Returns the first overlapped-plot button whose channel and tooltip both match, or nullptr
    // when none does.
    for (DelegatedButton *b : tab.getOverlappedPlot()->findChildren<DelegatedButton *>())
        if (b->channel == ch && b->toolTip() == Tips[kind])
            return b;
    return nullptr;
}

DelegatedButton *plotMirror(PlotTab &tab, int kind, int ch)
{
    RealTimePlot *p = tab.getPlots()[ch];
    // Same kind order as Tips; each channel plot owns one button of each kind.
    DelegatedButton *own[] = {p->getChSelButton(), p->getChCmpButton(), p->getZapButton(), p->getChOnButton()};
    return own[kind];
}

QPoint gridPosition(PlotTab &tab, int ch)
{
    auto *grid = tab.findChild<QGridLayout *>("channelsGrid");
    const int index = grid->indexOf(tab.getPlots()[ch]);
    // A plot taken out of the grid, as when switched-off channels are hidden, has no index and
    // reports (-1, -1).
    if (index < 0)
        return QPoint(-1, -1);
    int row, column, rows, columns;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    return QPoint(row, column);
}

bool sameImage(const QIcon &icon, const char *resource)
{
    // QIcon has no equality, so both icons are rendered at 30×30 and the images compared.
    return icon.pixmap(30, 30).toImage() == QIcon(resource).pixmap(30, 30).toImage();
}

template <class T>
T *child(PlotTab &tab, const char *name)
{
    T *w = tab.findChild<T *>(name);
    // qFatal stops the whole run with the missing object's name, instead of a null dereference
    // later.
    if (!w)
        qFatal("no %s", name);
    return w;
}

QShortcut *shortcut(QWidget &mainWindow, const QKeySequence &key)
{
    // Shortcuts are looked up on the main window by key sequence. The first match wins, and
    // nullptr means none is registered.
    for (QShortcut *s : mainWindow.findChildren<QShortcut *>())
        if (s->key() == key)
            return s;
    return nullptr;
}

// Counts the paint events of the canvases it watches.
class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        // Never consumes the event, so the canvas still paints; only the count per watched object
        // changes.
        return false;
    }
    QHash<QObject *, int> paints;
};

void showAndFit(TabFixture &f, QSize size = QSize(1100, 750))
{
    // Shows the tab at the given size, waits until it is exposed, and feeds 2000 samples so the
    // plots are drawn and fitted before anything is measured.
    f.tab.resize(size);
    f.tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.tab));
    feedSines(f.model, 2000);
    QCoreApplication::processEvents();
}

} // namespace

class TestPlotTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Old screenshots are removed first, so a failed run cannot leave an earlier image behind
        // under the current name.
        QDir(TEST_ARTIFACTS_DIR).mkpath(".");
        for (const char *name : {"plot-tab-default.png", "plot-tab-overlap.png", "plot-tab-dark.png"})
            QFile::remove(QDir(TEST_ARTIFACTS_DIR).filePath(name));
    }

    void channelGrid_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QVector<QPoint>>("built");      // (row, column) per channel
        QTest::addColumn<QVector<QPoint>>("rearranged");
        QVector<QPoint> sixteen;
        // Column-major with four rows: channel i sits at row i % 4, column i / 4.
        for (int i = 0; i < 16; ++i)
            sixteen << QPoint(i % 4, i / 4);
        QTest::newRow("16") << 16 << sixteen << sixteen;
        // Five channels are built four to a column, then rearranged into three rows. That moves
        // index 3 to (0, 1) and index 4 to (1, 1).
        QTest::newRow("5") << 5 << QVector<QPoint>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}
                           << QVector<QPoint>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}};
        QTest::newRow("3") << 3 << QVector<QPoint>{{0, 0}, {1, 0}, {2, 0}} << QVector<QPoint>{{0, 0}, {1, 0}, {2, 0}};
    }
    void channelGrid()
    {
        QFETCH(int, channels);
        QFETCH(QVector<QPoint>, built);
        QFETCH(QVector<QPoint>, rearranged);
        TabFixture f(channels);
        // One plot per channel, plus the voltage plot at the end.
        QCOMPARE(f.tab.getPlots().size(), channels + 1);
        QCOMPARE(f.tab.getPlots().last()->getPlotType(), RTP_VC_PLOT);
        for (int i = 0; i < channels; ++i) {
            QCOMPARE(f.tab.getPlots()[i]->getName(), QString("Ch %1").arg(i + 1));
            QCOMPARE(gridPosition(f.tab, i), built[i]);
        }
        // Called by name through the meta-object. invokeMethod returns false if no such invokable
        // exists, so a rename fails here.
        QVERIFY(QMetaObject::invokeMethod(&f.tab, "rearrangeShownChannels"));
        for (int i = 0; i < channels; ++i)
            QCOMPARE(gridPosition(f.tab, i), rearranged[i]);
    }

    void zoomOnChannelPlot()
    {
        TabFixture f(4);
        QSignalSpy yAxis(&f.tab, &PlotTab::currentYAxisChanged);
        QSignalSpy window(&f.tab, &PlotTab::pushTimeWindow);
        RealTimePlot *ch2 = f.tab.getPlots()[1];
        // A box 0.5 s wide and 100 high on channel 2, with both vertical axes selected.
        emit ch2->zoomInRequest(QRectF(0.5, -50, 0.5, 100), RTP_VERT_ZOOM_BOTH);

        for (RealTimePlot *p : f.tab.getPlots() + QVector<RealTimePlot *>{f.tab.getOverlappedPlot()}) {
            // The time axis is shared by every plot, the overlapped one included. Only the plot
            // that asked changes its vertical range; the rest keep ±200.
            QCOMPARE(axisRange(p, QwtPlot::xBottom), Range(0.5, 1.0));
            QCOMPARE(axisRange(p, QwtPlot::yLeft), p == ch2 ? Range(-50, 50) : Range(-200, 200));
        }
        QCOMPARE(f.tab.getZoomHistory().size(), 1);
        // A history step holds one rectangle per entry. Entry 1 is channel 2's state before the
        // zoom: x 0..2, y -200..200.
        QCOMPARE(f.tab.getZoomHistory()[0].size(), 4 + 3);
        QCOMPARE(f.tab.getZoomHistory()[0][1], QRectF(0, -200, 2, 400));
        QCOMPARE(yAxis.size(), 1);
        // The report numbers the channel from 1, so plot index 1 is reported as 2.
        QCOMPARE(yAxis[0], (QVariantList{2, -50.0, 50.0}));
        QCOMPARE(window.size(), 1);
        QCOMPARE(window[0][0].toDouble(), 0.5);

        // Once the model applies the pushed width 0.5, the time axis starts again at 0: 0..0.5.
        f.model.updateTimeWindow(); // the model applies the pushed window
        for (RealTimePlot *p : f.tab.getPlots() + QVector<RealTimePlot *>{f.tab.getOverlappedPlot()})
            QCOMPARE(axisRange(p, QwtPlot::xBottom), Range(0, 0.5));
    }

    void degenerateZoom_data()
    {
        QTest::addColumn<QRectF>("rect");
        // A box with zero height, or only 4 µs wide, must be dropped.
        QTest::newRow("height 0") << QRectF(0.5, 10, 0.5, 0);
        QTest::newRow("4 us wide") << QRectF(0.5, -50, 4e-6, 100);
    }
    void degenerateZoom()
    {
        QFETCH(QRectF, rect);
        TabFixture f(4);
        QSignalSpy yAxis(&f.tab, &PlotTab::currentYAxisChanged);
        QSignalSpy window(&f.tab, &PlotTab::pushTimeWindow);
        emit f.tab.getPlots()[0]->zoomInRequest(rect, RTP_VERT_ZOOM_BOTH);
        emit f.tab.getOverlappedPlot()->zoomInRequest(rect, RTP_VERT_ZOOM_BOTH);
        // Neither request leaves a history step or a signal, and the time axis keeps its initial
        // 0..2.
        QVERIFY(f.tab.getZoomHistory().isEmpty());
        QCOMPARE(yAxis.size() + window.size(), 0);
        QCOMPARE(axisRange(f.tab.getPlots()[0], QwtPlot::xBottom), Range(0, 2));
    }

    void zoomOutAndReset()
    {
        TabFixture f(4);
        RealTimePlot *ch3 = f.tab.getPlots()[2];
        emit ch3->zoomInRequest(QRectF(0.5, -50, 1, 100), RTP_VERT_ZOOM_BOTH);
        emit ch3->zoomInRequest(QRectF(0.6, -20, 0.2, 40), RTP_VERT_ZOOM_BOTH);
        QSignalSpy yAxis(&f.tab, &PlotTab::currentYAxisChanged);
        QSignalSpy window(&f.tab, &PlotTab::pushTimeWindow);

        // Undoing the second zoom restores the first: y -50..50 on channel 3 and time 0.5..1.5.
        emit ch3->zoomOutRequest();
        QCOMPARE(axisRange(ch3, QwtPlot::yLeft), Range(-50, 50));
        QCOMPARE(axisRange(f.tab.getOverlappedPlot(), QwtPlot::xBottom), Range(0.5, 1.5));
        QCOMPARE(yAxis.size(), 5); // every channel plot, then the voltage plot as n + 1
        QCOMPARE(yAxis[2], (QVariantList{3, -50.0, 50.0}));
        // The voltage plot reports as channel 5, with its unchanged ±200.
        QCOMPARE(yAxis[4], (QVariantList{5, -200.0, 200.0}));
        // The restored window is the first zoom's width, 1.
        QCOMPARE(window.last()[0].toDouble(), 1.0);
        QCOMPARE(f.tab.getZoomHistory().size(), 1);

        emit ch3->zoomInRequest(QRectF(0.6, -20, 0.2, 40), RTP_VERT_ZOOM_BOTH);
        // A reset from any plot drops every step and returns all plots to ±200 and 0..2, pushing
        // width 2.
        emit f.tab.getPlots()[0]->zoomResetRequest(); // a right double click
        QCOMPARE(axisRange(ch3, QwtPlot::yLeft), Range(-200, 200));
        for (RealTimePlot *p : f.tab.getPlots())
            QCOMPARE(axisRange(p, QwtPlot::xBottom), Range(0, 2));
        QCOMPARE(window.last()[0].toDouble(), 2.0);
        QVERIFY(f.tab.getZoomHistory().isEmpty());
        emit ch3->zoomOutRequest(); // nothing left to undo
        QCOMPARE(axisRange(ch3, QwtPlot::yLeft), Range(-200, 200));
    }

    void horizontalZoom()
    {
        TabFixture f(2);
        QSignalSpy window(&f.tab, &PlotTab::pushTimeWindow);
        auto *in = child<QPushButton>(f.tab, "horzZoomInBtn");
        auto *out = child<QPushButton>(f.tab, "horzZoomOutBtn");
        // The window starts at 2: in halves it to 1, then 0.5, and out doubles it back to 1. Each
        // click adds a history step.
        for (QPushButton *b : {in, in, out})
            b->click();
        QCOMPARE(window.size(), 3);
        QCOMPARE(window[0][0].toDouble(), 1.0);
        QCOMPARE(window[1][0].toDouble(), 0.5);
        QCOMPARE(window[2][0].toDouble(), 1.0);
        QCOMPARE(f.tab.getZoomHistory().size(), 3);
        for (RealTimePlot *p : f.tab.getPlots())
            QCOMPARE(axisRange(p, QwtPlot::yLeft), Range(-200, 200)); // no plot asked
    }

    // The overlapped plot's zooms by selector; with both axes the right one
    // follows the left in proportion, unless the left had no width.
    void overlappedZoom_data()
    {
        QTest::addColumn<int>("selector");
        QTest::addColumn<Range>("left");
        QTest::addColumn<Range>("newLeft");
        QTest::addColumn<Range>("newRight");
        QTest::addColumn<int>("reports");
        // The left range shrinks from 400 to 100 wide, a factor of 1/4, so the right's -100..100
        // becomes -25..25.
        QTest::newRow("both") << 2 << Range(-200, 200) << Range(-50, 50) << Range(-25, 25) << 1;
        // A left range of zero width gives no factor, so the right stays at -100..100.
        QTest::newRow("both, left without width") << 2 << Range(30, 30) << Range(-50, 50) << Range(-100, 100) << 1;
        QTest::newRow("left") << 0 << Range(-200, 200) << Range(-50, 50) << Range(-100, 100) << 1;
        // The box applies to the right axis alone, and no y-axis report is sent.
        QTest::newRow("right") << 1 << Range(-200, 200) << Range(-200, 200) << Range(-50, 50) << 0;
    }
    void overlappedZoom()
    {
        QFETCH(int, selector);
        QFETCH(Range, left);
        QFETCH(Range, newLeft);
        QFETCH(Range, newRight);
        QFETCH(int, reports);
        TabFixture f(2);
        RealTimePlot *o = f.tab.getOverlappedPlot();
        o->getPlot()->setAxisScale(QwtPlot::yLeft, left.first, left.second);
        o->getPlot()->setAxisScale(QwtPlot::yRight, -100, 100);
        QSignalSpy yAxis(&f.tab, &PlotTab::currentYAxisChanged);
        emit o->zoomInRequest(QRectF(0, -50, 1, 100), RtpVertZoomSel_t(selector));
        QCOMPARE(axisRange(o, QwtPlot::yLeft), newLeft);
        QCOMPARE(axisRange(o, QwtPlot::yRight), newRight);
        QCOMPARE(yAxis.size(), reports);
        if (reports)
            QCOMPARE(yAxis[0], (QVariantList{1, -50.0, 50.0}));
    }

    void shortcuts_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<bool>("overlap");
        QTest::addColumn<QString>("target");
        QTest::addColumn<Range>("range");
        QTest::addColumn<int>("steps"); // zoom history
        const QKeySequence plus(Qt::Key_Plus), shiftPlus(Qt::SHIFT + Qt::Key_Plus);
        // + halves the channel plots to ±100 and leaves two history steps.
        QTest::newRow("+") << plus << false << "channels" << Range(-100, 100) << 2;
        QTest::newRow("+ overlapped") << plus << true << "left" << Range(-100, 100) << 1;
        QTest::newRow("-") << QKeySequence(Qt::Key_Minus) << false << "channels" << Range(-400, 400) << 2;
        QTest::newRow("Shift++") << shiftPlus << false << "vc" << Range(-100, 100) << 1;
        QTest::newRow("Shift++ overlapped") << shiftPlus << true << "right" << Range(-100, 100) << 1;
        // Ctrl+PageUp moves the channel range 20 down without changing its span or adding a
        // history step; PageDown moves it 20 up.
        QTest::newRow("Ctrl+PageUp") << QKeySequence(Qt::CTRL + Qt::Key_PageUp) << false << "channels"
                                     << Range(-220, 180) << 0;
        QTest::newRow("Shift+PageDown overlapped")
            << QKeySequence(Qt::SHIFT + Qt::Key_PageDown) << true << "right" << Range(-180, 220) << 0;
        QTest::newRow("Shift+PageUp") << QKeySequence(Qt::SHIFT + Qt::Key_PageUp) << false << "vc"
                                      << Range(-220, 180) << 0;
        // Ctrl+R returns to the current range set below, ±20, without a history step.
        QTest::newRow("Ctrl+R") << QKeySequence(Qt::CTRL + Qt::Key_R) << false << "channels" << Range(-20, 20) << 0;
        QTest::newRow("Ctrl+R overlapped") << QKeySequence(Qt::CTRL + Qt::Key_R) << true << "left" << Range(-20, 20)
                                           << 0;
        // Ctrl++ and Ctrl+- halve and double the 2 s window.
        QTest::newRow("Ctrl++") << QKeySequence(Qt::CTRL + Qt::Key_Plus) << true << "x" << Range(0, 1) << 1;
        QTest::newRow("Ctrl+-") << QKeySequence(Qt::CTRL + Qt::Key_Minus) << false << "x" << Range(0, 4) << 1;
    }
    void shortcuts()
    {
        QFETCH(QKeySequence, key);
        QFETCH(bool, overlap);
        QFETCH(QString, target);
        QFETCH(Range, range);
        QFETCH(int, steps);
        TabFixture f(2);
        f.tab.addShortKeys();
        // Eleven shortcuts are registered through the ShortKeys singleton.
        QCOMPARE(ShortKeys::getInstance().count(), 11);
        // 20 is the range that Ctrl+R later returns to.
        f.model.onCurrentRangeChanged({20, "nA", 0});
        feedSines(f.model, 10);
        QCoreApplication::processEvents(); // the queued range reaches every plot
        // Every axis is then set to ±200, so each key starts from the same known range.
        for (RealTimePlot *p : f.tab.getPlots() + QVector<RealTimePlot *>{f.tab.getOverlappedPlot()}) {
            p->getPlot()->setAxisScale(QwtPlot::yLeft, -200, 200);
            p->getPlot()->setAxisScale(QwtPlot::yRight, -200, 200);
        }
        if (overlap)
            child<QCheckBox>(f.tab, "overlapCheck")->setChecked(true);

        // The test emits the shortcut's signal directly rather than sending a key event, so focus
        // and window activation play no part.
        QShortcut *s = shortcut(f.mainWindow, key);
        QVERIFY(s);
        emit s->activated();

        RealTimePlot *o = f.tab.getOverlappedPlot();
        const QVector<RealTimePlot *> &plots = f.tab.getPlots();
        if (target == "channels") {
            QCOMPARE(axisRange(plots[0], QwtPlot::yLeft), range);
            QCOMPARE(axisRange(plots[1], QwtPlot::yLeft), range);
            QCOMPARE(axisRange(o, QwtPlot::yLeft), Range(-200, 200));
        } else if (target == "vc") {
            // With two channels, plots[2] is the voltage plot.
            QCOMPARE(axisRange(plots[2], QwtPlot::yLeft), range);
            QCOMPARE(axisRange(plots[0], QwtPlot::yLeft), Range(-200, 200));
        } else if (target == "left" || target == "right") {
            QCOMPARE(axisRange(o, target == "left" ? QwtPlot::yLeft : QwtPlot::yRight), range);
            QCOMPARE(axisRange(plots[0], QwtPlot::yLeft), Range(-200, 200));
        } else {
            for (RealTimePlot *p : plots + QVector<RealTimePlot *>{o})
                QCOMPARE(axisRange(p, QwtPlot::xBottom), range);
        }
        QCOMPARE(f.tab.getZoomHistory().size(), steps);
    }

    // One user click on any mirror presses the dock button once and brings
    // the channel's other mirror in step; zap mirrors are not kept in step.
    void mirrorClick_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("onOverlapped");
        for (int kind = 0; kind < 4; ++kind)
            for (bool overlapped : {false, true})
                QTest::addRow("kind %d%s", kind, overlapped ? ", overlapped" : "") << kind << overlapped;
    }
    void mirrorClick()
    {
        QFETCH(int, kind);
        QFETCH(bool, onOverlapped);
        TabFixture f(4);
        DelegatedButton *onPlot = plotMirror(f.tab, kind, 1);
        DelegatedButton *onRow = rowMirror(f.tab, kind, 1);
        QVERIFY(onPlot && onRow);
        QVERIFY(!onPlot->isHidden() && onPlot->isEnabled());
        // Select and on mirrors start checked like their dock buttons; compensation and zap start
        // unchecked.
        QCOMPARE(onPlot->isChecked(), kind == 0 || kind == 3); // as the dock button starts
        QCOMPARE(onRow->isChecked(), onPlot->isChecked());

        (onOverlapped ? onRow : onPlot)->click();
        // Exactly one press reaches the dock, for the clicked kind on channel 1, whichever mirror
        // was clicked.
        QCOMPARE(f.dock.clicks[kind][1], 1);
        QCOMPARE(f.dock.totalClicks(), 1);
        QCOMPARE(onRow->isChecked(), onPlot->isChecked());
        // The dock button ends opposite its starting state, and no press went to a missing dock
        // button.
        QCOMPARE(f.dock.buttons[kind][1]->isChecked(), onPlot->isChecked() != (kind == 0 || kind == 3));
        QCOMPARE(f.dock.nullPresses, 0);
    }

    void switchingChannelOff()
    {
        TabFixture f(4);
        QSignalSpy off(&f.tab, &PlotTab::chOff);
        // Switching channel 2 off from its own plot must give chOff(1, true), a dark gray curve,
        // gray mode, and an unchecked row mirror.
        plotMirror(f.tab, GCF_DELEGATE_CH_ON, 1)->click();
        QCOMPARE(off.size(), 1);
        QCOMPARE(off[0], (QVariantList{1, true}));
        QCOMPARE(f.dock.clicks[GCF_DELEGATE_CH_ON][1], 1);
        QCOMPARE(f.model.getChannelCurve(1)->pen().color(), QColor(Qt::darkGray));
        QVERIFY(f.tab.getPlots()[1]->isGrayMode());
        QVERIFY(!rowMirror(f.tab, GCF_DELEGATE_CH_ON, 1)->isChecked());
        QCOMPARE(f.tab.getOffedChannels(), (QVector<bool>{false, true, false, false}));
        QVERIFY(!f.tab.getPlots()[1]->isHidden());
        // An off channel keeps its grid place until hidden, so channel 4 stays at (3, 0).
        QCOMPARE(gridPosition(f.tab, 3), QPoint(3, 0));

        emit f.tab.hideOffedChannels(); // the dock's Ctrl+H
        QVERIFY(f.tab.getPlots()[1]->isHidden());
        QCOMPARE(gridPosition(f.tab, 1), QPoint(-1, -1));
        // Once hidden, channel 2 leaves the grid and channel 4 moves up to (2, 0).
        QCOMPARE(gridPosition(f.tab, 3), QPoint(2, 0));
        QCOMPARE(child<QPushButton>(f.tab, "hideOffBtn")->toolTip(), QString("Show switched off channels"));

        rowMirror(f.tab, GCF_DELEGATE_CH_ON, 1)->click(); // on again, from the overlapped plot's row
        // Back on, the plot is shown again at (1, 0), and the dock has seen two presses for
        // channel 2.
        QCOMPARE(off.last(), (QVariantList{1, false}));
        QVERIFY(!f.tab.getPlots()[1]->isHidden());
        QVERIFY(!f.tab.getPlots()[1]->isGrayMode());
        QCOMPARE(gridPosition(f.tab, 1), QPoint(1, 0));
        QCOMPARE(f.dock.clicks[GCF_DELEGATE_CH_ON][1], 2);
    }

    void allChannelsButtons()
    {
        TabFixture f(4);
        bool labelled = false;
        for (QLabel *l : f.tab.findChildren<QLabel *>())
            labelled |= l->text() == "ALL CHANNELS:" && !l->isHidden();
        QVERIFY(labelled);

        auto *sel = child<QPushButton>(f.tab, "allChSelBtn");
        QVERIFY(!sel->isHidden() && sel->isChecked());
        // The button presses each channel's dock select button once, and every mirror follows.
        sel->click(); // off for every channel
        QCOMPARE(f.dock.clicks[GCF_DELEGATE_CH_SEL], (QVector<int>{1, 1, 1, 1}));
        for (int ch = 0; ch < 4; ++ch)
            QVERIFY(!plotMirror(f.tab, 0, ch)->isChecked() && !rowMirror(f.tab, 0, ch)->isChecked());

        QSignalSpy off(&f.tab, &PlotTab::chOff);
        auto *on = child<QPushButton>(f.tab, "allChOnBtn");
        // The button presses every channel's dock on button, and each channel emits chOff once.
        on->click();
        QCOMPARE(f.dock.clicks[GCF_DELEGATE_CH_ON], (QVector<int>{1, 1, 1, 1}));
        QCOMPARE(off.size(), 4);
        QVERIFY(sameImage(on->icon(), ":/imgs/warning icon.png"));

        emit f.tab.zapRequest(); // the dock's Alt+Z
        QCOMPARE(f.dock.clicks[GCF_DELEGATE_ZAP], (QVector<int>{1, 1, 1, 1}));
        // Zapping all channels leaves compensation untouched.
        QCOMPARE(f.dock.clicks[GCF_DELEGATE_CH_COMP], (QVector<int>{0, 0, 0, 0}));
    }

    void oneChannel()
    {
        TabFixture f(1);
        auto *sel = child<QPushButton>(f.tab, "allChSelBtn");
        // With one channel, the all-channels controls and their label are not shown.
        QVERIFY(sel->isHidden());
        for (QLabel *l : f.tab.findChildren<QLabel *>())
            QVERIFY(l->text() != "ALL CHANNELS:");
    }

    void displayFilterNote_data()
    {
        QTest::addColumn<bool>("annotate");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("active");
        QTest::addColumn<double>("cut");
        QTest::addColumn<QString>("unit");
        QTest::newRow("1 kHz") << true << 2 << true << true << 1.0 << "kHz";
        QTest::newRow("500 Hz") << true << 1 << true << true << 500.0 << "Hz";
        QTest::newRow("No Filter") << true << 0 << true << false << 0.0 << "";
        QTest::newRow("not annotated") << false << 2 << false << false << 0.0 << "";
    }
    void displayFilterNote()
    {
        QFETCH(bool, annotate);
        QFETCH(int, index);
        QFETCH(bool, sent);
        QFETCH(bool, active);
        QFETCH(double, cut);
        QFETCH(QString, unit);
        TabFixture f(2);
        auto *combo = child<QComboBox>(f.tab, "displayFilterCombo");
        QStringList entries;
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
        // Combo indices 0..5 follow the cut table order: no filter, then 500 Hz to 10 kHz.
        QCOMPARE(entries, (QStringList{"No Filter", "500 Hz", "1 kHz", "2 kHz", "5 kHz", "10 kHz"}));

        std::vector<std::unique_ptr<LabBookEvent>> events; // the receiver owns them
        connect(&f.tab, &PlotTab::labBookEvent, this, [&](LabBookEvent *e) { events.emplace_back(e); });
        QSignalSpy cuts(&f.tab, &PlotTab::cutFrequencyChanged);
        if (annotate) {
            // Index 5 is set before annotating, so checking the box sends a note for 10 kHz.
            combo->setCurrentIndex(5); // checking sends the choice at once
            child<QCheckBox>(f.tab, "annotateCheck")->click();
            QCOMPARE(events.size(), size_t(1));
            QCOMPARE(static_cast<LabBookEventDisplayFilter *>(events[0].get())->cutFrequency, 10.0);
            events.clear();
        }
        combo->setCurrentIndex(index);
        // cutFrequencyChanged carries the combo index, not a frequency.
        QCOMPARE(cuts.last()[0].toInt(), index);
        // Notes are sent only while annotation is on. "No Filter" still sends one, with
        // filterActive false.
        QCOMPARE(events.size(), size_t(sent ? 1 : 0));
        if (!sent)
            return;
        auto *note = dynamic_cast<LabBookEventDisplayFilter *>(events[0].get());
        QVERIFY(note);
        QCOMPARE(note->filterActive, active);
        if (active) {
            QCOMPARE(note->cutFrequency, cut);
            QCOMPARE(note->frequencyUnit, unit);
        }
    }

    void triggerControls()
    {
        TabFixture f(2);
        auto *mode = child<QPushButton>(f.tab, "triggerModeBtn");
        auto *level = child<QDoubleSpinBox>(f.tab, "triggerValueSpin");
        auto *channel = child<QComboBox>(f.tab, "triggerChannelCombo");
        QCOMPARE(channel->itemText(0), QString("Vc"));
        QCOMPARE(channel->itemText(2), QString("Ch 2"));
        const struct
        {
            RealTimePlotModel::TriggerMode mode;
            const char *icon;
            bool enabled;
        } cycle[] = {{RealTimePlotModel::RisingEdge, ":/imgs/trigger1.png", true},
                     {RealTimePlotModel::FallingEdge, ":/imgs/trigger2.png", true},
                     {RealTimePlotModel::NoTrigger, ":/imgs/notrigger.png", false}};
        // Clicks step rising → falling → none. The level and channel controls are enabled only
        // while a trigger is set.
        for (const auto &step : cycle) {
            mode->click();
            QCOMPARE(f.model.getTriggerMode(), step.mode);
            QVERIFY(sameImage(mode->icon(), step.icon));
            QCOMPARE(level->isEnabled(), step.enabled);
            QCOMPARE(channel->isEnabled(), step.enabled);
        }

        // Rising through 5 on "Ch 2" (model channel 1) starts the sweep; the
        // flat voltage ("Vc", channel n) never does.
        mode->click();
        // Trigger level 5, which the spin box must show.
        f.tab.onSetTrigger(5);
        QCOMPARE(level->value(), 5.0);
        // Entry 0 is the voltage and entry 2 is channel 2; the same batch is fed for each.
        for (int entry : {0, 2}) {
            channel->setCurrentIndex(entry);
            std::vector<DataPacket> batch;
            for (int i = 0; i < 10; ++i) {
                DataPacket p(2, 1);
                p.setValue(0, 0);
                // Channel 2 (index 1) jumps from 0 to 10 at the sixth packet, crossing 5; the
                // voltage stays at 0.
                p.setValue(1, i < 5 ? 0.f : 10.f);
                p.setVc(0);
                batch.push_back(p);
            }
            f.model.receiveBuffer(&batch);
            // A write position past 0 means the sweep started, and only the channel 2 entry starts
            // it.
            QCOMPARE(f.model.getWritePosition() > 0, entry == 2);
        }
    }

    void pause()
    {
        TabFixture f(2);
        auto *pause = child<QPushButton>(f.tab, "pauseBtn");
        pause->click();
        // Pause clears the model's enabled flag and shows the play icon; a second click restores
        // both.
        QVERIFY(!f.model.enabled.load());
        QVERIFY(sameImage(pause->icon(), ":/imgs/play.png"));
        pause->click();
        QVERIFY(f.model.enabled.load());
        QVERIFY(sameImage(pause->icon(), ":/imgs/pause.png"));
    }

    void overlapTurnsBaselineOff()
    {
        TabFixture f(2);
        auto *baseline = child<QPushButton>(f.tab, "baselineBtn");
        auto *overlap = child<QCheckBox>(f.tab, "overlapCheck");
        baseline->click();
        QVERIFY(baseline->isChecked());
        overlap->setChecked(true);
        // Overlapping unchecks and disables baseline, and the channel curves move onto the
        // overlapped plot.
        QVERIFY(!baseline->isChecked() && !baseline->isEnabled());
        QVERIFY(f.tab.getOverlappedPlot()->isVisibleTo(&f.tab));
        QVERIFY(f.model.getChannelCurve(0)->plot() == f.tab.getOverlappedPlot()->getPlot());
        overlap->setChecked(false);
        // Leaving overlap enables baseline again but keeps it unchecked. The curves return to
        // their own plots and the voltage curve to the left axis.
        QVERIFY(!baseline->isChecked() && baseline->isEnabled());
        QVERIFY(f.model.getChannelCurve(0)->plot() == f.tab.getPlots()[0]->getPlot());
        QCOMPARE(f.model.getVcCurve()->yAxis(), int(QwtPlot::yLeft));
    }

    // A curve hidden from the overlapped legend shows in the default layout
    // and is hidden again when the overlapped layout returns.
    void legendChoiceSurvivesSwitches()
    {
        TabFixture f(2);
        auto *overlap = child<QCheckBox>(f.tab, "overlapCheck");
        overlap->setChecked(true);
        AnalysisPlot *o = f.tab.getOverlappedPlot()->getPlot();
        auto *legend = qobject_cast<QwtLegend *>(o->legend());
        QwtPlotCurve *ch2 = f.model.getChannelCurve(1);
        auto *label = qobject_cast<QwtLegendLabel *>(legend->legendWidget(o->itemToInfo(ch2)));
        QVERIFY(label && label->isChecked());
        // Emitting the legend's checked signal does what unticking channel 2's label does.
        emit legend->checked(o->itemToInfo(ch2), false, 0);
        QVERIFY(!ch2->isVisible());
        overlap->setChecked(false);
        // The default layout shows the curve whatever the overlapped legend says.
        QVERIFY(ch2->isVisible());
        overlap->setChecked(true);
        QVERIFY(!ch2->isVisible());
        label = qobject_cast<QwtLegendLabel *>(legend->legendWidget(o->itemToInfo(ch2)));
        QVERIFY(label && !label->isChecked());
    }

    void maximiseTwice()
    {
        TabFixture f(4);
        RealTimePlot *ch3 = f.tab.getPlots()[2];
        // Maximising hides the other channel plots and leaves the voltage plot; the same request
        // again shows them all.
        emit ch3->maximizationRequest(ch3);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(f.tab.getPlots()[i]->isHidden(), i != 2);
        QVERIFY(!f.tab.getPlots()[4]->isHidden()); // the voltage plot stays
        emit ch3->maximizationRequest(ch3);
        for (int i = 0; i < 4; ++i)
            QVERIFY(!f.tab.getPlots()[i]->isHidden());
    }

    void recordingLock()
    {
        TabFixture f(4);
        auto *all = child<QPushButton>(f.tab, "allChOnBtn");
        plotMirror(f.tab, GCF_DELEGATE_CH_ON, 1)->click(); // channel 2 off before the recording
        // Saving locks the all-on button and both on mirrors of the channel that was already off.
        f.tab.onDisableForSaving(true);
        QVERIFY(!all->isEnabled());
        QVERIFY(!plotMirror(f.tab, GCF_DELEGATE_CH_ON, 1)->isEnabled());
        QVERIFY(!rowMirror(f.tab, GCF_DELEGATE_CH_ON, 1)->isEnabled());
        // A channel that was on when saving began keeps its on mirror enabled.
        QVERIFY(plotMirror(f.tab, GCF_DELEGATE_CH_ON, 0)->isEnabled());

        // A recorded channel may go off and on again during the recording.
        plotMirror(f.tab, GCF_DELEGATE_CH_ON, 0)->click();
        QVERIFY(plotMirror(f.tab, GCF_DELEGATE_CH_ON, 0)->isEnabled());
        QVERIFY(rowMirror(f.tab, GCF_DELEGATE_CH_ON, 0)->isEnabled());

        f.tab.onDisableForSaving(false);
        QVERIFY(all->isEnabled());
        for (int ch = 0; ch < 4; ++ch)
            QVERIFY(plotMirror(f.tab, GCF_DELEGATE_CH_ON, ch)->isEnabled());
    }

    // The update signals follow the shown layout: however often it switches,
    // one batch redraws each shown plot once and no hidden one.
    void oneRedrawAfterSwitches()
    {
        TabFixture f(4);
        showAndFit(f);
        PaintCounter counter;
        QVector<RealTimePlot *> all = f.tab.getPlots() + QVector<RealTimePlot *>{f.tab.getOverlappedPlot()};
        for (RealTimePlot *p : all) {
            auto *canvas = qobject_cast<QwtPlotCanvas *>(p->getPlot()->canvas());
            // ImmediatePaint makes each replot paint at once, so the counts are complete when
            // feedSines returns.
            canvas->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);
            canvas->installEventFilter(&counter);
        }
        auto *overlap = child<QCheckBox>(f.tab, "overlapCheck");
        // An even number of toggles ends in the default layout.
        for (int i = 0; i < 10; ++i)
            overlap->toggle();
        // Laid out again, and fitted at the next update.
        QCoreApplication::processEvents();
        feedSines(f.model, 100);
        QCoreApplication::processEvents();
        // Counting starts only after the layout has settled and been fitted.
        counter.paints.clear();

        feedSines(f.model, 100, 100);
        // Each channel and voltage plot paints exactly once for the batch, and the hidden
        // overlapped plot not at all.
        for (RealTimePlot *p : all)
            QCOMPARE(counter.paints.value(p->getPlot()->canvas()), p == f.tab.getOverlappedPlot() ? 0 : 1);
    }

    // Entries the configuration may hold that mirror nothing: no crash, a
    // log line, nothing forwarded, and the good entries still work once.
    void hostileDelegates()
    {
        TabFixture f(2, 0);
        // All parented to the dock's holder; beyond and second should never be pressed through the
        // tab.
        QPushButton good(&f.dock.holder), beyond(&f.dock.holder), second(&f.dock.holder);
        QCheckBox box(&f.dock.holder);
        int goodClicks = 0, secondClicks = 0;
        connect(&good, &QPushButton::clicked, [&] { ++goodClicks; });
        connect(&second, &QPushButton::clicked, [&] { ++secondClicks; });
        GuiConfig gui;
        TabConfig *tab = gui.addTab("Hostile");
        auto group = std::make_unique<ButtonGroupConfig>();
        group->delegates = {
            {GCF_DELEGATE_CH_SEL, 300, &beyond, 0, true},   // past the group's records
            {GCF_DELEGATE_CH_COMP, 1, nullptr, 0, true},     // no dock button
            {GCF_DELEGATE_CH_ON, 2, &box, 0, true},         // not a push button
            {GCF_DELEGATE_ZAP, 3, &good, 0, true},
            {GCF_DELEGATE_ZAP, 4, &second, 0, true},        // same kind and channel: not seen
            {GCF_DELEGATE_CH_SEL, 5, &good, 7, true},       // a channel beyond the plots
        };
        // Groups are moved into gui through adoptGroup, and tab->groups keeps what it returns.
        tab->groups.append(gui.adoptGroup(std::move(group)));
        auto again = std::make_unique<ButtonGroupConfig>(); // the zap mirror once more
        again->delegates = {{GCF_DELEGATE_ZAP, 0, &second, 0, true}};
        tab->groups.append(gui.adoptGroup(std::move(again)));
        // A null group in the list must be skipped.
        tab->groups.append(nullptr);

        // Once for the channel plot, once for the overlapped plot.
        for (int plot = 0; plot < 2; ++plot)
            for (const char *message : {"names component 300", "component 1 has no dock button",
                                        "component 2 has no dock button", "repeats a mirror of channel 0"})
                QTest::ignoreMessage(QtDebugMsg, QRegularExpression(message));
        // Building the tab reads every entry for both plots, producing the eight expected log
        // lines.
        PlotTab hostile(&f.model, &gui, f.model.getCutFrequencies());
        f.dock.wire(hostile);

        RealTimePlot *ch1 = hostile.getPlots()[0];
        // Select and on stay hidden: their entries name a component past the records, a channel
        // past the plots, or a check box.
        QVERIFY(ch1->getChSelButton()->isHidden());
        QVERIFY(ch1->getChOnButton()->isHidden());
        QVERIFY(!ch1->getZapButton()->isHidden());
        // The zap mirror forwards to the first entry only. The repeats with the second button, in
        // both groups, are not used.
        ch1->getZapButton()->click();
        QCOMPARE(goodClicks, 1);
        QCOMPARE(secondClicks, 0);
        QCOMPARE(f.dock.nullPresses, 0);

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("channel 9 beyond the plots"));
        DelegatedButton outside;
        // A channel beyond the plots is logged, and saving later leaves this button enabled.
        hostile.updateDelegateButtonsList(9, &outside, GCF_DELEGATE_CH_ON);
        outside.setCheckable(true);
        outside.click();
        hostile.onDisableForSaving(true);
        QVERIFY(outside.isEnabled());
    }

    void screenshots()
    {
        TabFixture f(4);
        // A 200 pA range for the screenshots.
        f.model.onCurrentRangeChanged({200, "pA", 0});
        showAndFit(f, QSize(1280, 1000)); // a maximised window
        feedSines(f.model, 2000, 2000);
        QCoreApplication::processEvents();
        const QDir out(TEST_ARTIFACTS_DIR);
        // Images go to the artifacts directory cleared in initTestCase.
        QVERIFY(f.tab.grab().save(out.filePath("plot-tab-default.png")));

        child<QCheckBox>(f.tab, "overlapCheck")->setChecked(true);
        QCoreApplication::processEvents();
        feedSines(f.model, 2000, 4000);
        QCoreApplication::processEvents();
        QVERIFY(f.tab.grab().save(out.filePath("plot-tab-overlap.png")));

        child<QCheckBox>(f.tab, "overlapCheck")->setChecked(false);
        // Dark theme with channel 3 off, so the image shows a gray curve on the dark background.
        child<QCheckBox>(f.tab, "darkCheck")->click();
        plotMirror(f.tab, GCF_DELEGATE_CH_ON, 2)->click(); // one channel off: gray
        QCoreApplication::processEvents();
        feedSines(f.model, 2000, 6000);
        QCoreApplication::processEvents();
        QVERIFY(f.tab.grab().save(out.filePath("plot-tab-dark.png")));
    }
};

QTEST_MAIN(TestPlotTab)
#include "tst_plottab.moc"
