#include "analysis/files/export/ExportJob.h"

#include "analysis/files/export/AbfDataWriter.h"
#include "analysis/files/export/BinaryDataWriter.h"
#include "analysis/files/export/CsvDataWriter.h"
#include "common/pipeline/PoolRoom.h"

#include <QFile>

#include <chrono>

namespace {

// A recording's header is a few kB; this bounds what a wrong path reads.
constexpr qint64 MaxHeaderBytes = 1 << 20;

} // namespace

pnq::DataWriter *ExportJob::makeWriter(int fileType, const MfrHeader_t &header)
{
    if (fileType == Csv)
        return new pnq::CsvDataWriter(header);
    if (fileType == Abf)
        return new pnq::AbfDataWriter(header);
    return new pnq::BinaryDataWriter(header, 0);
}

QString ExportJob::readHeaderText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.read(MaxHeaderBytes);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

RowFeed::RowFeed(::DataWriter *w) : BufferedConsumer<RowBlock>(elementsFor<RowBlock>(w->getBatchSize())), writer(w)
{
    name = QStringLiteral("Row feed");
    // Every block taken is written, also when the manager stops first.
    setDeliverQueuedAtStop(true);
    // The producer waits for the writer: a few batches ahead are enough.
    setMaxBacklog(MinimumBacklog);
    // A block keeps its array from batch to batch.
    setSpareBatches(MinimumBacklog + 1);
}

RowFeed::~RowFeed()
{
    stop();
    waitForWorker();
}

void RowFeed::receiveBuffer(std::vector<RowBlock> *batch)
{
    writer->receiveRows(batch->data(), int(batch->size()));
    std::lock_guard<std::mutex> lock(roomMutex);
    ++delivered;
    room.notify_all();
}

void RowFeed::waitForRoom(int ms)
{
    std::unique_lock<std::mutex> lock(roomMutex);
    const quint64 seen = delivered;
    // The worker took its batch out of the queue before it wrote it.
    if (!isBacklogFull())
        return;
    room.wait_for(lock, std::chrono::milliseconds(ms), [this, seen] { return delivered != seen; });
}

ExportJob::ExportJob(std::unique_ptr<FileReaderProducer> p, pnq::DataWriter *w, QObject *parent)
    : QObject(parent), producer(std::move(p)), writer(w), manager(producer.get()), feed(new RowFeed(w->writer()))
{
    ::DataWriter *common = writer->writer();
    connect(common, &::DataWriter::errorSaving, this, [this](const QString &message) {
        failed = true;
        producer->finish();
        emit errorSaving(message);
    }, Qt::QueuedConnection);
    // On the producer's thread, which has nothing left to do: the last
    // batches are converted and written and the files closed there, never on
    // the thread of the job's signals (the window's).
    connect(producer.get(), &FileReaderProducer::finishedProducing, this, &ExportJob::stopWriter,
            Qt::DirectConnection);
    // Emitted once the one before has returned: the writer has stopped.
    connect(producer.get(), &FileReaderProducer::finishedConsuming, this, [this] {
        complete();
        emit finished();
    }, Qt::QueuedConnection);
    feed->start();
    manager.addConsumer(feed);
}

ExportJob::~ExportJob() = default;

bool ExportJob::start()
{
    utils::makePoolRoom(PoolThreads);
    return manager.start();
}

void ExportJob::stopWriter()
{
    feed->deliverAll();
    ::DataWriter *common = writer->writer();
    if (common->isSaving())
        common->stopSaving();
    // An ABF file waits for the lab book's last tags before it closes; an
    // export has none to wait for.
    if (auto *abf = qobject_cast<::AbfDataWriter *>(common))
        abf->closeAbfFile();
}

void ExportJob::complete()
{
    ::DataWriter *common = writer->writer();
    whole = !hasFailed() && producer->producedAll() && common->getWrittenSamples() == quint64(producer->getLength());
    named = whole && common->completeFolder();
}

void ExportJob::stopAndWait()
{
    producer->finish();
    manager.stop();
    stopWriter();
    writer->writer()->waitForWorker();
    complete();
}
