/*
 * Stops at the first instant with too few current channels, and an empty batch passes. The log
 * shows the channel 1-based, and `logged` limits it to one line per flag.
 */
#include "common/analysis/BatchCarriesChannel.h"

#include <QDebug>

namespace utils {

bool batchCarriesChannel(const std::vector<DataWrapper *> &batch, int channel, const QString &analysis,
                         bool &logged)
{
    for (const DataWrapper *instant : batch) {
        if (instant->getCurrentChannelsCount() <= channel) {
            if (!logged)
                qDebug().noquote() << analysis + ": batches skipped, their packets carry no channel" << channel + 1;
            logged = true;
            return false;
        }
    }
    return true;
}

} // namespace utils
