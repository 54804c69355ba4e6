#pragma once

#include <QList>
#include <QString>
#include <QVector>

class Config;

// The small rules of a connection and a recording, kept apart from the window
// so that they can be checked without one.
namespace utils {

// Dimensions of a device's open-input offsets table: A current ranges, B
// sampling modes kept, C current channels.
struct OffsetsDimensions {
    int a = 0;
    int b = 1;
    int c = 0;
    int size() const { return a * b * c + 4; }
};

// From the configuration: A = highest declared range index + 1 (0 without a
// range), B = 2 when that index is above 0, else 1, C = current channels.
OffsetsDimensions offsetsDimensions(const Config &config);
// From a loaded table: its first three values, rounded (0 where missing).
OffsetsDimensions offsetsDimensions(const QVector<double> &table);
// The flag is the table's last value; set above 0.5.
bool offsetsApplyFlag(const QList<double> &table);

// Current plus no-dithering channels: the channels drawn as currents.
int displayedCurrentChannels(const Config &config);

} // namespace utils
