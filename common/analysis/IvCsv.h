#pragma once

#include <QString>

class IvAnalysis;
class QTextStream;

namespace utils {

// The body of a saved I/V analysis: the channel (from 1), the heading with the
// unit text ("[pA]"), then for the rising sweep and, when `directions` is 2,
// the falling one, a row per voltage whose ring holds samples, ascending:
// voltage, mean and standard deviation (divisor n). Numbers as the stream
// writes them.
void writeIvCsv(QTextStream &stream, const QString &separator, int channel, const QString &unitText,
                const IvAnalysis &analysis, int directions);

} // namespace utils
