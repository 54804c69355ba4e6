#pragma once

#include "common/writers/DataWriter.h"

#include <QFile>

#include <deque>
#include <memory>

// A writer with one data file at a time: the recording name, "_", a number
// from 000 and the extension. A new file begins at the first batch after the
// split period, so a batch is never divided between files.
class SplittableDataWriter : public DataWriter
{
    Q_OBJECT

public:
    using DataWriter::DataWriter;
    ~SplittableDataWriter() override;

    // Opens the next data file when none is open yet, or when a split is
    // requested and the period has passed. True when writing can go on in
    // a new or the current file; false when the wanted file did not open
    // (the current one stays, the next batch tries the same number again).
    bool split();

public slots:
    // Closes the current data file.
    void finishSaving() override;

protected:
    bool openFirstFiles() override { return split(); }
    QStringList dataFileSuffixes() const override;
    void writeBatch(std::vector<DataPacket> *batch, int n) override;
    void writeRows(const RowBlock *blocks, int n) override;
    // The first n packets of the batch into the current file; counts them.
    virtual void saveData(std::vector<DataPacket> *batch, int n) = 0;
    // The rows of n blocks, as saveData() does; by default they become
    // packets first.
    virtual void saveRows(const RowBlock *blocks, int n);
    // One write of the bytes: false when the file took fewer (a full disk).
    // The file then ends at the last whole row the write left, and the
    // failure goes to the run log.
    virtual bool writeToFile(const char *data, qint64 size);
    // writeToFile(), and how many of the bytes the current file holds after
    // it in `held`: all of them, or what a failure left (whole rows, unless
    // the cut back failed). What is counted as written comes from `held`.
    bool writeHeld(const char *data, qint64 size, qint64 &held);
    // How many of the first `bytes` bytes of data make whole rows: here rows
    // of text, each ending with "\n".
    virtual qint64 wholeRowBytes(const char *data, qint64 bytes) const;
    bool takeBack(quint64 keep) override;
    // The bytes a data file (numbered from 0) begins with before its rows.
    virtual qint64 leadBytes(int fileNumber) const
    {
        Q_UNUSED(fileNumber);
        return 0;
    }
    // The bytes of `rows` rows of the file from byte `from` on (-1 when it
    // holds fewer): here rows of text, each ending with "\n".
    virtual qint64 rowBytes(const QString &path, qint64 from, quint64 rows) const;

private:
    // Where the rows of the last data files lie (the written-samples count
    // and the file's size after each write), so that a stop can take back
    // what was written past its act.
    struct Mark {
        quint64 sample = 0;
        qint64 byte = 0;
    };
    struct Kept {
        QString path;
        int number = 0;
        quint64 first = 0;
        std::deque<Mark> marks;
    };
    std::deque<Kept> kept;
    void markWritten();
    // Removes the current file, the one before it becoming current again.
    bool dropLastFile();

    std::unique_ptr<QFile> file;
    bool fileOpen = false;
    // Number of the next data file; it advances only when a file opened,
    // so the numbers have no gap (a reader stops at the first missing one).
    int fileCounter = 0;
    qint64 lastSplit = 0;
};
