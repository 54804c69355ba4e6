#pragma once

#include <QString>

class Config;

namespace ccftool {

// Bytes, protocols with their frame sizes, channel counts, ranges, sampling rates,
// and every tab with its groups and their component names.
QString summary(const Config &config);

} // namespace ccftool
