#pragma once

#include "analysis/files/MfrHeader.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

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
// The version parse() reads a text as: 1 for version 2.0, else 0.
int versionOf(const QString &text);

// Each parser fills `header` and ends with postProcessSamplingRate.
void loadGlvV10(const QStringList &words, MfrHeader_t &header);
void loadGlvV20(const QString &text, MfrHeader_t &header);
// Oversampling factor, then the nominal rates (80 kHz is 78.125 kHz, ...),
// then the rate in Hz from the unit's first letter.
void postProcessSamplingRate(MfrHeader_t &header, double oversampling);
// What a header's unit ("kHz", "MHz", "Hz") multiplies its number by, from
// its first letter; 1 for any other.
double unitMultiplier(const QString &unit);

// The lines, one a value, that loadGlvV20 reads back as the header's model,
// channel count, range, sampling rate (its oversampling and nominal mapping
// already in it, so taken once), bandwidth and start time; a value the
// header lacks gets no line. The active channels are not among them.
QString v20Lines(const MfrHeader_t &header);

// Why a header whose rate is outside the accepted range is refused: the
// range and the rate it gives.
QString rateRefusal(const MfrHeader_t &header);

// The start date and clock time of an acquisition time
// ("dd/MM/yyyy hh:mm:ss.zzz"; the clock also without its ms); invalid when
// they do not read.
QDate startDate(const QString &acquisitionTime);
QTime startClock(const QString &acquisitionTime);

} // namespace glv
