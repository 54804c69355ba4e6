#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// Open-input offsets of one device, kept as one line of words:
//   A B C, then A x B x C offsets (range, within it mode, within it channel), then the flag.
// A = current ranges, B = sampling modes kept, C = current channels; the flag is 1
// while the offset correction is on. In memory the table holds exactly these
// A x B x C + 4 values in the same order.
namespace utils {

// home + "/TWK/offsets/"
QString getOffsetsDir();

// The offsets file of a device: the offsets folder + its name + ".co". The name
// comes from the device (its serial number), so anything but ASCII letters, digits,
// '-' and '_' becomes '_': the file always lands inside the offsets folder.
QString offsetsFilePath(const QString &deviceName);

// Writes "A B C " + "0.0 " per offset + "0", replacing any existing file.
void createDefaultOffsetsFile(QString path, int A, int B, int C);

// Whether the words of a file form a valid table of these dimensions.
bool checkOffsetsStringList(QStringList words, int A, int B, int C);

// Fills `table` (resized to A x B x C + 4) from the file; a missing, unreadable or
// invalid file is replaced by the default file first.
void loadOffsets(QString path, int A, int B, int C, QVector<double> &table);

// Writes the table: its own first three entries, the A x B x C offsets and the flag.
void saveOffsets(QString path, int A, int B, int C, QVector<double> &table);

// Offset of (range, mode, channel) in a table of the file's order, using the
// table's own dimensions; 0 for any index outside the table, since a device's
// ranges and modes can disagree with a table loaded for other dimensions.
double offsetAt(const QVector<double> &table, int range, int mode, int channel);
double offsetAt(const QList<double> &table, int range, int mode, int channel);

// Stores values[c] as the offset of (range, mode, c) for every channel c that
// both the values and the table hold. False, with nothing written, when the
// table has no block for that range and mode: writing there would overwrite
// the flag or another block.
bool setOffsetsBlock(QVector<double> &table, int range, int mode, const QVector<double> &values);

} // namespace utils
