#pragma once

#include "analysis/shell/GraphicExport.h"

#include <QDir>
#include <QImage>
#include <QPageLayout>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QVector>
#include <QtDebug>

#include <algorithm>
#include <cmath>

// Rows of a rendered page that hold ink: anything not blank (transparent or white).
inline QVector<bool> inkedRows(const QImage &image)
{
    QVector<bool> rows(image.height(), false);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width() && !rows[y]; ++x)
            rows[y] = qAlpha(line[x]) > 32 && qGray(line[x]) < 200;
    }
    return rows;
}

// Where the drawing goes on the page, as fractions of its height: the whole
// page for the SVG drawing, the PDF writer's paintable area for a PDF page;
// and the target rectangle the plots were placed on, in device units.
struct Page
{
    double top = 0;
    double height = 1;
    QRect target{0, 0, pnq::graphic::SvgWidth, pnq::graphic::SvgHeight};
    static Page of(const QString &filter)
    {
        if (filter != ".pdf")
            return {};
        QTemporaryDir dir;
        QPdfWriter pdf(dir.path() + "/probe.pdf");
        const QPageLayout layout = pdf.pageLayout();
        const QRectF full = layout.fullRectPoints(), paint = layout.paintRectPoints();
        return {(paint.top() - full.top()) / full.height(), paint.height() / full.height(),
                QRect(0, 0, pdf.width(), pdf.height())};
    }
    // A height in device units as a fraction of the page.
    double at(double units) const { return top + height * units / target.height(); }
};

// Ink between two fractions of the page's height (ends excluded by one row).
inline bool inkBetween(const QVector<bool> &rows, double from, double to)
{
    const int first = int(from * rows.size()) + 1, last = int(to * rows.size()) - 1;
    for (int y = qMax(0, first); y <= qMin(rows.size() - 1, last); ++y)
        if (rows[y])
            return true;
    return false;
}

// The page rendered to PNG by tools independent of ours, kept under artifacts;
// at dpi dots per inch when given (96: the screen's scale, at which the plots
// were laid out). A PDF page goes through poppler's own rasterizer, the one
// that snaps strokes along pixel rows, or on request through the one the
// SVG renderer uses.
inline QImage render(const QString &file, const QString &name, int dpi = 0, bool svgRasterizer = false)
{
    QDir().mkpath(TEST_ARTIFACTS_DIR);
    const QString png = QString(TEST_ARTIFACTS_DIR) + "/" + name;
    QProcess p;
    if (file.endsWith(".svg")) {
        QStringList scaled; // on white, as the page is
        if (dpi > 0)
            scaled << "-d" << QString::number(dpi) << "-p" << QString::number(dpi) << "-b" << "white";
        p.start("rsvg-convert", scaled + QStringList{"-o", png + ".png", file});
    } else {
        p.start(svgRasterizer ? "pdftocairo" : "pdftoppm",
                {"-png", "-r", QString::number(dpi > 0 ? dpi : 60), "-singlefile", file, png});
    }
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QImage();
    qInfo().noquote() << "Rendered:" << png + ".png";
    return QImage(png + ".png");
}

// The ink a flat line on a blank page leaves per column, in rows (a black row
// counts one): the median over the middle half of the columns it inks.
inline double inkPerColumn(const QImage &image)
{
    const QImage page = image.convertToFormat(QImage::Format_RGB32);
    QVector<double> inks;
    for (int x = 0; x < page.width(); ++x) {
        double ink = 0;
        for (int y = 0; y < page.height(); ++y)
            ink += (255 - qGray(page.pixel(x, y))) / 255.0;
        if (ink > 0.3)
            inks << ink;
    }
    if (inks.size() < 8)
        return 0;
    inks = inks.mid(inks.size() / 4, inks.size() / 2);
    std::sort(inks.begin(), inks.end());
    return inks[inks.size() / 2];
}

// Columns of a rendered page that hold ink, as inkedRows has it.
inline QVector<bool> inkedColumns(const QImage &image)
{
    return inkedRows(image.transformed(QTransform().rotate(90)));
}

// The ink a line on a blank page leaves per pixel of its length: the width
// it is drawn with, in pixels. Each column's ink over the length of the line
// through the columns' middles of ink, its ends left out.
inline double inkPerLength(const QImage &image)
{
    const QImage page = image.convertToFormat(QImage::Format_RGB32);
    QVector<double> inks, middles;
    for (int x = 0; x < page.width(); ++x) {
        double ink = 0, moment = 0;
        for (int y = 0; y < page.height(); ++y) {
            const double dark = (255 - qGray(page.pixel(x, y))) / 255.0;
            ink += dark;
            moment += dark * y;
        }
        if (ink > 0.3) {
            inks << ink;
            middles << moment / ink;
        }
    }
    const int end = inks.size() / 20;
    double ink = 0, length = 0;
    for (int i = end; i + 1 < inks.size() - end; ++i) {
        ink += inks[i];
        length += std::hypot(1.0, middles[i + 1] - middles[i]);
    }
    return length > 0 ? ink / length : 0;
}
