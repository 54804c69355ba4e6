#include "analysis/views/TraceCoverage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Points across a device column at which a smoothed cover is taken, each
// standing for its quarter of the column; the usual pens' half widths fall
// between them, so a vertical edge's share of a column comes out exact.
constexpr int SamplesPerColumn = 4;
// A shade's ink in 64ths of a pixel (a quarter is 16, alpha 64 as the
// painter has it).
constexpr int InkSteps = 64;
constexpr float Far = std::numeric_limits<float>::infinity();

// The average over a sample's share of a column of what an edge leaves of
// row r, the edge lying evenly between lo and hi there: below a top edge,
// above a bottom edge.
inline float belowTop(float lo, float hi, int r)
{
    auto integral = [](float u) { return u <= 0 ? u : u >= 1 ? 0.5f : u - u * u / 2; };
    const float a = lo - r, b = hi - r;
    if (b - a < 1e-3f)
        return std::clamp(1 - a, 0.0f, 1.0f);
    return (integral(b) - integral(a)) / (b - a);
}

inline float aboveBottom(float lo, float hi, int r)
{
    auto integral = [](float v) { return v <= 0 ? 0 : v >= 1 ? v - 0.5f : v * v / 2; };
    const float a = lo - r, b = hi - r;
    if (b - a < 1e-3f)
        return std::clamp(b, 0.0f, 1.0f);
    return (integral(b) - integral(a)) / (b - a);
}

inline float overlap(float top, float bottom, int r)
{
    return std::max(0.0f, std::min(bottom, r + 1.0f) - std::max(top, float(r)));
}

// floor and ceiling for the coordinates at hand, far cheaper than the
// library's.
inline int floorOf(double v)
{
    v = std::clamp(v, -1e9, 1e9);
    const int i = int(v);
    return i - (double(i) > v);
}

inline int ceilOf(double v)
{
    return -floorOf(-v);
}

class Coverer
{
public:
    Coverer(const TraceCoverage::Pen &pen, const QRect &pixels, bool smooth)
        : pen(pen), left(pixels.left()), top(pixels.top()), columns(pixels.width()), rows(pixels.height()),
          smooth(smooth), samples(smooth ? SamplesPerColumn : 1), spread(smooth ? 0.5 / SamplesPerColumn : 0),
          count(columns * samples), covers(scratch().covers), doubled(scratch().doubled)
    {
        // Kept from one call to the next: the view draws many curves in a row.
        covers.assign(size_t(count), Cover{Far, Far, -Far, -Far});
        if (smooth)
            doubled.assign(size_t(count), Twice());
    }

    void stroke(const QPolygonF &line);
    void collect(QVector<TraceCoverage::Run> &whole, std::vector<TraceCoverage::Shade> &shades);

private:
    // One segment's cover at a sample, over the sample's share of the column:
    // its top edge between top and topHigh, its bottom between bottomLow and bottom.
    struct Cover
    {
        float top, topHigh, bottomLow, bottom;
    };
    struct Span
    {
        float top = Far, bottom = -Far;
    };
    // The rows a sample has covered twice, as a few spans apart.
    struct Twice
    {
        Span spans[3];
    };

