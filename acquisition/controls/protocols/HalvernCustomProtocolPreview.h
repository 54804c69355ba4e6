/*
 * Declares the preview widget that plots one waveform index of CustomWaveform parameters.
 * updateView is a slot, so parameter changes can be connected straight to it. getPlot and
 * getPolyline expose the plot and the last drawn points for inspection. The plot and the buffers
 * live as long as the widget, while the curve is recreated on every update.
 */
#pragma once

#include "acquisition/controls/encodings/CustomWaveform.h"

#include <QWidget>

class ImprovedCurve;
class ProtocolPlot;

// The small plot in which the custom protocol editor shows the waveform being
// composed (CustomWaveform).
class HalvernCustomProtocolPreview : public QWidget
{
    Q_OBJECT
public:
    using Segment_t = CustomWaveform::Segment_t;
    using Pulse_t = CustomWaveform::Pulse_t;
    using Parameters_t = CustomWaveform::Parameters_t;
    using WaveformIdx_t = CustomWaveform::WaveformIdx_t;
    using Polyline = CustomWaveform::Polyline;
    static constexpr WaveformIdx_t Waveform1 = CustomWaveform::Waveform1;
    static constexpr WaveformIdx_t Waveform2 = CustomWaveform::Waveform2;
    static constexpr WaveformIdx_t FullProtocol = CustomWaveform::FullProtocol;

    explicit HalvernCustomProtocolPreview(const QString &title);
    ~HalvernCustomProtocolPreview() override;

    ProtocolPlot *getPlot() const { return plot; }
    const Polyline &getPolyline() const { return polyline; }

public slots:
    void updateView(HalvernCustomProtocolPreview::Parameters_t parameters,
                    HalvernCustomProtocolPreview::WaveformIdx_t idx);

private:
    ProtocolPlot *plot = nullptr;
    ImprovedCurve *curve = nullptr;
    // Tells the destructor and updateView whether a curve exists that must be detached and
    // deleted.
    bool curveExists = false;
    Polyline polyline;
    // The curve draws from these without copying them.
    QVector<double> xBuffer;
    QVector<double> yBuffer;
};
