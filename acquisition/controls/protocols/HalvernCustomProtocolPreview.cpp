/*
 * Draws one waveform of a custom protocol into its own plot. Each updateView call throws away the
 * previous curve, builds the polyline from the parameters through CustomWaveform, copies its
 * points into the widget's buffers and replots. The curve reads those buffers directly, so they
 * must stay alive and unchanged while it is attached.
 */
#include "acquisition/controls/protocols/HalvernCustomProtocolPreview.h"

#include "acquisition/controls/plots/ImprovedCurve.h"
#include "acquisition/controls/plots/ProtocolPlot.h"

#include <QVBoxLayout>

#include <algorithm>

namespace {
// The starting size of each buffer; a longer polyline grows both buffers, and a shorter one uses
// only its first n points.
constexpr int BufferPoints = 2048;
}

HalvernCustomProtocolPreview::HalvernCustomProtocolPreview(const QString &title)
    : QWidget(nullptr), xBuffer(BufferPoints), yBuffer(BufferPoints)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);
    // addWidget reparents the plot to this widget, so Qt deletes it with the preview; only the
    // curve is deleted by hand.
    plot = new ProtocolPlot(nullptr, QString(), QString());
    layout->addWidget(plot);
    plot->setTitle(title);
    plot->setXUnit("us");
    plot->setYUnit("mV");
    plot->setAxisAutoScale(QwtPlot::yLeft, true);
    plot->setAxisAutoScale(QwtPlot::xBottom, true);
}

HalvernCustomProtocolPreview::~HalvernCustomProtocolPreview()
{
    if (curveExists) {
        curve->detach();
        delete curve;
    }
}

void HalvernCustomProtocolPreview::updateView(HalvernCustomProtocolPreview::Parameters_t parameters,
                                              HalvernCustomProtocolPreview::WaveformIdx_t idx)
{
    // The old curve is detached before it is deleted so that the plot keeps no pointer to it.
    if (curveExists) {
        curve->detach();
        polyline = Polyline();
        delete curve;
        curve = nullptr;
        curveExists = false;
    }
    curve = new ImprovedCurve(ImprovedCurve::LineCurve, 1.0);
    curve->attach(plot);
    curveExists = true;

    polyline = CustomWaveform::buildPolyline(parameters, idx);
    const int n = polyline.x.size();
    if (n > xBuffer.size()) {
        xBuffer.resize(n);
        yBuffer.resize(n);
    }
    std::copy(polyline.x.cbegin(), polyline.x.cend(), xBuffer.begin());
    std::copy(polyline.y.cbegin(), polyline.y.cend(), yBuffer.begin());
    curve->setRawSamples(xBuffer.constData(), yBuffer.constData(), n);
    plot->replot();
}
