/*
 * Registers std::vector<double> under its own type and under the alias "vector<double>".
 */
#include "common/analysis/AnalysisMetaTypes.h"

#include <QMetaType>

#include <vector>

namespace utils {

void registerAnalysisMetaTypes()
{
    qRegisterMetaType<std::vector<double>>();
    qRegisterMetaType<std::vector<double>>("vector<double>");
}

} // namespace utils
