#pragma once

#include <QPolygonF>
#include <QRect>
#include <QVector>

#include <vector>

// What a polyline stroked with a plain pen covers of each device pixel,
// worked out column by column without the stroker, whose cost for a dense
// trace (many points per pixel column) and a thick pen is far more than
// the view can spend on every redraw.
//
// The stroke is taken as the painter makes it: each segment widened by half
// the pen across its direction, a bevel at each turn, square caps at the
// ends. Smoothed, a pixel gets the share of it the stroke covers, and where
// the line turns back on itself (every column of a noisy trace), and in the
// corner inside a turn, the painter adds up what both layers of the stroke
// cover, so a pixel half covered twice is covered whole; unsmoothed, a pixel
// is the line's when the stroke covers its centre. The cover is sampled at
// points across each column, each standing for its share of the column with
// the course the stroke's edges take across it, so a steep edge keeps its
// gradient and an upright one its exact width.
class TraceCoverage
{
public:
    struct Pen
    {
        double half;     // half the pen's width, in its own units
        double sx, sy;   // device pixels per pen unit, along x and along y
        bool caps;       // whether the pen's caps reach past the line's ends
    };
    // Rows [top, bottom] of one column, covered whole.
    struct Run
    {
        int column;
        int top;
        int bottom;
    };
    // Pixels outside the whole runs, of one ink: level is the alpha of a fully
    // opaque colour (1 to 255).
    struct Shade
    {
        QRect cells;
        int level;
    };

    // The cover, within the device pixels of `pixels`, of the line through
    // `points` (device coordinates): whole runs given by column, left to right,
    // and shades of neighbouring columns with the same rows and ink joined.
    static void cover(const QPolygonF &points, const Pen &pen, const QRect &pixels, bool smooth, QVector<Run> &whole,
                      std::vector<Shade> &shades);
};