    double sampleX(int s) const { return left + (s + 0.5) * perSample; }
    // The samples with from < x <= to.
    void within(double from, double to, int &first, int &last) const
    {
        first = std::clamp(floorOf((from - left) * samples - 0.5) + 1, 0, count);
        last = std::clamp(floorOf((to - left) * samples - 0.5), -1, count - 1);
    }
    void take(int s, const Cover &c)
    {
        Cover &u = covers[size_t(s)];
        u.top = std::min(u.top, c.top);
        u.topHigh = std::min(u.topHigh, c.topHigh);
        u.bottomLow = std::max(u.bottomLow, c.bottomLow);
        u.bottom = std::max(u.bottom, c.bottom);
    }
    // Rows covered twice at a sample: joined to the spans they meet, or
    // kept apart while there is room, else joined to the nearest.
    void twice(int s, float t, float b) { twice(doubled[size_t(s)].spans, t, b); }
    static void twice(Span *spans, float t, float b)
    {
        if (!(t < b))
            return;
        // Mostly the spans a sample gets chain into one.
        if (!(spans[1].top < spans[1].bottom)) {
            if (!(spans[0].top < spans[0].bottom)) {
                spans[0] = {t, b};
                return;
            }
            if (spans[0].top <= b && t <= spans[0].bottom) {
                spans[0] = {std::min(spans[0].top, t), std::max(spans[0].bottom, b)};
                return;
            }
        }
        Span added{t, b};
        for (int k = 0; k < 3; ++k)
            if (spans[k].top <= added.bottom && added.top <= spans[k].bottom) {
                added = {std::min(added.top, spans[k].top), std::max(added.bottom, spans[k].bottom)};
                spans[k] = Span();
            }
        int nearest = 0;
        float gap = Far;
        for (int k = 0; k < 3; ++k) {
            if (!(spans[k].top < spans[k].bottom)) {
                spans[k] = added;
                return;
            }
            const float apart = std::max(spans[k].top - added.bottom, added.top - spans[k].bottom);
            if (apart < gap) {
                gap = apart;
                nearest = k;
            }
        }
        spans[nearest] = {std::min(added.top, spans[nearest].top), std::max(added.bottom, spans[nearest].bottom)};
    }
    void segment(const QPointF &from, const QPointF &to, double hx, double hy, bool turnedBack);
    void join(const QPointF &v, const QPointF &a, const QPointF &b, double turn);
    // The cross-section of a convex polygon at x: false when x misses it.
    static bool section(const QPointF *corners, int n, double x, float &t, float &b);

    const TraceCoverage::Pen pen;
    const int left, top, columns, rows;
    const bool smooth;
    const int samples;
    const double spread; // half a sample's share of a column
    const double perSample = 1.0 / samples;
    const int count;
    struct Scratch
    {
        std::vector<Cover> covers;
        std::vector<Twice> doubled;
    };
    static Scratch &scratch()
    {
        static thread_local Scratch kept;
        return kept;
    }
    std::vector<Cover> &covers; // the line's, at each sample
    std::vector<Twice> &doubled;
    // A segment's covers, by sample from first; an upright one's is the same
    // at every sample.
    struct Covers
    {
        int first = 0, last = -1;
        bool upright = false;
        Cover same{};
        std::vector<Cover> each;
        const Cover &at(int s) const { return upright ? same : each[size_t(s - first)]; }
    };
    Covers previous, current;
};

void Coverer::segment(const QPointF &from, const QPointF &to, double hx, double hy, bool turnedBack)
{
    const bool forward = from.x() <= to.x();
    const QPointF &p = forward ? from : to, &q = forward ? to : from;
    const double dx = q.x() - p.x();
    Covers &c = current;
    within(p.x() - hx, q.x() + hx, c.first, c.last);
    c.upright = dx == 0;
    if (c.upright) {
        // The same wherever it is reached.
        const float t = float(std::min(p.y(), q.y()) - hy), b = float(std::max(p.y(), q.y()) + hy);
        c.same = {t, t, b, b};
        for (int s = c.first; s <= c.last; ++s)
            take(s, c.same);
    } else {
        const double slope = (q.y() - p.y()) / dx;
        auto at = [&](double x) { return p.y() + slope * (std::clamp(x, p.x(), q.x()) - p.x()); };
        c.each.resize(size_t(std::max(0, c.last - c.first + 1)));
        for (int s = c.first; s <= c.last; ++s) {
            // Over [x - hx, x + hx] the line's ends, each moving across the
            // sample's share of the column.
            const double x = sampleX(s), a = x - hx, b = x + hx;
            const double a0 = at(a - spread), a1 = at(a + spread), b0 = at(b - spread), b1 = at(b + spread);
            Cover &e = c.each[size_t(s - c.first)];
            if (slope >= 0)
                e = {float(a0 - hy), float(a1 - hy), float(b0 + hy), float(b1 + hy)};
            else
                e = {float(b1 - hy), float(b0 - hy), float(a1 + hy), float(a0 + hy)};
            take(s, e);
        }
    }
    if (smooth && turnedBack) {
        // Where the line turns back, both segments' strokes lie there: each
        // edge taken at the middle of its course over the sample's share.
        const Covers &b = previous;
        auto both = [](const Cover &u, const Cover &v, float &t, float &bottom) {
            t = std::max(u.top + u.topHigh, v.top + v.topHigh) / 2;
            bottom = std::min(u.bottom + u.bottomLow, v.bottom + v.bottomLow) / 2;
        };
        const int from = std::max(c.first, b.first), to = std::min(c.last, b.last);
        float t, bottom;
        if (c.upright && b.upright) {
            both(c.same, b.same, t, bottom);
            for (int s = from; s <= to; ++s)
                twice(s, t, bottom);
        } else {
            for (int s = from; s <= to; ++s) {
                both(c.at(s), b.at(s), t, bottom);
                twice(s, t, bottom);
            }
        }
    }
    std::swap(previous, current);
}

