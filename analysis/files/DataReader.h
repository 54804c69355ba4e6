#pragma once

#include <QFile>

#include <memory>
#include <mutex>

// A thread's cached rows of one reader (defined with the reader).
struct DataReaderWindow;

// One data file of a recording, read by row (sample instant) and column
// (channel). Reads go through a window of rows that each thread keeps for
// itself, so threads reading different places do not evict each other's
// windows and a read inside the window takes no lock; the file itself is
// read under a lock, once per window. Rows beyond the file read 0.
class DataReader
{
public:
    // Takes the file. columns: values per row.
    DataReader(QFile *file, int columns);
    virtual ~DataReader();
    DataReader(const DataReader &) = delete;
    DataReader &operator=(const DataReader &) = delete;

    bool ok() const { return isOk; }
    int getColumns() const { return columns; }
    long long getRows() const { return rows; }

    virtual float getFloatAt(long long row, int column);
    // count rows from row, every column, into out (count x columns floats),
    // exactly what getFloatAt gives.
    void readRows(long long row, int count, float *out);
    // One column of count rows from row into out[k * stride].
    void readColumn(long long row, int count, int column, float *out, int stride);

    // Frees the windows the calling thread keeps, of every reader. A thread
    // that has finished reading calls it before it hands its results over,
    // so that its windows go with a hand-off the thread sanitizer sees rather
    // than when the thread ends; otherwise they go then.
    static void releaseThreadWindows();

protected:
    // Called under the file lock: fills out with rows x columns values from
    // firstRow on, returns how many whole rows arrived (the rest is zeroed).
    virtual int loadBuffer(long long firstRow, int rows, float *out) = 0;

    // Set by the constructors of the kinds.
    void setRows(long long count) { rows = count < 0 ? 0 : count; }
    void setWindowRows(int count) { windowRows = count < 1 ? 1 : count; }

    std::unique_ptr<QFile> file;
    const int columns;
    bool isOk = true;

private:
    // This thread's window over the rows holding row (row < rows).
    const DataReaderWindow &windowFor(long long row);

    long long rows = 0;
    int windowRows = 1;
    const quint64 id; // never reused, so a thread's window of a deleted reader is never taken for another's
    std::mutex fileLock;
};
