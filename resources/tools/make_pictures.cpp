// Draws the voltage-protocol pictures, the holding-voltage lock pictures, the
// live plots' icons, the analysis button icons, the recording view's buttons
// and the fit dialog's formulas that resources.qrc compiles into the programs.
// The PNG files are kept in the tree; run this after changing a drawing:
//   cmake --build <build> --target make_pictures
//   QT_QPA_PLATFORM=offscreen <build>/resources/make_pictures resources/imgs
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QPointF>
#include <QPolygonF>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Canvas size of the protocol pictures and of the two help pictures drawn alongside them
// (roiSelectionHelp, discardingHelp).
constexpr int Width = 480;
constexpr int Height = 270;

// A waveform: time 0..1 left to right, voltage -1..1 bottom to top.
using Wave = QVector<QPointF>;

// One protocol picture. name is the file stem under trial/, and title is drawn centred at the top.
struct Picture
{
    const char *name;
    const char *title;
    Wave wave;
    QVector<QPair<QPointF, const char *>> labels;  // label text at a wave point
};

// Each entry adds a point at its start time and another at its end time, so neighbouring levels
// share a time and meet in a vertical edge. The times are then divided by the total so the wave
// spans 0..1: {{0.3,0},{0.4,0.6},{0.3,0}} gives (0,0),(0.3,0),(0.3,0.6),(0.7,0.6),(0.7,0),(1,0).
// An empty list gives an empty wave.
Wave steps(const QVector<QPair<double, double>> &levels)
{
    // Each entry: (duration, level); the levels join with vertical edges.
    Wave w;
    double t = 0;
    for (const auto &l : levels) {
        w << QPointF(t, l.second);
        t += l.first;
        w << QPointF(t, l.second);
    }
    const double total = t;
    for (QPointF &p : w)
        p.setX(p.x() / total);
    return w;
}

// Builds count pulses of level high on hold, each taking the share duty of its period, with lead
// at hold on both ends. The durations already add up to 1. For example, count 3 and lead 0.1 give
// a period of 0.8 / 3 ≈ 0.267; with duty 0.5 that is 0.133 high and 0.133 at hold.
Wave pulseTrain(int count, double hold, double high, double duty, double lead = 0.1)
{
    QVector<QPair<double, double>> l{{lead, hold}};
    const double period = (1.0 - 2 * lead) / count;
    for (int i = 0; i < count; ++i)
        l << qMakePair(period * duty, high) << qMakePair(period * (1 - duty), hold);
    l << qMakePair(lead, hold);
    return steps(l);
}

// The points are joined by straight lines. Each cycle rises to high at a quarter of its span,
// falls to low at three quarters and returns to hold at its end. For two cycles with lead 0.08,
// the span is 0.42: the first peak is at 0.185, the trough at 0.395 and the return to hold at 0.5.
Wave triangle(int cycles, double low, double high, double hold = 0.0, double lead = 0.08)
{
    Wave w{{0, hold}, {lead, hold}};
    const double span = (1.0 - 2 * lead) / cycles;
    for (int i = 0; i < cycles; ++i) {
        const double t0 = lead + i * span;
        w << QPointF(t0 + span * 0.25, high) << QPointF(t0 + span * 0.75, low)
          << QPointF(t0 + span, hold);
    }
    w << QPointF(1.0, hold);
    return w;
}

Wave growingTriangles(int cycles, double hold = 0.0)
{
    Wave w{{0, hold}, {0.08, hold}};
    const double span = 0.84 / cycles;
    for (int i = 0; i < cycles; ++i) {
        const double t0 = 0.08 + i * span;
        const double a = 0.3 + 0.6 * (i + 1) / cycles;
        w << QPointF(t0 + span * 0.25, a) << QPointF(t0 + span * 0.75, -a) << QPointF(t0 + span, hold);
    }
    w << QPointF(1.0, hold);
    return w;
}

Wave staircase(int count, bool returnToHold, double hold = -0.2, double first = 0.0, double rise = 0.2)
{
    QVector<QPair<double, double>> l{{0.5, hold}};
    for (int i = 0; i < count; ++i) {
        l << qMakePair(1.0, first + rise * i);
        if (returnToHold)
            l << qMakePair(0.5, hold);
    }
    l << qMakePair(0.5, hold);
    return steps(l);
}

// Builds pulses of 0.3, 0.6, 0.9 and so on, separated by 0.6 at hold. Four pulses total 6.0, so
// the last one, at 1.2, takes a fifth of the width.
Wave widening(int count, double hold = 0.0, double high = 0.6)
{
    QVector<QPair<double, double>> l{{0.6, hold}};
    for (int i = 0; i < count; ++i)
        l << qMakePair(0.3 * (i + 1), high) << qMakePair(0.6, hold);
    return steps(l);
}

// The corners are used unchanged, so their x values must already run from 0 to 1. Two corners with
// equal x draw a vertical edge.
Wave ramp(const QVector<QPointF> &corners)
{
    return Wave(corners);
}

// Several pictures share a title; only name decides the file. Label positions are in wave
// coordinates, the same as the waves.
QVector<Picture> pictures()
{
    using L = QVector<QPair<QPointF, const char *>>;
    return {
        {"holdingVoltage001", "Holding voltage", steps({{1, 0.4}}), L{{{0.5, 0.4}, "Vhold"}}},
        {"constant", "Constant voltage", steps({{1, 0.3}}), L{{{0.5, 0.3}, "V"}}},
        {"step", "Step", steps({{0.3, 0}, {0.4, 0.6}, {0.3, 0}}), L{{{0.15, 0}, "Vhold"}, {{0.5, 0.6}, "Vstep"}}},
        {"step3", "Three steps", staircase(3, true, 0.0, 0.3, 0.2), L{}},
        {"step-epi1", "Step, repeated", pulseTrain(3, 0.0, 0.6, 0.5), L{{{0.05, 0}, "Vhold"}}},
        {"stepVariableAmplitude001", "Steps of growing amplitude", staircase(5, true), L{{{0.04, -0.2}, "Vhold"}}},
        {"stepVariableDuration001", "Steps of growing duration", widening(4), L{}},
        {"epi-reverse1", "Step and reversal", steps({{0.25, 0}, {0.25, -0.6}, {0.25, 0.6}, {0.25, 0}}), L{}},
        {"insertion", "Insertion pulse", steps({{0.45, 0.1}, {0.1, 0.9}, {0.45, 0.1}}), L{{{0.5, 0.9}, "pulse"}}},
        {"sealTest001", "Seal test", pulseTrain(4, 0.0, 0.4, 0.5), L{}},
        {"seal", "Seal test", pulseTrain(3, 0.0, 0.5, 0.5), L{}},
        {"seal2", "Seal test, both signs", steps({{0.1, 0}, {0.2, 0.5}, {0.2, 0}, {0.2, -0.5}, {0.3, 0}}), L{}},
        {"seal3", "Seal test, short pulses", pulseTrain(6, 0.0, 0.4, 0.3), L{}},
        {"burst", "Pulse burst", pulseTrain(8, 0.0, 0.6, 0.4, 0.2), L{}},
        {"varburst", "Burst of growing pulses", staircase(6, true, 0.0, 0.15, 0.15), L{}},
        {"varburst2", "Bursts, two levels", steps({{0.1, 0}, {0.1, 0.3}, {0.1, 0}, {0.1, 0.3}, {0.1, 0}, {0.1, 0.7}, {0.1, 0}, {0.1, 0.7}, {0.2, 0}}), L{}},
        {"ramp", "Ramp", ramp({{0, 0}, {0.2, 0}, {0.8, 0.8}, {0.8, 0}, {1, 0}}), L{}},
        {"ramp001", "Ramp", ramp({{0, -0.6}, {0.15, -0.6}, {0.85, 0.6}, {0.85, 0}, {1, 0}}), L{}},
        {"ramp002", "Ramp down", ramp({{0, 0}, {0.15, 0}, {0.15, 0.7}, {0.85, -0.7}, {0.85, 0}, {1, 0}}), L{}},
        {"ramp2", "Ramp up and down", ramp({{0, 0}, {0.15, 0}, {0.5, 0.8}, {0.85, 0}, {1, 0}}), L{}},
        {"ramp3", "Ramp with plateau", ramp({{0, 0}, {0.1, 0}, {0.4, 0.7}, {0.6, 0.7}, {0.9, 0}, {1, 0}}), L{}},
        {"ramp4", "Repeated ramps", ramp({{0, 0}, {0.1, 0}, {0.35, 0.7}, {0.35, 0}, {0.6, 0.7}, {0.6, 0}, {0.85, 0.7}, {0.85, 0}, {1, 0}}), L{}},
        {"ramp5", "Ramp through zero", ramp({{0, 0}, {0.1, 0}, {0.1, -0.7}, {0.9, 0.7}, {0.9, 0}, {1, 0}}), L{}},
        {"ramp6", "Ramp from a step", ramp({{0, 0}, {0.1, 0}, {0.1, 0.4}, {0.3, 0.4}, {0.8, -0.6}, {0.8, 0}, {1, 0}}), L{}},
        {"cyclicVoltammetry001", "Cyclic voltammetry", triangle(2, -0.7, 0.7), L{}},
        {"cyclicVoltammetry002", "Cyclic voltammetry", triangle(3, -0.5, 0.8), L{}},
        {"cyclicvolt", "Cyclic voltammetry", triangle(2, -0.6, 0.6), L{}},
        {"cyclicvolt2", "Cyclic voltammetry", triangle(4, -0.6, 0.6), L{}},
        {"cyclicvolt3", "Cyclic voltammetry", triangle(1, -0.8, 0.8), L{}},
        {"cyclicvolt4", "Cyclic voltammetry", triangle(3, -0.3, 0.8), L{}},
        {"tri", "Triangular wave", triangle(3, -0.6, 0.6), L{}},
        {"tri_par", "Triangular wave, parametric", growingTriangles(3), L{}},
        {"tri_par2", "Triangular wave, parametric", growingTriangles(4), L{}},
        {"tri_par3", "Triangular wave, parametric", growingTriangles(5), L{}},
        {"triangularParametric001", "Triangular wave, parametric", growingTriangles(3, 0.1), L{}},
        {"conductance", "Conductance steps", staircase(4, true, 0.0, 0.2, 0.2), L{}},
        {"conductance001", "Conductance steps", staircase(4, true, 0.0, -0.6, 0.4), L{}},
        {"conductance2", "Conductance staircase", staircase(5, false, 0.0, -0.6, 0.3), L{}},
        {"conductance3", "Conductance, both signs", steps({{0.1, 0}, {0.15, 0.3}, {0.1, 0}, {0.15, -0.3}, {0.1, 0}, {0.15, 0.6}, {0.1, 0}, {0.15, -0.6}, {0.1, 0}}), L{}},
    };
}