bool Coverer::section(const QPointF *corners, int n, double x, float &t, float &b)
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int k = 0; k < n; ++k) {
        const QPointF &e0 = corners[k], &e1 = corners[(k + 1) % n];
        if ((x < e0.x() && x < e1.x()) || (x > e0.x() && x > e1.x()))
            continue;
        if (e1.x() == e0.x()) { // an upright side
            lo = std::min({lo, e0.y(), e1.y()});
            hi = std::max({hi, e0.y(), e1.y()});
            continue;
        }
        const double y = e0.y() + (e1.y() - e0.y()) * (x - e0.x()) / (e1.x() - e0.x());
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    if (!(lo < hi))
        return false;
    t = float(lo);
    b = float(hi);
    return true;
}

void Coverer::join(const QPointF &v, const QPointF &a, const QPointF &b, double turn)
{
    // The stroker's bevel lies outside the turn, between the two segments'
    // corners; with the corners inside the turn, which the segments cover
    // already, the join is the parallelogram v +- a, v +- b. Inside the turn
    // the stroke's outline crosses itself: that corner is covered twice.
    const QPointF corners[4] = {v + a, v + b, v - a, v - b};
    const double side = turn > 0 ? 1 : -1;
    const QPointF inner[3] = {v, v + side * a, v + side * b};
    const double reach = std::max(std::abs(a.x()), std::abs(b.x()));
    int first = 0, last = -1;
    within(v.x() - reach, v.x() + reach, first, last);
    for (int s = first; s <= last; ++s) {
        const double x = sampleX(s);
        float t, bottom;
        if (section(corners, 4, x, t, bottom))
            take(s, {t, t, bottom, bottom});
        if (smooth && section(inner, 3, x, t, bottom))
            twice(s, t, bottom);
    }
}

