/*
 * Reads headerless float files: the row count comes from the file size alone, and each window is
 * one read straight into the caller's buffer.
 */
#include "analysis/files/BufferedDataReader.h"

#include <QtEndian>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "raw data files hold the machine's little-endian floats");

BufferedDataReader::BufferedDataReader(QFile *f, int c) : DataReader(f, c)
{
    setWindowRows(WindowRows);
    // Integer division drops a partial row: 100 bytes with 3 columns gives 25 floats, then 8 rows.
    setRows(file->size() / qint64(sizeof(float)) / columns);
}

int BufferedDataReader::loadBuffer(long long firstRow, int rows, float *out)
{
    const qint64 rowBytes = qint64(columns) * qint64(sizeof(float));
    // Windows are mostly read one after the other: no seek is needed then.
    const qint64 at = firstRow * rowBytes;
    if (file->pos() != at && !file->seek(at))
        return 0;
    const qint64 got = file->read(reinterpret_cast<char *>(out), rows * rowBytes);
    return got <= 0 ? 0 : int(got / rowBytes);
}
