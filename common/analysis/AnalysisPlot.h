#pragma once

#include <QRectF>
#include <qwt_interval.h>
#include <qwt_plot.h>

#include <optional>
#include <vector>

class QwtTextLabel;

// The plain plot of every analysis view and live plot: a white frameless
// canvas with three small corner texts (title top right, x unit bottom right,
// y unit top left), an optional grid, a stack of zoom rectangles and, once
// enabled, pickers that turn mouse gestures on the canvas into requests:
//   left drag          zoomInRequest(rectangle)
//   right click        zoomOutRequest()
//   Shift + left       addMarkerRequest(point)
//   Shift + right      removeMarkerRequest()
// It draws nothing itself; the views attach their items and answer the requests.
//
// The light form (the analysis program's windows) keeps the plotting
// library's own canvas, margins and tick density and has two corner texts: the
// title, reaching past the canvas's top right, and the unit at its top left.
class AnalysisPlot : public QwtPlot
{
    Q_OBJECT

public:
    static constexpr double MinimumZoomWidth = 5e-6;

    enum class Form { Full, Light };

    explicit AnalysisPlot(QWidget *parent = nullptr, const QString &title = QString(),
                          const QString &xUnit = QString(), const QString &yUnit = QString());
    // In the light form `unit` is its one unit text; in the full form the y unit.
    AnalysisPlot(Form form, QWidget *parent, const QString &title = QString(), const QString &unit = QString());

    Form getForm() const { return form; }

    using QwtPlot::setTitle;
    // true: the plot's own title above the canvas; false: the corner title.
    void setTitle(const QString &title, bool plotTitle);
    // Shown as "[unit]"; the light form has no x-unit text.
    void setXUnit(const QString &unit);
    void setYUnit(const QString &unit);
    // Each call attaches one more grid.
    void addGrid();

    // A zoom with the stack: the current ranges (utils::axesRect) are pushed
    // and the x axis shows the rectangle's width, clamped into xLimits when
    // those are valid; the y axis shows the rectangle's height, or follows the
    // data when yFollowsData. A rectangle of no height or narrower than
    // MinimumZoomWidth is ignored: false, nothing pushed. Replots.
    bool zoomTo(QRectF rect, bool yFollowsData = false, const QwtInterval &xLimits = QwtInterval());
    // Back to the last pushed ranges (the y axis following the data when
    // yFollowsData), which it returns. With an empty stack the y axis, and the
    // x axis when xFollowsDataWhenEmpty, go back to automatic scaling and
    // nothing is returned. Replots.
    std::optional<QRectF> zoomBack(bool yFollowsData = false, bool xFollowsDataWhenEmpty = true);

    // The ranges saved before each zoom, oldest first.
    void pushZoomStack(const QRectF &rect);
    // The stack must not be empty.
    QRectF popZoomStack();
    void clearZoomStack();
    bool isEmptyZoomStack() const;
    // The oldest rectangle, and the stack emptied; (0, 0, 1, 1) when empty.
    QRectF resetZoomStack();

    // Layouts may shrink the plot freely.
    QSize sizeHint() const override;

signals:
    void zoomInRequest(QRectF rect);
    void zoomOutRequest();
    void addMarkerRequest(QPointF point);
    void removeMarkerRequest();

public slots:
    // true installs the pickers (once); false leaves things as they are.
    void enablePickers(bool enabled = true);
    // Recolours the corner texts only: dark grey in gray mode, white in dark
    // mode, else black.
    void setDarkMode(bool darkMode, bool grayMode);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void drawCanvas(QPainter *painter) override;

private:
    void build(const QString &title, const QString &xUnit, const QString &yUnit);
    void showRanges(const QRectF &rect, bool yFollowsData);

    const Form form;

    QwtTextLabel *titleLabel;
    QwtTextLabel *xUnitLabel = nullptr; // none in the light form
    QwtTextLabel *yUnitLabel;
    std::vector<QRectF> zoomStack;
    bool pickersInstalled = false;
};