void Coverer::stroke(const QPolygonF &line)
{
    QPointF across, direction, heading;
    bool joined = false;
    const double toPenX = 1 / pen.sx, toPenY = 1 / pen.sy, reachX = pen.half * pen.sx, reachY = pen.half * pen.sy;
    const int n = line.size();
    for (int i = 0; i + 1 < n; ++i) {
        const QPointF &from = line[i], &to = line[i + 1];
        const QPointF step = to - from;
        const double ux = step.x() * toPenX, uy = step.y() * toPenY;
        double nx = 0, ny = 0; // unit direction
        if (ux == 0 && uy == 0)
            continue;
        if (ux == 0) {
            ny = uy > 0 ? 1 : -1;
        } else if (uy == 0) {
            nx = ux > 0 ? 1 : -1;
        } else {
            const double length = std::sqrt(ux * ux + uy * uy);
            if (!std::isfinite(length))
                continue;
            nx = ux / length;
            ny = uy / length;
        }
        const QPointF normal(-ny * reachX, nx * reachY);
        bool turnedBack = false;
        if (joined) {
            // A turn of more than a few degrees has a join that shows.
            const double turn = direction.x() * ny - direction.y() * nx;
            if (std::abs(turn) > 0.2)
                join(from, across, normal, turn);
            // Turning back in y (or in x, for a series that is not a time series).
            turnedBack = step.y() * heading.y() < 0 || step.x() * heading.x() < 0;
        }
        across = normal;
        direction = QPointF(nx, ny);
        heading = QPointF(step.x() != 0 ? step.x() : heading.x(), step.y() != 0 ? step.y() : heading.y());
        joined = true;
        segment(from, to, std::abs(normal.x()), std::abs(normal.y()), turnedBack);
        if (step.x() != 0 || !std::isfinite(from.x()))
            continue;
        // Many values in one column stand upright at one x (the plain curve
        // puts them on whole pixels): the rest of them at once.
        int last = i + 1;
        while (last + 1 < n && line[last + 1].x() == from.x() && std::isfinite(line[last + 1].y()))
            ++last;
        if (last == i + 1)
            continue;
        double lo = to.y(), hi = to.y(), before0 = from.y(), before1 = to.y();
        Span spans[3];
        for (int k = i + 1; k < last; ++k) {
            const double a = line[k].y(), b = line[k + 1].y();
            if (a == b)
                continue;
            lo = std::min(lo, b);
            hi = std::max(hi, b);
            if ((b - a) * heading.y() < 0) // the line turns back: both lie there
                twice(spans, float(std::max(std::min(before0, before1), std::min(a, b))),
                      float(std::min(std::max(before0, before1), std::max(a, b))));
            heading.setY(b - a);
            before0 = a;
            before1 = b;
        }
        direction = QPointF(0, heading.y() > 0 ? 1 : -1);
        across = QPointF(-direction.y() * reachX, 0);
        const Cover rest{float(lo), float(lo), float(hi), float(hi)};
        Covers &c = previous;
        within(from.x() - reachX, from.x() + reachX, c.first, c.last);
        for (int s = c.first; s <= c.last; ++s) {
            take(s, rest);
            if (smooth)
                for (const Span &span : spans)
                    twice(doubled[size_t(s)].spans, span.top, span.bottom);
        }
        // The last segment is the one a turn back meets next.
        c.upright = true;
        c.same = {float(std::min(before0, before1)), float(std::min(before0, before1)), float(std::max(before0, before1)),
                  float(std::max(before0, before1))};
        i = last - 1;
    }
}

// One column's ink row by row, for the rows outside those every sample
// covers whole (the fringes): built from pieces added over rows, a constant,
// a ramp (slope x row + offset) or a single row's value, each kept as
// differences so a piece costs the same however many rows it spans.
class ColumnInk
{
public:
    explicit ColumnInk(int rows) : slope(size_t(rows) + 2), offset(size_t(rows) + 2), single(size_t(rows) + 2) {}

    // The fringes [first, wholeFirst) and [wholeEnd, last]; rows between are whole.
    void start(int first, int wholeFirst, int wholeEnd, int last)
    {
        base = first;
        ranges[0] = {first, wholeFirst};
        ranges[1] = {wholeEnd, last + 1};
        for (const auto &[a, b] : ranges)
            if (a < b)
                for (std::vector<float> *v : {&slope, &offset, &single})
                    std::fill(v->begin() + (a - base), v->begin() + (b - base) + 1, 0.0f);
    }
    void add(int a, int b, float perRow, float value) // perRow x r + value over [a, b)
    {
        for (const auto &[from, to] : ranges) {
            const int x = std::max(a, from), y = std::min(b, to);
            if (x >= y)
                continue;
            if (perRow != 0) {
                slope[size_t(x - base)] += perRow;
                slope[size_t(y - base)] -= perRow;
            }
            offset[size_t(x - base)] += value;
            offset[size_t(y - base)] -= value;
        }
    }
    void addRow(int r, float value)
    {
        for (const auto &[from, to] : ranges)
            if (from <= r && r < to)
                single[size_t(r - base)] += value;
    }
    // Each fringe row's ink, in the row's order.
    template<typename Use> void read(Use use) const
    {
        for (const auto &[a, b] : ranges) {
            float perRow = 0, value = 0;
            for (int r = a; r < b; ++r) {
                perRow += slope[size_t(r - base)];
                value += offset[size_t(r - base)];
                use(r, perRow * r + value + single[size_t(r - base)]);
            }
        }
    }

private:
    std::vector<float> slope, offset, single;
    int base = 0;
    std::pair<int, int> ranges[2];
};

