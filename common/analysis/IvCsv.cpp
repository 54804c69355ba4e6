/*
 * Writes the I/V table from each direction's ring statistics; every ringStatistics() call takes
 * the analysis lock on its own.
 */
#include "common/analysis/IvCsv.h"

#include "common/analysis/IvAnalysis.h"

#include <QTextStream>

namespace utils {

void writeIvCsv(QTextStream &out, const QString &sep, int channel, const QString &unitText,
                const IvAnalysis &analysis, int directions)
{
    out << "Channel" << sep << " " << channel << "\n";
    out << "Voltage [mV]" << sep << " Current Mean " << unitText << sep << " Current Std " << unitText << "\n";
    for (int d = 0; d < directions; ++d) {
        for (const IvAnalysis::RingStatistics &s : analysis.ringStatistics(d))
            out << s.voltage << sep << " " << s.mean << sep << " " << s.stdDev << "\n";
    }
}

} // namespace utils
