#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QVector>
#include <climits>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>

// The texts a plot draws on its canvas, each with the rectangle it covers in
// canvas pixels: the canvas's own drawing, caught on a device that keeps the
// texts and lets everything else fall.
struct DrawnText
{
    QString text;
    QRectF rect;
};

class TextRecorder : public QPaintDevice
{
public:
    // As large and as fine as `like`, so that fonts come out as on screen.
    explicit TextRecorder(const QWidget *like) : like(like), engine(&texts) {}

    QPaintEngine *paintEngine() const override { return &engine; }

    QVector<DrawnText> texts;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return like->width();
        case PdmHeight:
            return like->height();
        case PdmWidthMM:
            return like->widthMM();
        case PdmHeightMM:
            return like->heightMM();
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return like->logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return like->logicalDpiY();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(QVector<DrawnText> *out) : QPaintEngine(AllFeatures), out(out) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyTransform)
                transform = state.transform();
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            const QRectF box(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            out->append({item.text(), transform.mapRect(box)});
        }
        Type type() const override { return User; }

    private:
        QVector<DrawnText> *out;
        QTransform transform;
    };

    const QWidget *like;
    mutable Engine engine;
};

// What the plot's canvas draws, as its paint does.
inline QVector<DrawnText> canvasTexts(QwtPlot *plot)
{
    QWidget *canvas = plot->canvas();
    TextRecorder device(canvas);
    {
        QPainter painter(&device);
        painter.setFont(canvas->font());
        plot->drawCanvas(&painter);
    }
    return device.texts;
}
