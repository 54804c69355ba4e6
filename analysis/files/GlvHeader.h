#pragma once

#include "analysis/files/MfrHeader.h"

#include <QString>
#include <QStringList>

// The two grammars of a recording header (".glv"). Version 1.0 is a stream of
// words with keywords; version 2.0, what the acquisition program writes, is
// lines recognised by the beginnings of their first words.
namespace glv {

// The not-loadable line's prefix, "NOT LOADABLE IN PNQ: ", is this long.
constexpr int NotLoadablePrefixLength = 21;
// The reason given when the header's rate cannot place samples in time.
constexpr const char *NoValidSamplingRate = "no valid sampling rate";

// The whole header text: "GLV", any word, "2.0" selects version 2.0 for what
// follows; anything else is read as version 1.0.
MfrHeader_t parse(const QString &text);

// Each parser fills `header` and ends with postProcessSamplingRate.
void loadGlvV10(const QStringList &words, MfrHeader_t &header);
void loadGlvV20(const QString &text, MfrHeader_t &header);
// Oversampling factor, then the nominal rates (80 kHz is 78.125 kHz, ...),
// then the rate in Hz from the unit's first letter.
void postProcessSamplingRate(MfrHeader_t &header, double oversampling);
// What a header's unit ("kHz", "MHz", "Hz") multiplies its number by, from
// its first letter; 1 for any other.
double unitMultiplier(const QString &unit);

} // namespace glv
