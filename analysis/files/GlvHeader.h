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

// What a version 2.0 line is, by the beginnings of its first words in any
// letter case; the first rule that fits wins.
enum class Line { Other, Model, Channels, Range, Rate, Bandwidth, Oversampling, Start, Active, NotLoadable };

// A line's words (split at any white space, the no-break space too), where
// each starts and ends in it, and what the line is. Whoever rewrites a line
// takes it by these, so that it changes the lines the reader reads.
struct LineWords
{
    QStringList words;
    QVector<int> starts;
    QVector<int> ends;
    Line kind = Line::Other;
};
LineWords lineWords(const QString &line);

// A frequency as headers write it, from words[first] on: a number with its
// unit ("10 kHz", "10kHz") or a number alone ("10"). `count` is how many
// words it takes, 0 when words[first] is no number ("Off") or missing.
struct FrequencyWords
{
    QString number;
    QString unit; // empty when written without
    int count = 0;
};
FrequencyWords frequencyAt(const QStringList &words, int first);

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
// channel count, range (with its unit, or without when it has none),
// sampling rate (its oversampling and nominal mapping already in it, so
// taken once), bandwidth (its value: the number and unit, or the first
// word) and start time; a value the header lacks gets no line. The active
// channels are not among them.
QString v20Lines(const MfrHeader_t &header);

// Why a header whose rate is outside the accepted range is refused: the
// range and the rate it gives.
QString rateRefusal(const MfrHeader_t &header);

// The start date and clock time of an acquisition time
// ("dd/MM/yyyy hh:mm:ss.zzz" as written; also day, month and clock fields
// of one digit, and a fraction of a second of none to three digits, as
// older or hand-made headers have them); invalid when they do not read.
QDate startDate(const QString &acquisitionTime);
QTime startClock(const QString &acquisitionTime);

} // namespace glv
