/*
 * Draws up to two plots onto one PDF page or SVG drawing. write picks the paint device from the
 * extension and takes the page size from it. render then draws each plot into the rectangle that
 * currentRect or voltageRect gives, with that plot's legend and cursors set from its PlotChoice.
 * Afterwards every plot's cursors are turned back on.
 */
#include "analysis/shell/GraphicExport.h"

#include "analysis/views/Plot.h"

#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <qwt_plot_renderer.h>

#include <memory>

namespace pnq::graphic {

namespace {

// A null plot, or one whose choice hides it, draws nothing; the cursor visibility set here stays
// on the plot until write restores it.
void render(QwtPlotRenderer &renderer, QPainter &painter, Plot *plot, const PlotChoice &choice, const QRectF &rect)
{
    if (!plot || !choice.show)
        return;
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardLegend, !choice.legend);
    plot->setVerticalMarkersVisibility(choice.cursors);
    renderer.render(plot, &painter, rect);
}

} // namespace

// Edges as the page's pixels: right = left + width - 1; halves rounded toward zero.
QRectF currentRect(const QRect &target)
{
    const int w = target.right() - target.left() + 1;
    const int h = target.bottom() - target.top() + 1;
    // For a target of (0,0) to (999,1399): w=1000, h=1400, giving (0,0,1000,500).
    return QRectF(target.left(), target.top(), w, h / 2 - 200);
}

QRectF voltageRect(const QRect &target)
{
    const int w = target.right() - target.left() + 1;
    const int h = target.bottom() - target.top() + 1;
    // For the same target: top = 1399/2 + 200 = 899, height 300, so the plots are 399 pixels
    // apart.
    return QRectF(target.left(), (target.top() + target.bottom()) / 2 + 200, w, h / 2 - 400);
}

bool write(const QString &path, const QString &extension, const std::vector<Plot *> &plots,
           const PlotChoice &current, const PlotChoice &voltage)
{
    std::unique_ptr<QPdfWriter> pdf;
    std::unique_ptr<QSvgGenerator> svg;
    QPaintDevice *device = nullptr;
    QRect target;
    // Every extension other than ".pdf" is written as SVG.
    if (extension == ".pdf") {
        pdf = std::make_unique<QPdfWriter>(path);
        pdf->setTitle(PdfTitle);
        target = QRect(0, 0, pdf->width(), pdf->height());
        device = pdf.get();
    } else {
        svg = std::make_unique<QSvgGenerator>();
        svg->setFileName(path);
        svg->setSize(QSize(SvgWidth, SvgHeight));
        svg->setResolution(SvgResolution);
        svg->setViewBox(QRect(0, 0, SvgWidth, SvgHeight));
        target = QRect(0, 0, SvgWidth, SvgHeight);
        device = svg.get();
    }

    QPainter painter;
    // A file that cannot be opened fails here; the writer is released on return.
    if (!painter.begin(device))
        return false;
    QwtPlotRenderer renderer;
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
    render(renderer, painter, plots.size() > 0 ? plots[0] : nullptr, current, currentRect(target));
    render(renderer, painter, plots.size() > 1 ? plots[1] : nullptr, voltage, voltageRect(target));
    painter.end();
    // The file is complete once its writer is gone.
    pdf.reset();
    svg.reset();

    // Each non-null plot gets its cursors back, including one not drawn.
    for (Plot *plot : plots)
        if (plot)
            plot->setVerticalMarkersVisibility(true);
    return true;
}

} // namespace pnq::graphic