void Coverer::collect(QVector<TraceCoverage::Run> &whole, std::vector<TraceCoverage::Shade> &shades)
{
    const float rowTop = float(top), rowBottom = float(top + rows);
    // A sample's share of the column, within the rows.
    struct Part
    {
        float t, tHigh, bLow, b;
        const Twice *doubled;
    };
    Part parts[SamplesPerColumn];
    std::vector<unsigned char> levels(static_cast<size_t>(rows));
    ColumnInk ink(rows);
    std::vector<size_t> before, now;
    auto shade = [&](int column, int first, int last, int level) {
        const int alpha = std::min(255, level * 256 / InkSteps);
        for (size_t k : before) {
            QRect &cells = shades[k].cells;
            if (shades[k].level == alpha && cells.top() == first && cells.bottom() == last
                && cells.right() == column - 1) {
                cells.setRight(column);
                now.push_back(k);
                return;
            }
        }
        now.push_back(shades.size());
        shades.push_back({QRect(QPoint(column, first), QPoint(column, last)), alpha});
    };
    // What the line covers of row r at a sample.
    auto line = [](const Part &p, int r) {
        return std::max(0.0f, belowTop(p.t, p.tHigh, r) + aboveBottom(p.bLow, p.b, r) - 1);
    };
    for (int c = 0; c < columns; ++c) {
        const int column = left + c;
        int valid = 0;
        float tLow = rowBottom, tHigh = rowTop, bLow = rowBottom, bHigh = rowTop;
        for (int k = 0; k < samples; ++k) {
            const size_t i = size_t(c * samples + k);
            Part &p = parts[valid];
            const Cover &u = covers[i];
            p.t = std::max(u.top, rowTop);
            p.b = std::min(u.bottom, rowBottom);
            if (!(p.t < p.b))
                continue;
            p.tHigh = std::clamp(u.topHigh, p.t, p.b);
            p.bLow = std::clamp(u.bottomLow, p.t, p.b);
            p.doubled = smooth && doubled[i].spans[0].top < doubled[i].spans[0].bottom ? &doubled[i] : nullptr;
            tLow = std::min(tLow, p.t);
            tHigh = std::max(tHigh, p.tHigh);
            bLow = std::min(bLow, p.bLow);
            bHigh = std::max(bHigh, p.b);
            ++valid;
        }
        if (valid > 0 && !smooth) {
            // Rows whose centre the line covers.
            const int first = floorOf(parts[0].t - 0.5f) + 1, last = floorOf(parts[0].b - 0.5f);
            if (first <= last)
                whole << TraceCoverage::Run{column, first, last};
        } else if (valid > 0) {
            const int firstRow = floorOf(tLow), lastRow = ceilOf(bHigh) - 1;
            // Rows every sample covers whole.
            int wholeFirst = lastRow + 1, wholeEnd = lastRow + 1;
            if (valid == samples && ceilOf(tHigh) < floorOf(bLow)) {
                wholeFirst = ceilOf(tHigh);
                wholeEnd = floorOf(bLow);
            }
            ink.start(firstRow, wholeFirst, wholeEnd, lastRow);
            for (int k = 0; k < valid; ++k) {
                const Part &p = parts[k];
                // The rows the edges cross by what is covered of them; those
                // between them are linear in the row (whole, or on a ramp where
                // an edge lies evenly across the sample's share of the column).
                int crossed[4] = {floorOf(p.t), floorOf(p.tHigh), floorOf(p.bLow), floorOf(p.b)};
                std::sort(crossed, crossed + 4);
                const int last = int(std::unique(crossed, crossed + 4) - crossed);
                for (int e = 0; e < last; ++e)
                    ink.addRow(crossed[e], line(p, crossed[e]));
                for (int e = 0; e + 1 < last; ++e) {
                    const int from = crossed[e] + 1, to = crossed[e + 1];
                    if (from >= to)
                        continue;
                    const float centre = from + 0.5f;
                    float perRow = 0, value = -1; // below the top edge plus above the bottom one, less one
                    if (centre >= p.tHigh) {
                        value += 1;
                    } else if (centre >= p.t) {
                        perRow += 1 / (p.tHigh - p.t);
                        value += (0.5f - p.t) / (p.tHigh - p.t);
                    }
                    if (centre < p.bLow) {
                        value += 1;
                    } else if (centre < p.b) {
                        perRow -= 1 / (p.b - p.bLow);
                        value += (p.b - 0.5f) / (p.b - p.bLow);
                    }
                    if (perRow * from + value >= 0 && perRow * (to - 1) + value >= 0) {
                        ink.add(from, to, perRow, value);
                    } else {
                        for (int r = from; r < to; ++r)
                            ink.addRow(r, line(p, r));
                    }
                }
                if (p.doubled)
                    for (const Span &twice : p.doubled->spans) {
                        const float from = std::max(twice.top, rowTop), to = std::min(twice.bottom, rowBottom);
                        if (!(from < to))
                            continue;
                        const int a = ceilOf(from), b = floorOf(to);
                        if (a < b) {
                            ink.add(a, b, 0, 1);
                            if (from < a)
                                ink.addRow(a - 1, a - from);
                            if (to > b)
                                ink.addRow(b, to - b);
                        } else {
                            ink.addRow(floorOf(from), to - from);
                        }
                    }
            }
            const float toSteps = float(InkSteps) / samples;
            auto level = [&](int r) -> unsigned char & { return levels[size_t(r - top)]; };
            ink.read([&](int r, float sum) { level(r) = (unsigned char)(std::min(sum * toSteps, float(InkSteps)) + 0.5f); });
            // Rows covered whole beside the rows every sample covers join them;
            // without those, the first rows covered whole stand for them.
            if (wholeFirst > lastRow) {
                int r = firstRow;
                while (r <= lastRow && level(r) != InkSteps)
                    ++r;
                wholeFirst = wholeEnd = r;
            }
            while (wholeFirst > firstRow && level(wholeFirst - 1) == InkSteps)
                --wholeFirst;
            while (wholeEnd <= lastRow && level(wholeEnd) == InkSteps)
                ++wholeEnd;
            if (wholeFirst < wholeEnd)
                whole << TraceCoverage::Run{column, wholeFirst, wholeEnd - 1};
            // The rest as runs of one ink.
            auto shadeRows = [&](int from, int to) {
                int runFirst = from;
                for (int r = from; r <= to; ++r) {
                    if (r < to && level(r + 1) == level(r))
                        continue;
                    if (level(r) > 0)
                        shade(column, runFirst, r, level(r));
                    runFirst = r + 1;
                }
            };
            shadeRows(firstRow, wholeFirst - 1);
            shadeRows(wholeEnd, lastRow);
        }
        before.swap(now);
        now.clear();
    }
}

} // namespace

void TraceCoverage::cover(const QPolygonF &points, const Pen &pen, const QRect &pixels, bool smooth,
                          QVector<Run> &whole, std::vector<Shade> &shades)
{
    if (pixels.isEmpty() || points.size() < 2 || !(pen.half > 0) || !(pen.sx > 0) || !(pen.sy > 0))
        return;
    Coverer coverer(pen, pixels, smooth);
    coverer.stroke(points);
    coverer.collect(whole, shades);
}
