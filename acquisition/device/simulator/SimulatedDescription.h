#pragma once

#include "acquisition/device/simulator/SimulatedAmplifier.h"

#include <QString>
#include <memory>
#include <vector>

namespace simulated {

// Amplifiers described by a text, one per line ('#' starts a comment):
//   <base serial> key=value ...
// with the frame layout from config=<file> (a configuration file, relative
// to the configuration folder) or layout=<channels>,<channelbytes>,<minval>,
// <maxval>,<syncbytes>,<syncword>,<syncevery>[,<vchannel>,<vclow>,<vchigh>,
// <vcscale>[,<nodithchannel>]], and optionally version=, subversion=,
// firmware=, kind=patch|nanopore, rate=<Hz>, clock=<ppm> (its sample clock's
// offset from the computer's), ratebyte=<byte>:<mask> with
// rates=<value>:<Hz>,..., vhold=<first bit>:<bits>:<offset|signabs|twos>:<mV
// per step>, vc=<mV>, interface=A|B, chunk=<min>:<max>, gain=, offset=,
// vcoffsets=<mV>,... (up to four channels), and the set-up keys (protocol
// shapes and the model cell or pore, see SimulatedSetup and
// docs/simulated-amplifiers.md).
// Each key at most once on a line (keys ignore case); a key not listed here is
// refused, as is a number beyond the memory field it goes to. The identity
// (version, subversion, firmware, 0 when not given) must name a row of the
// configuration folder's "configs.csv" when that table can be read, as the
// device detector looks it up (by the serial when all three are 0). The
// amplifier of each line goes to `made`, in order. Returns false with
// "line <n>: <reason>" for the first line it cannot use; `made` then holds
// the amplifiers of the lines before it.
bool readDescription(const QString &text, std::vector<std::shared_ptr<SimulatedAmplifier>> *made,
                     QString *error);

} // namespace simulated
