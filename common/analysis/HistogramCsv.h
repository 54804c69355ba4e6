#pragma once

#include <QString>

class Histogram;
class QTextStream;

namespace utils {

// The body of a saved histogram: the channel (from 1), the bin size and its
// unit text ("[pA]"), then a row per bin with a count, lowest first: the bin's
// value (index x width in single precision) and the count. Numbers as the
// stream writes them; no histogram gives the three heading lines only.
void writeHistogramCsv(QTextStream &stream, const QString &separator, int channel, double binSize,
                       const QString &unitText, const Histogram *histogram);

} // namespace utils
