#pragma once

#include "analysis/files/DataReader.h"

#include <QByteArray>
#include <QVector>

// A CSV data file (".csv"): one row per line, values separated by ",", "." as
// decimal point. Title lines (beginning with "c", or with "voltage channel"
// when every current channel was off) are no rows, nor is a last line without
// its line end (a cut file). Windows of 32,768 rows; where each window's
// first row begins is found once, when the file is opened, so a window is
// read from its start and not from the file's.
class BufferedCsvReader : public DataReader
{
public:
    static constexpr int WindowRows = 32768;

    // The file open for reading; it is read through once here.
    BufferedCsvReader(QFile *file, int columns);

    // Whether the line is a title line rather than a row.
    static bool isTitle(const char *line, int length);
    // The first columns fields of a row into out; missing or unreadable fields read 0.
    static void parseRow(const char *line, int length, int columns, float *out);

protected:
    int loadBuffer(long long firstRow, int rows, float *out) override;

private:
    QVector<qint64> windowStarts; // byte offset of every WindowRows-th row
};
