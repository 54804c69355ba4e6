#pragma once

#include "analysis/files/export/DataWriter.h"
#include "analysis/files/export/FileReaderProducer.h"
#include "common/pipeline/BufferedConsumer.h"
#include "common/pipeline/ProducerConsumerManager.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

// Takes the blocks of rows a job's manager offers and hands them to the
// writer, a batch at a time (the writer's own batch size), on a worker of its
// own: the writer converts whole blocks, never one packet per instant.
class RowFeed : public BufferedConsumer<RowBlock>
{
public:
    explicit RowFeed(::DataWriter *writer);
    ~RowFeed() override;

    void receiveBuffer(std::vector<RowBlock> *batch) override;
    // The manager waits for the writer: it goes on at the next batch taken.
    void waitForRoom(int ms) override;

private:
    ::DataWriter *const writer;
    std::mutex roomMutex;
    std::condition_variable room;
    quint64 delivered = 0; // under roomMutex
};

// One export, merge or filtering job: the file producer, its manager and a
// writer already started, wired as the jobs need them. The job ends with its
// work, nothing waited for by the clock: once the last block is with the
// writer, the writer stops with everything written and its files closed, a
// working folder takes its final name when the job is whole, and finished()
// follows. The job lives on the thread that runs its signals (the GUI thread).
class ExportJob : public QObject
{
    Q_OBJECT

public:
    // File types of the export dialogs.
    enum FileType { Dat = 0, Csv = 1, Abf = 2 };

    // The writer of a file type built from a header: any other type is raw
    // data, unfiltered. The caller owns it until it is given to a job.
    static pnq::DataWriter *makeWriter(int fileType, const MfrHeader_t &header);
    // A header file's text as the writers take it: UTF-8, as the reader and
    // the writers hold it (so a copy keeps "°" byte for byte), up to the
    // first zero byte; empty when it cannot be read.
    static QString readHeaderText(const QString &path);
    // The pool threads a running job holds.
    static constexpr int PoolThreads = 3;

    // Takes the producer and the writer.
    ExportJob(std::unique_ptr<FileReaderProducer> producer, pnq::DataWriter *writer, QObject *parent = nullptr);
    ~ExportJob() override;

    FileReaderProducer *getProducer() const { return producer.get(); }
    pnq::DataWriter *getWriter() const { return writer.get(); }
    RowFeed *getFeed() const { return feed; }
    // The producer, the manager and the writer's worker each hold a thread
    // of the global pool for the whole job: the pool is first given room for
    // them.
    bool start();
    // Stops the producer before its next sample; the job then ends as usual.
    void finish() { producer->finish(); }
    // Ends the job now, without waiting for its end signals: the producer
    // stops, and the writer writes what it took and finishes its files. The
    // job's threads are over when it returns.
    void stopAndWait();
    // A write error ended the job (also before its signal arrived).
    bool hasFailed() const { return failed || writer->writer()->hasWriteFailed(); }
    // Known from finished() on: every sample of the range was written, with
    // no failure (no stop, no write error cut it short).
    bool isWhole() const { return whole; }
    // Known from finished() on: a whole job's folder has its final name. A
    // whole job whose folder could not be renamed keeps its working name.
    bool hasFinalName() const { return named; }

signals:
    // A write error, with the writer's message: the producer has been told
    // to finish.
    void errorSaving(QString message);
    // The job is over: the writer stopped, the producer's end announced.
    void finished();

private:
    // The writer stops once the feed has delivered everything it took; its
    // files are closed on return. On the producer's thread at the job's end;
    // on the caller's in stopAndWait(), once the producer's has ended.
    void stopWriter();
    // Whether the job is whole; a whole job's working folder takes its final
    // name, and whether it did.
    void complete();

    // The manager goes first: it stops the feed, which writes into the writer.
    std::unique_ptr<FileReaderProducer> producer;
    std::unique_ptr<pnq::DataWriter> writer;
    ProducerConsumerManager<RowBlock> manager;
    RowFeed *feed; // the manager's consumer, deleted by it
    bool failed = false;
    bool whole = false;
    bool named = false;
};
