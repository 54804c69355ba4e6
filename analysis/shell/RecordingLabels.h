#pragma once

#include "analysis/files/MfrHeader.h"

#include <QString>
#include <QVector>

// The top bar's texts for the recording most recently opened, and the name
// of the project it opens into.
namespace pnq::labels {

QString device(const MfrHeader_t &header);      // "Device: " + model
QString frequency(const MfrHeader_t &header);   // "Sample rate: 20000 Hz", "Sample rate: 1.25e+06 Hz"
QString date(const MfrHeader_t &header);        // "Acquisition date: " + acquisition time
// The name of the folder that holds the header file.
QString projectName(const QString &headerPath);

// One top-bar label's forms as the widths they need, longest first: forms
// below `valueGoesAt` hold the whole value (the first the whole text, the
// others fewer of its words); from there the value is cut, the last form
// holding none of it.
struct Fit
{
    QVector<int> widths;
    int valueGoesAt = 1;
};
// Which form each label (in the bar's order) shows in `room` pixels: every
// label gives up its words before any value loses a character, the last
// label first; then the values that may be cut lose their ends, the first
// label's first; only then does a value give way whole, the last label's
// first. The least forms when even those do not fit.
QVector<int> fitTopBar(const QVector<Fit> &labels, int room);

} // namespace pnq::labels
