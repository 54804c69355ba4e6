#pragma once

#include "acquisition/device/simulator/SimulatedAmplifier.h"

#include <QString>
#include <memory>

namespace simulated {

// The amplifier a configuration file describes: the frame layout of its
// protocol 0 block, the data interface of its driver line, the rate of its
// sampling-rate group (with oversampling) and the holding voltage of its
// voltage value group when their registers can be read back, the kind
// (nanopore when its header says so), and its base bytes as power-up state.
// Null, with the reason, when the file does not parse or cannot be decoded.
std::shared_ptr<SimulatedAmplifier> amplifierForConfiguration(const QString &serial, const QString &path,
                                                              QString *why);

} // namespace simulated
