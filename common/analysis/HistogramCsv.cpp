/*
 * Writes one histogram as separator-delimited text: three heading lines, then a row for each
 * nonzero bin from the lowest bin index to the highest.
 */
#include "common/analysis/HistogramCsv.h"

#include "common/analysis/Histogram.h"

#include <QTextStream>

namespace utils {

void writeHistogramCsv(QTextStream &stream, const QString &separator, int channel, double binSize,
                       const QString &unitText, const Histogram *histogram)
{
    stream << "Channel" << separator << channel << "\n";
    stream << "Bin Size" << separator << binSize << separator << " " << unitText << "\n";
    stream << "BIN" << separator << "COUNT" << "\n";
    if (!histogram)
        return;
    const std::vector<qint64> counts = histogram->getCounts();
    const float w = histogram->getIntervalSize();
    for (qint64 k = histogram->getMinIdx(); k <= histogram->getMaxIdx(); ++k) {
        // counts starts at the lowest bin: with getMinIdx() of -3, bin -3 is counts[0] and its
        // value is -3 × w.
        const qint64 count = counts[std::size_t(k - histogram->getMinIdx())];
        if (count != 0)
            stream << float(k) * w << separator << count << "\n";
    }
}

} // namespace utils
