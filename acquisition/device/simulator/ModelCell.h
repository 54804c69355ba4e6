#pragma once

#include <cstddef>
#include <vector>

class ProtocolPlayer;

// What a patch-clamp amplifier's headstage sees: a pipette (seal leak and
// pipette capacitance) on a cell. Cell-attached, only the pipette carries
// current; after break-in the access resistance joins the membrane (its
// resistance in parallel with its capacitance, towards the reversal
// potential). The membrane is moved on exactly over each sample for the
// straight-line command the protocol plays, so the time constant holds at
// any rate. One parameter set; every channel has its own state.
class ModelCell
{
public:
    struct Parameters {
        double ra = 10e6;           // ohm
        double rm = 500e6;          // ohm (infinite: no membrane leak)
        double cm = 20e-12;         // F
        double erev = 0.0;          // V
        double seal = 5e9;          // ohm (infinite: no seal leak)
        double cp = 0.0;            // F
        bool wholeCell = true;      // at start
    };

    explicit ModelCell(int channels = 0);
    void setParameters(const Parameters &p);
    const Parameters &parameters() const { return params; }
    void setRate(double samplesPerSecond);
    // Every channel back to its starting state.
    void reset();

    // Before the channels of an instant: the command from this instant to the next.
    void prepare(ProtocolPlayer &player);
    // The channel's current at this instant in pA; its membrane moves on one sample.
    double current(int c)
    {
        double amps = sealG[c] * volts + pipetteAmps;
        if (whole[c]) {
            amps += ga * (volts - vm[c]);
            vm[c] = alpha + beta * vm[c];
        }
        return amps * 1e12;
    }

    void breakIn(int c);
    void loseSeal(int c, double ohms);
    bool isWholeCell(int c) const { return whole[std::size_t(c)] != 0; }
    int channels() const { return int(vm.size()); }

private:
    void derive();
    // Membrane update over `seconds` of a command starting at v (V) with slope s (V/s).
    void span(double seconds, double v, double s, double e, double *a, double *b) const;

    Parameters params;
    double h = 1e-3;
    // derived
    double ga = 0, tau = 0, kV = 0, kE = 0, eh = 0, sealG0 = 0;
    // this instant
    double volts = 0, lastVolts = 0, pipetteAmps = 0, alpha = 0, beta = 1;
    bool started = false;
    // per channel
    std::vector<double> vm;
    std::vector<double> sealG;
    std::vector<char> whole;
};
