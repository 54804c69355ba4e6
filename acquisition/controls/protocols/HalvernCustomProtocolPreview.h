#pragma once

#include <QVector>
#include <QWidget>

#include <cstdint>

class ImprovedCurve;
class ProtocolPlot;

// The small plot in which the custom protocol editor shows the waveform being
// composed: waveform 1 is a staircase of segments, waveform 2 a train of pulses
// on a zero base as long as waveform 1, the full protocol both added together.
class HalvernCustomProtocolPreview : public QWidget
{
    Q_OBJECT
public:
    struct Segment_t {
        int32_t voltage;  // mV
        int32_t duration; // us
    };
    struct Pulse_t {
        int32_t voltage;  // mV
        int32_t waitTime; // us; 0 switches the pulse off
        int32_t duration; // us
    };
    struct Parameters_t {
        QVector<Segment_t> segments;
        QVector<Pulse_t> pulses;
    };
    enum WaveformIdx_t { Waveform1 = 0, Waveform2 = 1, FullProtocol = 2 };

    // Times (us) and voltages (mV) of the polyline, of equal length.
    struct Polyline {
        QVector<double> x;
        QVector<double> y;
    };

    explicit HalvernCustomProtocolPreview(const QString &title);
    ~HalvernCustomProtocolPreview() override;

    // The polyline of one waveform of the record; needs no screen.
    static Polyline buildPolyline(const Parameters_t &parameters, WaveformIdx_t idx);

    ProtocolPlot *getPlot() const { return plot; }
    const Polyline &getPolyline() const { return polyline; }

public slots:
    void updateView(HalvernCustomProtocolPreview::Parameters_t parameters,
                    HalvernCustomProtocolPreview::WaveformIdx_t idx);

private:
    ProtocolPlot *plot = nullptr;
    ImprovedCurve *curve = nullptr;
    bool curveExists = false;
    Polyline polyline;
    // The curve draws from these without copying them.
    QVector<double> xBuffer;
    QVector<double> yBuffer;
};
