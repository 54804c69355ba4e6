#pragma once

#include "common/analysis/DataWrapper.h"

#include <QString>

#include <vector>

namespace utils {

// Whether every instant of the batch carries the given current channel (an
// analysis skips a batch that does not); the first time one does not, says so
// in the log for the named analysis and sets `logged`.
bool batchCarriesChannel(const std::vector<DataWrapper *> &batch, int channel, const QString &analysis,
                         bool &logged);

} // namespace utils
