#pragma once

#include <QRect>
#include <QRectF>
#include <QString>

#include <vector>

class Plot;

// The two plots of a recording view drawn as one vector graphic: the
// currents in the upper half of the page, the voltage in the lower.
namespace pnq::graphic {

// The SVG drawing: about an A4 page at 600 dots per inch.
constexpr int SvgWidth = 4962;
constexpr int SvgHeight = 7014;
constexpr int SvgResolution = 600;
constexpr const char *PdfTitle = "Corvida";

// What is drawn of one plot.
struct PlotChoice
{
    bool show = true;
    bool legend = false;
    bool cursors = false;
};

// Where the current plot and the voltage plot go on a target rectangle.
QRectF currentRect(const QRect &target);
QRectF voltageRect(const QRect &target);

// Writes the plots (current first, voltage second) to path as a PDF page
// (extension ".pdf") or an SVG drawing (".svg"). False, with nothing
// written, when the file cannot be opened for writing. The plots' cursors
// are shown again afterwards.
bool write(const QString &path, const QString &extension, const std::vector<Plot *> &plots,
           const PlotChoice &current, const PlotChoice &voltage);

} // namespace pnq::graphic
