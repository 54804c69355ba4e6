#pragma once

#include "analysis/files/MfrHeader.h"

#include <QString>

// The top bar's texts for the recording most recently opened, and the name
// of the project it opens into.
namespace pnq::labels {

QString device(const MfrHeader_t &header);      // "Device: " + model
QString frequency(const MfrHeader_t &header);   // "Sample rate: 20000 Hz", "Sample rate: 1.25e+06 Hz"
QString date(const MfrHeader_t &header);        // "Acquisition date: " + acquisition time
// The name of the folder that holds the header file.
QString projectName(const QString &headerPath);

} // namespace pnq::labels