QPointF toCanvas(const QPointF &p, const QRectF &plot)
{
    // x runs from 0 to 1 across the plot width. Voltage 0 sits at the vertical centre and ±1 at
    // the top and bottom edges. In drawProtocol's plot the centre is at y 145 and the height is
    // 190, so 0.6 maps to 145 − 57 = 88.
    return QPointF(plot.left() + p.x() * plot.width(), plot.center().y() - p.y() * plot.height() / 2);
}

QImage drawProtocol(const Picture &picture)
{
    QImage image(Width, Height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The plot rectangle is (40, 50, 410, 190), which leaves room for the title above it and for
    // the axis letters to the left and right.
    const QRectF plot(40, 50, Width - 70, Height - 80);
    // Axes: voltage upward, time along the zero line.
    painter.setPen(QPen(QColor(120, 120, 120), 1.5));
    // The voltage axis overshoots the plot by 10 px at both ends; the dashed time axis overshoots
    // on the right by 15 px.
    painter.drawLine(QPointF(plot.left(), plot.top() - 10), QPointF(plot.left(), plot.bottom() + 10));
    painter.setPen(QPen(QColor(160, 160, 160), 1, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), plot.center().y()), QPointF(plot.right() + 15, plot.center().y()));

    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(90, 90, 90));
    painter.drawText(QPointF(plot.left() - 30, plot.top() - 14), "V");
    painter.drawText(QPointF(plot.right() + 4, plot.center().y() + 18), "t");

    QPainterPath path;
    for (int i = 0; i < picture.wave.size(); ++i) {
        const QPointF p = toCanvas(picture.wave.at(i), plot);
        // The first point starts the path, so an empty wave draws nothing.
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    // Square caps and mitre joins keep the step corners sharp instead of rounded.
    painter.setPen(QPen(QColor(20, 80, 180), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawPath(path);

    painter.setPen(QColor(180, 40, 40));
    for (const auto &label : picture.labels) {
        const QPointF p = toCanvas(label.first, plot);
        // Each label's text starts 15 px left of its point and 8 px above it.
        painter.drawText(QPointF(p.x() - 15, p.y() - 8), label.second);
    }

    font.setPixelSize(17);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    // The title sits in the band from 8 to 34 px, above the plot's top at 50.
    painter.drawText(QRectF(0, 8, Width, 26), Qt::AlignHCenter | Qt::AlignVCenter, picture.title);
    return image;
}

QImage drawLock(bool closed)
{
    const int s = 32;
    QImage image(s, s, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Shackle: closed sits in the body; open is lifted and swung to the right.
    painter.setPen(QPen(QColor(70, 70, 70), 3.5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    // When closed, the shackle legs stand at x 9 and 23 and both reach y 15, inside the body that
    // starts at 14. When open, the shackle moves right to 17 and 31, and the left leg ends at 11,
    // above the body.
    const double left = closed ? 9 : 17;
    const double bottom = closed ? 15 : 11;
    shackle.moveTo(left, bottom);
    shackle.lineTo(left, 10);
    // The arc's box starts at y 3 and is 14 high, so its sides meet the legs at y 10, where lineTo
    // ended. A sweep of −180 from 180° draws the top half.
    shackle.arcTo(QRectF(left, 3, 14, 14), 180, -180);
    shackle.lineTo(left + 14, closed ? 15 : 13);
    painter.drawPath(shackle);

    painter.setPen(Qt::NoPen);
    painter.setBrush(closed ? QColor(200, 150, 30) : QColor(90, 160, 70));
    // The body is drawn after the shackle, so it covers the lower ends of the legs.
    painter.drawRoundedRect(QRectF(5, 14, 22, 16), 3, 3);
    painter.setBrush(QColor(60, 60, 60));
    // The keyhole is a disc with a short slot below it.
    painter.drawEllipse(QPointF(16, 21), 2.5, 2.5);
    painter.drawRect(QRectF(15, 22, 2, 5));
    return image;
}


// Shell pictures: the logo with the name, the program icon, the recording
// buttons and the splitter grip.
void drawEmblem(QPainter &painter, const QRectF &r)
{
    // The rounded square has a corner radius of 18% of each side.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(22, 74, 140));
    painter.drawRoundedRect(r, r.width() * 0.18, r.height() * 0.18);
    // A current trace with one opening event, in white.
    QPainterPath trace;
    // The trace is inset 12% on each side. It sits at 40% of the height and dips to 70% between
    // 30–34% and 62–66% of its width.
    const double x0 = r.left() + r.width() * 0.12, x1 = r.right() - r.width() * 0.12;
    const double base = r.top() + r.height() * 0.40, low = r.top() + r.height() * 0.70;
    const double w = x1 - x0;
    trace.moveTo(x0, base);
    trace.lineTo(x0 + w * 0.30, base);
    trace.lineTo(x0 + w * 0.34, low);
    trace.lineTo(x0 + w * 0.62, low);
    trace.lineTo(x0 + w * 0.66, base);
    trace.lineTo(x1, base);
    // The pen is 7% of the width but never under 1.5 px. A 31-px icon gives about 2.2 px; the
    // logo's 128-px emblem gives about 9 px.
    painter.setPen(QPen(Qt::white, qMax(1.5, r.width() * 0.07), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(trace);
}

QImage drawLogo(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The emblem takes 80% of the height with a 10% margin. The text starts at 1.05 × height, just
    // to its right.
    const double side = height * 0.8;
    drawEmblem(painter, QRectF(height * 0.1, height * 0.1, side, side));
    QFont font("Sans");
    font.setPixelSize(int(height * 0.46));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(22, 74, 140));
    // The name is bottom-aligned in the top 68% of the height. The smaller line below fills the
    // band from 68% to 94%.
    const QRectF text(height * 1.05, 0, width - height * 1.1, height * 0.68);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignBottom, "Corvida");
    font.setBold(false);
    font.setPixelSize(int(height * 0.17));
    painter.setFont(font);
    painter.setPen(QColor(90, 90, 90));
    painter.drawText(QRectF(height * 1.08, height * 0.68, width - height * 1.1, height * 0.26),
                     Qt::AlignLeft | Qt::AlignTop, "current amplifiers");
    return image;
}

QImage drawProgramIcon(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset keeps the antialiased edge inside the image.
    drawEmblem(painter, QRectF(0.5, 0.5, side - 1, side - 1));
    return image;
}

// kind: 0 record, 1 set up and record, 2 stop.
QImage drawRecordButton(int kind)
{
    const int s = 48;
    QImage image(s, s, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 2));
    // Kind 2 draws only the square and returns early.
    if (kind == 2) {
        painter.setBrush(QColor(50, 50, 50));
        painter.drawRoundedRect(QRectF(10, 10, 28, 28), 4, 4);
        return image;
    }
    painter.setBrush(QColor(210, 30, 30));
    // Any kind other than 0 gets the smaller dot, moved to the lower right to leave the top-left
    // corner for the gear.
    const QRectF dot = kind == 0 ? QRectF(8, 8, 32, 32) : QRectF(18, 18, 26, 26);
    painter.drawEllipse(dot);
    if (kind == 1) {
        // A small gear: the settings come first.
        painter.setPen(QPen(QColor(70, 70, 70), 3.5, Qt::SolidLine, Qt::RoundCap));
        const QPointF c(14, 14);
        // Eight teeth are spaced 45° apart, from radius 8 to radius 12 around (14, 14).
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            painter.drawLine(c + QPointF(std::cos(a), std::sin(a)) * 8, c + QPointF(std::cos(a), std::sin(a)) * 12);
        }
        painter.setPen(QPen(QColor(70, 70, 70), 3));
        painter.setBrush(Qt::white);
        // The white disc of radius 7, with a 3-px outline, covers the teeth's inner ends and forms
        // the gear's hub.
        painter.drawEllipse(c, 7, 7);
    }
    return image;
}

QImage drawSplitterHandle()
{
    QImage image(6, 30, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(130, 130, 130));
    // Five dots sit at y 5, 10, 15, 20 and 25, centred in the 6-px width.
    for (int i = 0; i < 5; ++i)
        painter.drawEllipse(QPointF(3, 5 + i * 5), 1.3, 1.3);
    return image;
}

bool saveShellPictures(const QDir &out)
{
    // &= keeps saving after a failure; main counts a false result here as a single failure,
    // however many saves failed.
    bool ok = true;
    ok &= drawLogo(500, 160).save(out.filePath("logo_nome.png"));
    ok &= drawLogo(250, 80).save(out.filePath("logo_nome_small.png"));
    ok &= drawRecordButton(0).save(out.filePath("rec.png"));
    ok &= drawRecordButton(1).save(out.filePath("setup_rec.png"));
    ok &= drawRecordButton(2).save(out.filePath("stop.png"));
    ok &= drawSplitterHandle().save(out.filePath("splitter_handle.png"));
    // Writing the "ico" format needs Qt's image format plugin for it; without the plugin, save
    // returns false.
    ok &= drawProgramIcon(32).save(out.filePath("TWK.ico"), "ico");
    // The analysis program: the emblem alone for its top bar, and its
    // sub-windows' icon (PNG data, which the toolkit reads whatever the name).
    ok &= drawProgramIcon(64).save(out.filePath("logo.png"));
    ok &= drawProgramIcon(128).save(out.filePath("TWK_icns.png"));
    return ok;
}

// The small icons of the live plots and their control rows, 64 x 64 on a
// transparent ground, drawn bold enough to read at 25 pixels.
constexpr int IconSize = 64;

// Replaces image with a fresh 64 × 64 transparent one and begins the painter on it. The painter
// must not already be active, and the caller must end it before returning the image, as every
// caller here does.
void blankIcon(QPainter &painter, QImage &image)
{
    image = QImage(IconSize, IconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    painter.begin(&image);
    painter.setRenderHint(QPainter::Antialiasing);
}

void magnifier(QPainter &p, bool plus)
{
    // The lens is centred at (26, 26) with radius 18. The handle runs from (40, 40) to (56, 56)
    // along the same diagonal.
    p.setPen(QPen(QColor(60, 60, 60), 6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(225, 238, 250));
    p.drawEllipse(QPointF(26, 26), 18, 18);
    p.setPen(QPen(QColor(60, 60, 60), 9, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(40, 40), QPointF(56, 56));
    p.setPen(QPen(QColor(20, 80, 180), 5, Qt::SolidLine, Qt::RoundCap));
    // The minus bar crosses the lens centre; plus adds the vertical bar through the same centre.
    p.drawLine(QPointF(17, 26), QPointF(35, 26));
    if (plus)
        p.drawLine(QPointF(26, 17), QPointF(26, 35));
}

void eye(QPainter &p, bool crossed)
{
    // Two quadratic curves with control points (32, 6) and (32, 58) form an almond outline from x
    // 6 to x 58.
    QPainterPath lid;
    lid.moveTo(6, 32);
    lid.quadTo(32, 6, 58, 32);
    lid.quadTo(32, 58, 6, 32);
    p.setPen(QPen(QColor(60, 60, 60), 4));
    p.setBrush(Qt::white);
    p.drawPath(lid);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 80, 180));
    p.drawEllipse(QPointF(32, 32), 9, 9);
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(QPointF(32, 32), 4, 4);
    if (crossed) {
        p.setPen(QPen(QColor(200, 30, 30), 6, Qt::SolidLine, Qt::RoundCap));
        // The red stroke crosses the whole eye from lower left to upper right.
        p.drawLine(QPointF(10, 54), QPointF(54, 10));
    }
}

// An edge of a trace: rising, falling, or flat and struck through.
void edge(QPainter &p, int kind)
{
    // A dashed reference line runs at y 32, mid-height.
    p.setPen(QPen(QColor(150, 150, 150), 2, Qt::DashLine));
    p.drawLine(QPointF(4, 32), QPointF(60, 32));
    QPainterPath trace;
    if (kind == 0) {
        trace.moveTo(4, 40);
        trace.lineTo(60, 40);
    } else {
        // Canvas y grows downward, so kind 1 runs from y 50 up to y 14 (rising) and kind 2 from 14
        // down to 50 (falling).
        const double low = kind == 1 ? 50 : 14, high = kind == 1 ? 14 : 50;
        trace.moveTo(4, low);
        trace.lineTo(30, low);
        trace.lineTo(34, high);
        trace.lineTo(60, high);
    }
    p.setPen(QPen(QColor(20, 80, 180), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);
    // The flat trace is struck through by a circle with a diagonal.
    if (kind == 0) {
        p.setPen(QPen(QColor(200, 30, 30), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QPointF(32, 24), 14, 14);
        p.drawLine(QPointF(22, 34), QPointF(42, 14));
    } else {
        // The arrow points along the edge.
        const double tip = kind == 1 ? 8 : 56, base = kind == 1 ? 22 : 42;
        // The triangle at x 44 points up for kind 1 (tip at y 8) and down for kind 2 (tip at y
        // 56).
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawPolygon(QPolygonF({QPointF(44, tip), QPointF(37, base), QPointF(51, base)}));
    }
}

// The names must match the first entries of icons(); any other name comes back as a blank
// transparent icon.
QImage drawIcon(const QString &name)
{
    QImage image;
    QPainter p;
    blankIcon(p, image);
    // Only the "play" branch uses this pen.
    const QPen dark(QColor(60, 60, 60), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (name == "zoom+" || name == "zoom-") {
        magnifier(p, name == "zoom+");
    } else if (name == "power on") {
        p.setPen(QPen(QColor(30, 150, 60), 7, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree. Starting at 120° and sweeping 240° clockwise
        // leaves a 120° gap around the top for the vertical stroke.
        p.drawArc(QRectF(12, 12, 40, 40), 120 * 16, -240 * 16);
        p.drawLine(QPointF(32, 6), QPointF(32, 32));
    } else if (name == "warning icon") {
        p.setPen(QPen(QColor(90, 70, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(250, 200, 30));
        p.drawPolygon(QPolygonF({QPointF(32, 5), QPointF(60, 57), QPointF(4, 57)}));
        p.setPen(QPen(QColor(30, 30, 30), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(32, 22), QPointF(32, 40));
        // A point drawn with a 6-px round-cap pen shows as a round dot under the bar.
        p.drawPoint(QPointF(32, 49));
    } else if (name == "select channel") {
        // A voltage step that reaches the channel, ticked.
        QPainterPath step;
        step.moveTo(4, 44);
        step.lineTo(18, 44);
        step.lineTo(18, 20);
        step.lineTo(36, 20);
        step.lineTo(36, 44);
        step.lineTo(46, 44);
        // The step path goes low, high, low; the green tick to its lower right marks the channel
        // as chosen.
        p.setPen(QPen(QColor(20, 80, 180), 5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.drawPath(step);
        p.setPen(QPen(QColor(30, 150, 60), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(38, 52), QPointF(46, 60), QPointF(60, 40)}));
    } else if (name == "digital offset compensation") {
        // A displaced level brought back to zero.
        p.setPen(QPen(QColor(150, 150, 150), 3, Qt::DashLine));
        p.drawLine(QPointF(4, 16), QPointF(60, 16));
        p.setPen(QPen(QColor(20, 80, 180), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 48), QPointF(60, 48));
        p.setPen(QPen(QColor(200, 30, 30), 5, Qt::SolidLine, Qt::RoundCap));
        // The shaft runs from the dashed line at y 16 down toward the solid level at y 48, and the
        // head ends at y 45.
        p.drawLine(QPointF(32, 22), QPointF(32, 40));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawPolygon(QPolygonF({QPointF(32, 45), QPointF(24, 34), QPointF(40, 34)}));
        // A 14-point bold "0" stands to the right of the arrow.
        p.setFont(QFont(p.font().family(), 14, QFont::Bold));
        p.setPen(QColor(60, 60, 60));
        p.drawText(QRectF(40, 18, 24, 24), Qt::AlignCenter, "0");
    } else if (name == "zap") {
        p.setPen(QPen(QColor(120, 80, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(255, 210, 0));
        // Six corners, listed clockwise from the top, make the bolt's zigzag.
        p.drawPolygon(QPolygonF({QPointF(38, 3), QPointF(12, 36), QPointF(30, 36), QPointF(24, 61),
                                 QPointF(52, 25), QPointF(34, 25)}));
    } else if (name == "show" || name == "hide") {
        eye(p, name == "hide");
    } else if (name == "baseline") {
        p.setPen(QPen(QColor(200, 30, 30), 3, Qt::DashLine));
        p.drawLine(QPointF(4, 32), QPointF(60, 32));
        QPainterPath wave;
        wave.moveTo(4, 32);
        for (int x = 5; x <= 60; ++x)
            wave.lineTo(x, 32 - 16 * std::sin((x - 4) * 0.34) * std::exp(-(x - 4) / 40.0));
        p.setPen(QPen(QColor(20, 80, 180), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(wave);
    } else if (name == "notrigger") {
        // "notrigger" is the flat, struck-through edge; trigger1 rises and trigger2 falls.
        edge(p, 0);
    } else if (name == "trigger1") {
        edge(p, 1);
    } else if (name == "trigger2") {
        edge(p, 2);
    } else if (name == "pause") {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 60));
        p.drawRoundedRect(QRectF(14, 10, 13, 44), 3, 3);
        p.drawRoundedRect(QRectF(37, 10, 13, 44), 3, 3);
    } else if (name == "play") {
        p.setPen(dark);
        p.setBrush(QColor(30, 150, 60));
        p.drawPolygon(QPolygonF({QPointF(16, 8), QPointF(56, 32), QPointF(16, 56)}));
    }
    // The painter is ended before the image is returned, so all painting is finished on it.
    p.end();
    return image;
}

// Resource name (":/imgs/" + name + ".png") and file under imgs/display.
const QVector<QPair<QString, QString>> &icons()
{
    // Built once and returned by reference. main walks it in order, passing the first name to
    // drawIcon and the second as the file stem.
    static const QVector<QPair<QString, QString>> list{
        {"zoom+", "zoom_plus"},
        {"zoom-", "zoom_minus"},
        {"power on", "power_on"},
        {"warning icon", "warning_icon"},
        {"select channel", "select_channel"},
        {"digital offset compensation", "digital_offset_compensation"},
        {"zap", "zap"},
        {"show", "show"},
        {"hide", "hide"},
        {"baseline", "baseline"},
        {"notrigger", "notrigger"},
        {"trigger1", "trigger1"},
        {"trigger2", "trigger2"},
        {"pause", "pause"},
        {"play", "play"},
    };
    return list;
}

// Analysis buttons: start, stop, reset, export, lab book.
QImage analysisIcon(const QString &kind)
{
    QImage image;
    QPainter painter;
    blankIcon(painter, image);
    // A kind that matches none of these branches leaves the icon blank.
    if (kind == "start") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 150, 60));
        painter.drawPolygon(QPolygonF({QPointF(16, 8), QPointF(56, 32), QPointF(16, 56)}));
    } else if (kind == "stop") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 45, 40));
        painter.drawRoundedRect(QRectF(12, 12, 40, 40), 5, 5);
    } else if (kind == "reset") {
        // An open circle ending in an arrow head, turning anticlockwise.
        painter.setPen(QPen(QColor(30, 100, 190), 7, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // The arc starts at 100° and sweeps 290° anticlockwise, ending at 30°. That leaves a gap
        // at the upper right; the arrow head sits at the 100° end.
        painter.drawArc(QRectF(12, 12, 40, 40), 100 * 16, 290 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 100, 190));
        painter.drawPolygon(QPolygonF({QPointF(22, 2), QPointF(40, 12), QPointF(24, 24)}));
    } else if (kind == "export") {
        // A sheet with table lines and an arrow leaving it.
        painter.setPen(QPen(QColor(80, 80, 80), 3));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(8, 6, 34, 48));
        painter.setPen(QPen(QColor(140, 140, 140), 2));
        // The table lines are drawn at y 16, 23, 30, 37 and 44 inside the sheet.
        for (int y = 16; y <= 44; y += 7)
            painter.drawLine(QPointF(14, y), QPointF(36, y));
        painter.setPen(QPen(QColor(30, 130, 60), 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(30, 40), QPointF(50, 40));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 130, 60));
        painter.drawPolygon(QPolygonF({QPointF(46, 30), QPointF(62, 40), QPointF(46, 50)}));
    } else if (kind == "labbook") {
        // A closed book: cover, spine and page edge.
        painter.setPen(Qt::NoPen);
        // The page block is drawn first, offset right and down, so the cover hides most of it and
        // only a strip shows as the page edge.
        painter.setBrush(QColor(235, 230, 215));
        painter.drawRect(QRectF(16, 10, 38, 46));
        painter.setBrush(QColor(140, 80, 40));
        painter.drawRoundedRect(QRectF(10, 6, 38, 48), 3, 3);
        painter.setBrush(QColor(100, 55, 25));
        // The darker strip on the cover's left is the spine; the pale rectangle after it is a
        // title label.
        painter.drawRect(QRectF(10, 6, 7, 48));
        painter.setBrush(QColor(240, 220, 160));
        painter.drawRect(QRectF(24, 16, 18, 8));
    }
    painter.end();
    return image;
}


// --- Noise, I/V and statistics pictures -------------------------------------

// The I/V page's help icon: a question mark in a blue disc.
QImage helpIcon()
{
    const int s = 64;
    QImage image(s, s, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 110, 200));
    // The disc's 56-px diameter leaves a 4-px margin all round.
    painter.drawEllipse(QRectF(4, 4, 56, 56));
    QFont font = painter.font();
    font.setPixelSize(42);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text rectangle starts 2 px down, nudging the question mark below true centre.
    painter.drawText(QRectF(0, 2, s, s), Qt::AlignCenter, "?");
    return image;
}

// How the region of interest cuts a plateau: a voltage step, the current's
// response, and the part between the two bounds that the I/V graph averages.
QImage roiSelectionHelp()
{
    QImage image(Width, Height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);

    // The plot is (50, 40, 400, 180). The step runs from 10% to 90% of its width, and the region
    // covers 30% to 90% of the step.
    const QRectF plot(50, 40, Width - 80, Height - 90);
    const double x0 = plot.left() + 0.1 * plot.width(), x1 = plot.left() + 0.9 * plot.width();
    const double roiA = x0 + 0.3 * (x1 - x0), roiB = x0 + 0.9 * (x1 - x0);
    // The region is filled first so the trace and the bound lines draw over it.
    painter.fillRect(QRectF(roiA, plot.top(), roiB - roiA, plot.height()), QColor(255, 235, 160));

    // Current: a capacitive spike at the step, then a settled level.
    QPainterPath current;
    current.moveTo(plot.left(), plot.bottom() - 20);
    current.lineTo(x0, plot.bottom() - 20);
    for (int k = 0; k <= 100; ++k) {
        const double t = k / 100.0;
        // The curve starts at top + 30, the spike at the step, and approaches top + 90 at rate 12.
        // By t = 0.25 it is already near top + 87, so it has settled before the region starts at
        // 0.3.
        const double y = plot.top() + 30 + (plot.height() - 80) * (1 - std::exp(-t * 12)) * 0.6;
        current.lineTo(x0 + t * (x1 - x0), y);
    }
    // After the step, the current returns to the resting level 20 px above the plot's bottom.
    current.lineTo(x1, plot.bottom() - 20);
    current.lineTo(plot.right(), plot.bottom() - 20);
    painter.setPen(QPen(QColor(20, 80, 180), 2.5));
    painter.drawPath(current);

    painter.setPen(QPen(QColor(200, 60, 40), 1.5, Qt::DashLine));
    painter.drawLine(QPointF(roiA, plot.top()), QPointF(roiA, plot.bottom()));
    painter.drawLine(QPointF(roiB, plot.top()), QPointF(roiB, plot.bottom()));
    painter.setPen(QColor(200, 60, 40));
    // Each bound's label sits 16 px under the plot, roughly centred on its line.
    painter.drawText(QPointF(roiA - 16, plot.bottom() + 16), "start %");
    painter.drawText(QPointF(roiB - 14, plot.bottom() + 16), "end %");
    painter.setPen(QColor(90, 90, 90));
    painter.drawText(QPointF(x0 - 6, plot.bottom() + 32), "0 %");
    painter.drawText(QPointF(x1 - 16, plot.bottom() + 32), "100 %");
    painter.drawText(QRectF(roiA, plot.top() + 4, roiB - roiA, 18), Qt::AlignHCenter, "averaged");
    painter.setPen(QPen(QColor(120, 120, 120), 1));
    // The scale line lies 20 px below the plot and runs between the 0% and 100% marks.
    painter.drawLine(QPointF(x0, plot.bottom() + 20), QPointF(x1, plot.bottom() + 20));

    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(QRectF(0, 8, Width, 24), Qt::AlignHCenter, "Region of interest of a voltage plateau");
    return image;
}

// Hysteresis button: a loop swept up on one branch and down on the other.
QImage hysteresisIcon()
{
    const int s = 64;
    QImage image(s, s, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Both branches use the same curve, one traced each way.
    QPainterPath up, down;
    up.moveTo(8, 52);
    up.cubicTo(30, 50, 34, 14, 56, 12);
    down.moveTo(56, 12);
    down.cubicTo(34, 14, 30, 50, 8, 52);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(220, 40, 40), 5, Qt::SolidLine, Qt::RoundCap));
    // The painter is shifted right 6 px, then left 12 px (6 px left of the origin), so the red and
    // green branches sit 12 px apart and form an open loop.
    painter.translate(6, 0);
    painter.drawPath(up);
    painter.translate(-12, 0);
    painter.setPen(QPen(QColor(0, 160, 0), 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(down);
    return image;
}

// Linear fit button: points around a straight line.
QImage linearFitIcon()
{
    const int s = 64;
    QImage image(s, s, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 40, 40), 5, Qt::SolidLine, Qt::RoundCap));
    // The line rises from lower left to upper right, and the five dots scatter on both sides of
    // it.
    painter.drawLine(QPointF(6, 56), QPointF(58, 8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 60, 200));
    for (const QPointF &p : {QPointF(12, 44), QPointF(22, 42), QPointF(30, 28), QPointF(42, 26), QPointF(50, 12)})
        painter.drawEllipse(p, 4.5, 4.5);
    return image;
}

// Indicator lamp, lit or dark.
QImage led(bool lit)
{
    const int s = 32;
    QImage image(s, s, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient is centred up and to the left of the disc's centre (16, 16), which gives the
    // lamp a highlight.
    QRadialGradient glow(QPointF(13, 12), 14);
    glow.setColorAt(0, lit ? QColor(255, 170, 160) : QColor(120, 70, 70));
    glow.setColorAt(1, lit ? QColor(230, 20, 10) : QColor(70, 25, 25));
    painter.setPen(QPen(QColor(60, 60, 60), 1.5));
    painter.setBrush(glow);
    painter.drawEllipse(QRectF(4, 4, 24, 24));
    return image;
}

int drawAnalysisPagePictures(const QDir &out)
{
    // Returns the number of failed saves, which main adds to its total.
    int failures = 0;
    const QVector<QPair<QString, QImage>> images{
        {"help.png", helpIcon()},
        {"iv_roi_selection.png", roiSelectionHelp()},
        {"analysis_hysteresis.png", hysteresisIcon()},
        {"analysis_linear_fit.png", linearFitIcon()},
        {"red_led.png", led(true)},
        {"red_led_off.png", led(false)},
    };
    for (const auto &image : images)
        if (!image.second.save(out.filePath(image.first)))
            ++failures;
    return failures;
}

// Event detection: the parameters button and the two polarity pictures of its
// parameters window (a trace with its pulses, both thresholds, a dwell time and
// an inter-event time; the negative one is the positive one upside down).
QImage parametersIcon()
{
    const int s = 64;
    QImage image(s, s, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The knob x positions on the three tracks, which lie at y 14, 32 and 50.
    const double knobs[] = {40, 18, 32};
    for (int i = 0; i < 3; ++i) {
        const double y = 14 + 18 * i;
        painter.setPen(QPen(QColor(90, 90, 90), 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, y), QPointF(56, y));
        painter.setPen(QPen(QColor(40, 40, 40), 2));
        painter.setBrush(QColor(30, 100, 190));
        painter.drawRoundedRect(QRectF(knobs[i] - 5, y - 8, 10, 16), 3, 3);
    }
    return image;
}

QImage pulsesPicture(bool negative)
{
    const int w = 880, h = 500;
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plot is (70, 40, 770, 410), leaving room for the title and the arrow labels.
    const QRectF plot(70, 40, w - 110, h - 90);
    const double sign = negative ? -1.0 : 1.0;
    // Value v of the positive picture (baseline 0, pulses at 1) to the canvas.
    auto at = [&](double t, double v) {
        // In the positive picture, v maps to 1 − (v + 0.25) / 1.5 of the height: −0.25 is the
        // bottom and 1.25 the top, so the baseline 0 sits at 0.83 and pulses at 1 reach 0.17. The
        // negative picture flips the sign and shifts by 1.25, putting 0 at 0.17 and 1 at 0.83, the
        // same picture upside down.
        const double y = 1.0 - (sign * v + (negative ? 1.25 : 0.25)) / 1.5;
        return QPointF(plot.left() + t * plot.width(), plot.top() + y * plot.height());
    };
    // Both thresholds are in the same value units as the trace.
    const double first = 0.62, second = 0.3;
    struct Pulse
    {
        double from, to;
    };
    // The start and end times of the three pulses.
    const Pulse pulses[] = {{0.10, 0.22}, {0.42, 0.62}, {0.89, 0.94}};

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 236, 200));
    for (const Pulse &p : pulses)
        painter.drawRect(QRectF(at(p.from, 1.2), at(p.to, -0.2)));

    QFont font = painter.font();
    font.setPixelSize(18);
    painter.setFont(font);
    const struct
    {
        double level;
        QColor colour;
        const char *name;
    } thresholds[] = {{first, QColor(200, 40, 40), "First threshold"},
                      {second, QColor(30, 140, 60), "Second threshold"}};
    for (const auto &line : thresholds) {
        painter.setPen(QPen(line.colour, 2, Qt::DashLine));
        painter.drawLine(at(0, line.level), at(1, line.level));
        // The name starts at t 0.645, with its baseline 8 px above the line, or 22 px below it in
        // the negative picture.
        painter.drawText(at(0.645, line.level) + QPointF(0, negative ? 22 : -8), line.name);
    }

    // The trace: a little noise on the baseline and on the pulses; the second
    // pulse dips between the thresholds without ending its event.
    QPainterPath trace;
    for (int i = 0; i <= 1000; ++i) {
        const double t = i / 1000.0;
        // Two sines of 61 and 173 cycles across the width add noise of at most 0.06, small next to
        // the 0.3 gap between the thresholds.
        double v = 0.035 * std::sin(t * 2 * M_PI * 61) + 0.025 * std::sin(t * 2 * M_PI * 173 + 1);
        for (const Pulse &p : pulses)
            if (t >= p.from && t < p.to)
                v += (p.from == 0.42 && t > 0.50 && t < 0.53) ? 0.45 : 1.0;
        if (i == 0)
            trace.moveTo(at(t, v));
        else
            trace.lineTo(at(t, v));
    }
    painter.setPen(QPen(QColor(20, 80, 180), 2.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(trace);

    // Double-headed arrows with their names.
    auto span = [&](double from, double to, double level, const char *name, bool textAbove) {
        const QPointF a = at(from, level), b = at(to, level);
        painter.setPen(QPen(QColor(40, 40, 40), 2));
        painter.drawLine(a, b);
        painter.setBrush(QColor(40, 40, 40));
        painter.drawPolygon(QPolygonF({a, a + QPointF(12, -6), a + QPointF(12, 6)}));
        painter.drawPolygon(QPolygonF({b, b + QPointF(-12, -6), b + QPointF(-12, 6)}));
        // The label box is widened by 60 px on each side so that a short span's name is not
        // clipped. It sits 30 px above or 6 px below the arrow.
        const QRectF box(QPointF(a.x() - 60, a.y() + (textAbove ? -30 : 6)), QSizeF(b.x() - a.x() + 120, 24));
        painter.drawText(box, Qt::AlignCenter, name);
    };
    const bool up = !negative;
    // The dwell arrow spans the second pulse just above its top. The inter-event arrow runs from
    // the first pulse's end to the second's start, just below the baseline. Each label goes on the
    // outer side.
    span(pulses[1].from, pulses[1].to, 1.12, "Dwell time", up);
    span(pulses[0].to, pulses[1].from, -0.12, "Inter-event time", !up);

    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(QRectF(0, 6, w, 30), Qt::AlignCenter, negative ? "Negative pulses" : "Positive pulses");
    return image;
}

int drawEventDetectionPictures(const QDir &out)
{
    int failures = 0;
    // Each failed save adds one to the count returned to main.
    if (!parametersIcon().save(out.filePath("analysis_parameters.png")))
        ++failures;
    if (!pulsesPicture(false).save(out.filePath("PosPulses.png")))
        ++failures;
    if (!pulsesPicture(true).save(out.filePath("NegPulses.png")))
        ++failures;
    return failures;
}

// --- Membrane monitor and RC estimation pictures ----------------------------

// The monitor button of a watched channel: a screen with a live trace.
QImage dataMonitorIcon()
{
    QImage image;
    QPainter p;
    blankIcon(p, image);
    // A dark screen of 56 × 40, with a neck and a foot below it.
    p.setPen(QPen(QColor(60, 60, 60), 4));
    p.setBrush(QColor(20, 40, 30));
    p.drawRoundedRect(QRectF(4, 8, 56, 40), 5, 5);
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(26, 48, 12, 6));
    p.drawRoundedRect(QRectF(16, 54, 32, 5), 2, 2);
    QPainterPath trace;
    // The green trace stays inside the screen, from x 9 to x 55.
    trace.moveTo(9, 30);
    trace.lineTo(20, 30);
    trace.lineTo(25, 16);
    trace.lineTo(31, 42);
    trace.lineTo(36, 24);
    trace.lineTo(40, 30);
    trace.lineTo(55, 30);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 230, 90), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(trace);
    p.end();
    return image;
}

// The seal test's discard setting: one pulse whose plateaus are averaged
// after the share of each plateau that is skipped at its start.
QImage discardingHelp()
{
    QImage image(Width, Height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);

    const QRectF plot(40, 50, Width - 80, Height - 110);
    // The plot is (40, 50, 400, 160): the base sits at y 130, the high plateau at 60 and the low
    // plateau at 200.
    const double base = plot.center().y(), high = plot.top() + 10, low = plot.bottom() - 10;
    // x0 is 64, x1 is 240 and x2 is 416, so each plateau is 176 px wide and end = start + (x1 −
    // x0) lands exactly on x1 and then on x2.
    const double x0 = plot.left() + 0.06 * plot.width(), x1 = plot.left() + 0.5 * plot.width();
    const double x2 = plot.left() + 0.94 * plot.width();
    const double skip = 0.3;
    for (const auto &plateau : {qMakePair(x0, high), qMakePair(x1, low)}) {
        const double start = plateau.first, y = plateau.second;
        // With skip 0.3, the first 52.8 px of each plateau are hatched and the remaining 123.2 px
        // are filled yellow.
        const double cut = start + skip * (x1 - x0), end = start + (x1 - x0);
        const double top = std::min(y, base), height = std::abs(base - y);
        painter.fillRect(QRectF(start, top, cut - start, height), QBrush(QColor(170, 170, 170), Qt::BDiagPattern));
        painter.fillRect(QRectF(cut, top, end - cut, height), QColor(255, 235, 160));
        painter.setPen(QColor(90, 90, 90));
        // TextDontClip lets the label spill out when the skipped share is narrower than the word.
        painter.drawText(QRectF(start, top, cut - start, height), Qt::AlignCenter | Qt::TextDontClip, "skipped");
        painter.setPen(QColor(150, 100, 0));
        painter.drawText(QRectF(cut, top, end - cut, height), Qt::AlignCenter, "averaged");
    }
    QPainterPath pulse;
    pulse.moveTo(plot.left(), base);
    pulse.lineTo(x0, base);
    pulse.lineTo(x0, high);
    pulse.lineTo(x1, high);
    pulse.lineTo(x1, low);
    pulse.lineTo(x2, low);
    pulse.lineTo(x2, base);
    pulse.lineTo(plot.right(), base);
    painter.setPen(QPen(QColor(20, 80, 180), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawPath(pulse);

    painter.setPen(QPen(QColor(200, 60, 40), 1.5));
    // Two measures appear below the plot: the discarded share, and under it the whole first
    // plateau.
    const double arrowY = plot.bottom() + 16;
    painter.drawLine(QPointF(x0, arrowY), QPointF(x0 + skip * (x1 - x0), arrowY));
    painter.drawText(QRectF(x0 - 20, arrowY + 2, skip * (x1 - x0) + 40, 18), Qt::AlignCenter, "Discard %");
    painter.drawLine(QPointF(x0, arrowY + 24), QPointF(x1, arrowY + 24));
    painter.drawText(QRectF(x0, arrowY + 26, x1 - x0, 18), Qt::AlignCenter, "Tpu = 100 %");

    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(QRectF(0, 8, Width, 24), Qt::AlignHCenter, "Share of each pulse plateau left out");
    return image;
}

int drawMonitorAndRcPictures(const QDir &out)
{
    int failures = 0;
    // main creates the display folder before calling this; the save fails without it.
    if (!dataMonitorIcon().save(out.filePath("display/data_monitor.png")))
        ++failures;
    if (!discardingHelp().save(out.filePath("discarding.png")))
        ++failures;
    return failures;
}

// --- Recording view buttons -------------------------------------------------

// Two chain links, joined: offsets or cursors that move together.
void chainLinks(QPainter &p)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 60, 60), 6, Qt::SolidLine, Qt::RoundCap));
    // save and restore keep the translation and rotation from leaking into the caller's later
    // drawing.
    p.save();
    p.translate(32, 32);
    // On a canvas whose y grows downward, rotate(−45) turns the links counterclockwise on screen,
    // so they run from lower left to upper right.
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-26, -9, 30, 18), 9, 9);
    p.setPen(QPen(QColor(20, 80, 180), 6, Qt::SolidLine, Qt::RoundCap));
    // The second link overlaps the first by 8 px (x −4 to 4), so the two interlock.
    p.drawRoundedRect(QRectF(-4, -9, 30, 18), 9, 9);
    p.restore();
}

// A filled arrow head on a shaft; angle 0 points right, 90 up.
void arrow(QPainter &p, double angle, const QColor &colour)
{
    p.save();
    p.translate(32, 32);
    // A positive angle rotates clockwise on this canvas, so negating it makes 90 point up and −90
    // point down.
    p.rotate(-angle);
    p.setPen(QPen(colour, 8, Qt::SolidLine, Qt::FlatCap));
    // The shaft's flat end at x 6 lies under the head, which spans x 4 to 26, so no seam shows.
    p.drawLine(QPointF(-24, 0), QPointF(6, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({QPointF(26, 0), QPointF(4, -16), QPointF(4, 16)}));
    p.restore();
}

QImage viewIcon(const QString &name)
{
    QImage image;
    QPainter p;
    blankIcon(p, image);
    // Blue for the horizontal arrows, green for the vertical ones.
    const QColor blue(20, 80, 180), green(30, 150, 60);
    if (name == "chain") {
        chainLinks(p);
    } else if (name == "zoomIn" || name == "zoomOut") {
        magnifier(p, name == "zoomIn");
    } else if (name == "up") {
        arrow(p, 90, green);
    } else if (name == "down") {
        arrow(p, -90, green);
    } else if (name == "left") {
        arrow(p, 180, blue);
    } else if (name == "right") {
        arrow(p, 0, blue);
    } else if (name == "resetY") {
        // A vertical axis with both ends brought back to its marks.
        p.setPen(QPen(QColor(60, 60, 60), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 6), QPointF(14, 58));
        p.drawLine(QPointF(8, 10), QPointF(20, 10));
        p.drawLine(QPointF(8, 54), QPointF(20, 54));
        p.setPen(QPen(QColor(200, 30, 30), 5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The arc starts at 60° and sweeps 240° anticlockwise. The arrow head sits at its
        // upper-right start.
        p.drawArc(QRectF(26, 14, 32, 36), 60 * 16, 240 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawPolygon(QPolygonF({QPointF(50, 4), QPointF(56, 22), QPointF(38, 18)}));
    } else if (name == "save") {
        // A floppy disc.
        p.setPen(QPen(QColor(40, 40, 40), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(blue);
        // The disc outline has its top-right corner cut off.
        p.drawPolygon(QPolygonF({QPointF(6, 6), QPointF(48, 6), QPointF(58, 16), QPointF(58, 58), QPointF(6, 58)}));
        p.setBrush(Qt::white);
        // White shutter and label areas; the dark slot sits in the shutter.
        p.drawRect(QRectF(16, 6, 28, 18));
        p.drawRect(QRectF(14, 36, 36, 22));
        p.setBrush(QColor(40, 40, 40));
        p.drawRect(QRectF(34, 10, 6, 10));
    } else if (name == "zoomCursori") {
        // Two cursor lines with the span between them widened.
        p.setPen(QPen(QColor(60, 60, 60), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(20, 6), QPointF(20, 58));
        p.drawLine(QPointF(44, 6), QPointF(44, 58));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawPolygon(QPolygonF({QPointF(2, 32), QPointF(14, 22), QPointF(14, 42)}));
        p.drawPolygon(QPolygonF({QPointF(62, 32), QPointF(50, 22), QPointF(50, 42)}));
        p.setPen(QPen(blue, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A zigzag trace sits between the two cursors.
        p.drawPolyline(QPolygonF({QPointF(24, 40), QPointF(29, 24), QPointF(34, 44), QPointF(40, 28)}));
    }
    p.end();
    return image;
}

int drawViewIcons(const QDir &out)
{
    int failures = 0;
    // The names serve both as viewIcon's selectors and as the file stems under views/.
    for (const char *name :
         {"chain", "zoomIn", "zoomOut", "up", "down", "resetY", "save", "left", "right", "zoomCursori"})
        if (!viewIcon(name).save(out.filePath(QString("views/%1.png").arg(name))))
            ++failures;
    return failures;
}

// --- Fit formulas ------------------------------------------------------------

// A formula typeset piece by piece: each piece has its size (in units of the
// body size), its rise above the baseline (same units) and its slant.
struct Glyphs
{
    // The rows set these fields positionally, in this order: text, size, rise, italic, overline.
    QString text;
    double size = 1.0;
    double rise = 0.0;
    bool italic = false;
    bool overline = false; // the bar of a square root over this piece
};
using FormulaRow = QVector<Glyphs>;

// The body size in pixels: size 1 is 30 px, and a rise of 0.45 is 13.5 px.
constexpr double FormulaBody = 30;
// The fit dialog shows the formulas at this size (its label is this high).
constexpr int FormulaWidth = 440;
constexpr int FormulaHeight = 110;

QFont formulaFont(const Glyphs &g)
{
    QFont font(QStringLiteral("DejaVu Serif"));
    // Sizes are rounded to whole pixels: 0.6 gives 18 px and 0.4 gives 12 px.
    font.setPixelSize(int(std::lround(g.size * FormulaBody)));
    font.setItalic(g.italic);
    return font;
}

double rowWidth(const FormulaRow &row)
{
    double width = 0;
    // Each piece is measured with the same font drawRow uses, so centring from this width matches
    // what is drawn.
    for (const Glyphs &g : row)
        width += QFontMetricsF(formulaFont(g)).horizontalAdvance(g.text);
    return width;
}

// Draws the row from x on the baseline; returns where it ends. The overlined
// pieces share one bar, level with the top of the radical sign before them.
double drawRow(QPainter &p, const FormulaRow &row, double x, double baseline)
{
    // barLeft of −1 means no radical sign has been drawn yet; overlined pieces before one get no
    // bar.
    double barLeft = -1, barTop = 0;
    for (const Glyphs &g : row) {
        const QFont font = formulaFont(g);
        const QFontMetricsF metrics(font);
        // The rise is subtracted because canvas y grows downward.
        const double y = baseline - g.rise * FormulaBody;
        p.setFont(font);
        p.drawText(QPointF(x, y), g.text);
        if (g.text.endsWith(QChar(0x221A))) {
            // The tight box's top lies above the baseline; adding 1 px puts the bar just inside
            // the sign's top so the two join.
            barTop = y + metrics.tightBoundingRect(QString(QChar(0x221A))).top() + 1;
            // The bar starts 1 px before the piece's advance ends, under the sign's right arm.
            barLeft = x + metrics.horizontalAdvance(g.text) - 1;
        }
        x += metrics.horizontalAdvance(g.text);
        if (g.overline && barLeft >= 0)
            p.drawLine(QPointF(barLeft, barTop), QPointF(x, barTop));
    }
    return x;
}

// Transparent, the formula centred: it sits on the dialog's own background.
void formulaCanvas(QPainter &painter, QImage &image)
{
    image = QImage(FormulaWidth, FormulaHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    painter.begin(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // This pen draws the text, the fraction bar and the root bar.
    painter.setPen(QPen(QColor(20, 20, 20), 1.8));
}

QImage lineFormula(const FormulaRow &row)
{
    QImage image;
    QPainter painter;
    formulaCanvas(painter, image);
    // The row is centred horizontally, with its baseline 0.35 body below mid-height: 55 + 10.5 =
    // 65.5.
    drawRow(painter, row, (image.width() - rowWidth(row)) / 2, image.height() / 2 + FormulaBody * 0.35);
    painter.end();
    return image;
}

// f(x) = sum over i = 1..n of A_i e^(-(x - mu_i)^2 / 2 sigma_i^2) / (sigma_i sqrt(2 pi)) + C
QImage gaussFormula()
{
    // Subscripts drop 7.5 px, the exponent rises 13.5 px at size 0.6, and the squares sit at 0.7
    // (21 px) above the numerator's baseline.
    const double sub = -0.25, sup = 0.45, e = 0.6;
    const FormulaRow head{{"f", 1, 0, true}, {"(", 1}, {"x", 1, 0, true}, {") = ", 1}};
    // The sigma is drawn at 1.5 × the body size, 45 px.
    const FormulaRow sigma{{QString(QChar(0x03A3)), 1.5}};
    const FormulaRow top{{"n", 0.5, 0, true}};
    const FormulaRow bottom{{"i", 0.5, 0, true}, {"=1", 0.5}};
    const FormulaRow numerator{{"A", 1, 0, true}, {"i", 0.6, sub, true}, {" e", 1, 0, true},
                               {QString(QChar(0x2212)) + "(", e, sup}, {"x", e, sup, true},
                               {QString(" ") + QChar(0x2212) + " ", e, sup}, {QString(QChar(0x03BC)), e, sup, true},
                               {"i", 0.4, sup - 0.1, true}, {")", e, sup}, {"2", 0.4, sup + 0.25},
                               {"/2", e, sup}, {QString(QChar(0x03C3)), e, sup, true}, {"i", 0.4, sup - 0.1, true},
                               {"2", 0.4, sup + 0.25}};
    const FormulaRow denominator{{QString(QChar(0x03C3)), 1, 0, true}, {"i", 0.6, sub, true},
                                 {QString(" ") + QChar(0x221A), 1}, {"2", 1, 0, false, true},
                                 {QString(QChar(0x03C0)), 1, 0, true, true}};
    const FormulaRow tail{{" + ", 1}, {"C", 1, 0, true}};

    // The fraction bar is as wide as the wider of the numerator and the denominator.
    const double fraction = std::max(rowWidth(numerator), rowWidth(denominator));
    const double sumWidth = std::max({rowWidth(sigma), rowWidth(top), rowWidth(bottom)});
    // The sum of head, sum column, 10-px gap, fraction and tail is used only to centre the whole
    // formula.
    const double total = rowWidth(head) + sumWidth + 10 + fraction + rowWidth(tail);

    QImage image;
    QPainter painter;
    formulaCanvas(painter, image);
    const double axis = image.height() / 2;           // the fraction bar
    // On the 110-px canvas the bar lies at 55, and the text beside it sits on 64.
    const double baseline = axis + FormulaBody * 0.3; // of the text beside it
    double x = (image.width() - total) / 2;
    x = drawRow(painter, head, x, baseline);
    // The sigma's baseline is 70; n sits on 70 − 37.5 = 32.5 and i = 1 on 70 + 16.5 = 86.5, each
    // centred in the sum column.
    const double sigmaBase = axis + FormulaBody * 0.5;
    drawRow(painter, sigma, x + (sumWidth - rowWidth(sigma)) / 2, sigmaBase);
    drawRow(painter, top, x + (sumWidth - rowWidth(top)) / 2, sigmaBase - FormulaBody * 1.25);
    drawRow(painter, bottom, x + (sumWidth - rowWidth(bottom)) / 2, sigmaBase + FormulaBody * 0.55);
    x += sumWidth + 10;
    // The numerator's baseline is 9 px above the bar; the denominator's is 31.5 px below it.
    drawRow(painter, numerator, x + (fraction - rowWidth(numerator)) / 2, axis - FormulaBody * 0.3);
    painter.drawLine(QPointF(x, axis), QPointF(x + fraction, axis));
    drawRow(painter, denominator, x + (fraction - rowWidth(denominator)) / 2, axis + FormulaBody * 1.05);
    x += fraction;
    // The tail follows the fraction on the shared text baseline.
    drawRow(painter, tail, x, baseline);
    painter.end();
    return image;
}

int drawFitFormulas(const QDir &out)
{
    const double up = 0.45;
    // B x is the exponent, raised 0.45 body at size 0.6.
    const FormulaRow exponential{{"f", 1, 0, true}, {"(", 1}, {"x", 1, 0, true}, {") = ", 1}, {"A", 1, 0, true},
                                 {" e", 1, 0, true}, {"B", 0.6, up, true}, {" x", 0.6, up, true}};
    const FormulaRow linear{{"f", 1, 0, true}, {"(", 1}, {"x", 1, 0, true}, {") = ", 1}, {"m", 1, 0, true},
                            {"x", 1, 0, true}, {" + ", 1}, {"q", 1, 0, true}};
    int failures = 0;
    // A failed save turns into 1 and is added to the count.
    failures += !gaussFormula().save(out.filePath("GaussFunc.png"));
    failures += !lineFormula(exponential).save(out.filePath("ExpFunc.png"));
    failures += !lineFormula(linear).save(out.filePath("LinFunc.png"));
    return failures;
}

} // namespace

int main(int argc, char **argv)
{
    // The application object must exist before fonts or painting are used; an offscreen platform
    // lets the tool run without a display.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures <imgs folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when a folder already exists, so the tool can be rerun into the same
    // tree.
    if (!out.mkpath("trial") || !out.mkpath("display") || !out.mkpath("views")) {
        std::fprintf(stderr, "cannot create the folders in %s\n", argv[1]);
        return 1;
    }
    int failures = 0;
    // Each picture is saved as trial/<name>.png.
    for (const Picture &p : pictures())
        if (!drawProtocol(p).save(out.filePath(QString("trial/%1.png").arg(p.name))))
            ++failures;
    for (const auto &icon : icons())
        if (!drawIcon(icon.first).save(out.filePath(QString("display/%1.png").arg(icon.second))))
            ++failures;
    if (!drawLock(false).save(out.filePath("lock_open.png")))
        ++failures;
    if (!drawLock(true).save(out.filePath("lock_closed.png")))
        ++failures;
    for (const char *kind : {"start", "stop", "reset", "export", "labbook"})
        if (!analysisIcon(kind).save(out.filePath(QString("analysis_%1.png").arg(kind))))
            ++failures;
    failures += drawAnalysisPagePictures(out);
    if (!saveShellPictures(out))
        ++failures;
    failures += drawEventDetectionPictures(out);
    failures += drawMonitorAndRcPictures(out);
    failures += drawViewIcons(out);
    failures += drawFitFormulas(out);
    // Every group is attempted even after a failure; the exit status is 1 if any save failed.
    return failures == 0 ? 0 : 1;
}
