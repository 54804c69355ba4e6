#include "common/writers/DataWriter.h"

#include "common/pipeline/SeamClock.h"
#include "common/writers/RecordingFolder.h"
#include "common/writers/RecordingHeader.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

const char *const DataWriter::BacklogMessage = "Recording cannot keep up with the data stream.";
// The name field of the export dialogs takes no ".": no chosen name ends so.
const char *const DataWriter::IncompleteSuffix = ".incomplete";

namespace {

// Counted in a signal handler: lock-free.
std::atomic<unsigned> everyTailHeld{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "counted in a signal handler");

// A short write sets no error on the file: the system's is the reason.
QString reasonOf(const QFileDevice &file, int errorNumber)
{
    return file.error() != QFileDevice::NoError ? file.errorString() : qt_error_string(errorNumber);
}

QVector<int> activeOf(int currentChannels, const QVector<bool> &switchedOff)
{
    QVector<int> active;
    for (int c = 0; c < currentChannels; ++c) {
        if (c >= switchedOff.size() || !switchedOff.at(c))
            active.append(c);
    }
    return active;
}

} // namespace

DataWriter::DataWriter(int current, int voltage, double rate, QVector<bool> switchedOff)
    : DataWriter(current, voltage, rate, std::move(switchedOff), batchFor(rate))
{
}

DataWriter::DataWriter(int current, int voltage, double rate, QVector<bool> switchedOff, unsigned int batch)
    : BufferedConsumer<DataPacket>(batch),
      currentChannels(qMax(current, 0)),
      voltageChannels(voltage > 0 ? 1 : 0),
      packetPositions(activeOf(current, switchedOff)),
      channelNumbers(packetPositions),
      samplingRate(rate),
      everyTailHeldBefore(everyTailHeld.load())
{
    name = QStringLiteral("Data Writer");
    // Every accepted packet is written, also when the manager stops first.
    setDeliverQueuedAtStop(true);
    // Also at rates whose batch takes longer to fill.
    setMaxBatchAge(MaxBatchAgeMs);
    setMaxBacklog(qMax(std::size_t(MinimumBacklog), backlogFor(rate, getBatchSize())));
    enabled = false;
}

DataWriter::~DataWriter()
{
    stop();
    waitForWorker();
}

unsigned int DataWriter::batchFor(double rate)
{
    const double samples = rate * double(MaxBatchAgeMs) / 1000.0;
    if (!(samples > MinimumBatch))
        return MinimumBatch;
    return samples >= double(UINT_MAX) ? UINT_MAX : static_cast<unsigned int>(samples);
}

std::size_t DataWriter::backlogFor(double rate, unsigned int batch)
{
    const double perSecond = rate > 0 && std::isfinite(rate) ? rate : 0;
    const double instants = qMax(double(1 << 18), 4 * perSecond);
    // At rates too slow to fill a batch in time, each goes by age.
    double perBatch = double(batch);
    if (perSecond > 0)
        perBatch = qBound(1.0, perSecond * double(MaxBatchAgeMs) / 1000.0, perBatch);
    const double batches = std::ceil(instants / perBatch);
    // Past every count (a rate no device has): as good as no bound.
    constexpr std::size_t Most = std::numeric_limits<std::size_t>::max();
    if (!(batches < double(Most)))
        return Most;
    return std::size_t(batches);
}

bool DataWriter::checkStarted() const
{
    if (saving.load())
        qDebug().noquote() << "Unable to change parameters when saving start";
    return saving.load();
}

void DataWriter::setFileDir(QString dir)
{
    if (!checkStarted())
        fileDir = std::move(dir);
}

void DataWriter::setFileName(QString name)
{
    if (!checkStarted())
        fileName = std::move(name);
}

void DataWriter::setSplitRequest(bool split)
{
    if (!checkStarted())
        splitRequest = split;
}

void DataWriter::setStopRequest(bool stop)
{
    if (!checkStarted())
        stopRequest = stop;
}

void DataWriter::setStopAfterMinutes(unsigned int minutes)
{
    if (checkStarted())
        return;
    stopMinutes = minutes;
    // On the amplifier's own rate, not cut to whole hertz (1220.703125 Hz
    // cut to 1220 would stop 99 minutes 3.4 s short).
    const double samples = double(minutes) * 60.0 * samplingRate;
    stopLimit = samplingRate > 0 && samples < 9e18 ? quint64(std::llround(samples)) : 0;
}

void DataWriter::setSplitEveryMinutes(unsigned int minutes)
{
    splitMinutes = minutes;
}

void DataWriter::setWorkingFolder(bool on)
{
    if (!checkStarted())
        workingFolder = on;
}

void DataWriter::setClock(Clock c)
{
    clock = std::move(c);
}

void DataWriter::setStartTime(qint64 ms)
{
    if (!checkStarted())
        givenStart = ms;
}

bool DataWriter::setChannels(QVector<int> positions, QVector<int> numbers)
{
    if (checkStarted() || positions.size() != numbers.size())
        return false;
    for (int p : positions) {
        if (p < 0)
            return false;
    }
    packetPositions = std::move(positions);
    channelNumbers = std::move(numbers);
    return true;
}

QString DataWriter::getFileName() const
{
    return fileName + getExtension();
}

namespace {

int bytesOf(const QString &name)
{
    return int(QFile::encodeName(name).size());
}

} // namespace

QString DataWriter::workingFolderSuffix() const
{
    int k = 1;
    while (k < MaxFolderNames - 1 && !isFolderFree(k))
        ++k;
    return folderCandidate(QString(), k) + QString::fromLatin1(IncompleteSuffix);
}

bool DataWriter::isFolderFree(int k) const
{
    const QString folder = folderCandidate(fileDir + fileName, k);
    return !utils::isNameTaken(folder)
           && !(workingFolder && utils::isNameTaken(folder + QString::fromLatin1(IncompleteSuffix)));
}

DataWriter::NameBytes DataWriter::nameBytes() const
{
    NameBytes b;
    b.files = utils::longestFileNameBytes(fileName, dataFileSuffixes());
    if (workingFolder) {
        b.folderSuffix = workingFolderSuffix();
        b.folder = bytesOf(fileName + b.folderSuffix);
    }
    return b;
}

int DataWriter::longestFileNameBytes() const
{
    const NameBytes b = nameBytes();
    return qMax(b.files, b.folder);
}

bool DataWriter::isNameTooLong() const
{
    return longestFileNameBytes() > utils::NameMaxBytes;
}

QString DataWriter::startRefusal() const
{
    const NameBytes b = nameBytes();
    if (b.folder > utils::NameMaxBytes && b.folder > b.files)
        return utils::folderNameTooLongText(b.folder, b.folderSuffix);
    if (b.files > utils::NameMaxBytes)
        return utils::nameTooLongText(b.files);
    return formatRefusal();
}

QString DataWriter::getSavePath() const
{
    return savePath;
}

QString DataWriter::buildHeader(const QString &headerTemplate, const QVector<QString> &infos,
                                const QDateTime &when) const
{
    return recordingheader::text(headerTemplate, infos, when, channelNumbers);
}

QString DataWriter::folderCandidate(const QString &base, int k)
{
    return k == 0 ? base : base + QString::asprintf("_%02d", k);
}

utils::NewFolder DataWriter::makeDirectory(const QString &path)
{
    return utils::makeNewFolder(path);
}

bool DataWriter::renameDirectory(const QString &from, const QString &to)
{
    return QDir().rename(from, to);
}

bool DataWriter::makeFolder()
{
    const QString base = fileDir + fileName;
    const QString suffix = workingFolder ? QString::fromLatin1(IncompleteSuffix) : QString();
    if (!QDir().mkpath(QFileInfo(base).path()))
        return false;
    // A working name stands for its final one: both must be free. The folder
    // is made only where none is: one made meanwhile by another recording of
    // the same name is never shared, the next name is taken.
    for (int k = 0; k < MaxFolderNames; ++k) {
        if (!isFolderFree(k))
            continue;
        const QString folder = folderCandidate(base, k) + suffix;
        switch (makeDirectory(folder)) {
        case utils::NewFolder::Made:
            underWorkingName = workingFolder;
            emit updateSavePath(folder);
            savePath = folder + QLatin1Char('/');
            return true;
        case utils::NewFolder::Taken:
            continue;
        case utils::NewFolder::Failed:
            return false;
        }
    }
    return false;
}

bool DataWriter::completeFolder()
{
    if (saving.load() || savePath.isEmpty())
        return false;
    if (!underWorkingName)
        return true;
    const QString from = savePath.chopped(1);
    const QString base = fileDir + fileName;
    // The rename takes no name that exists: one made meanwhile is passed over.
    for (int k = 0; k < MaxFolderNames; ++k) {
        const QString to = folderCandidate(base, k);
        if (utils::isNameTaken(to))
            continue;
        if (renameDirectory(from, to)) {
            underWorkingName = false;
            savePath = to + QLatin1Char('/');
            emit updateSavePath(to);
            return true;
        }
        if (!utils::isNameTaken(to))
            break;
    }
    qWarning().noquote() << "Cannot give the folder its final name:" << from;
    return false;
}

bool DataWriter::writeHeader(const QString &headerTemplate, const QVector<QString> &infos)
{
    QFile file(getBasePath() + QStringLiteral(".glv"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << buildHeader(headerTemplate, infos, QDateTime::fromMSecsSinceEpoch(startTime.load()));
    out.flush();
    file.close();
    return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

bool DataWriter::startSaving(QString headerTemplate, QVector<QString> infos)
{
    if (checkStarted())
        return false;
    if (const QString why = startRefusal(); !why.isEmpty()) {
        qInfo().noquote() << "Start refused:" << why;
        return false;
    }
    errorReported = false;
    writeFailed = false;
    failureLogged = false;
    {
        std::lock_guard<std::mutex> lock(failureMutex);
        failedFile.clear();
        failedReason.clear();
        notWhole.clear();
    }
    startTime = givenStart >= 0 ? givenStart : now();
    startTemplate = headerTemplate;
    startInfos = infos;
    stopBegun = false;
    if (!makeFolder() || !writeHeader(headerTemplate, infos))
        return false;
    if (!openFirstFiles()) {
        finishSaving();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(writerMutex);
        autoStopped = false;
        writtenSamples = 0;
        saving = true;
    }
    enabled = true;
    return true;
}

void DataWriter::stopSaving(const StopWait &wait)
{
    if (stopping)
        return;
    stopping = true;
    beginStop();
    // Nothing more is taken; what was taken goes into the flushed batch.
    enabled = false;
    // Read without the writer mutex, which the worker holds for a whole
    // batch however long its write takes: a stop that comes while the
    // batch reaching the limit is written writes the rest as well.
    if (!autoStopped.load()) {
        const quint64 handed = flush();
        if (wait) {
            while (awaitsDelivery(handed))
                wait();
        }
        if (!waitForDelivery(handed)) {
            // Stopped under us (the manager went first): the worker delivers
            // what it holds before it ends; the rest is written here.
            waitForWorker();
            deliverQueued();
        }
    }
    {
        // What the holds keep is written as the stop decided it.
        const std::unique_lock<std::mutex> lock = lockWriter(wait);
        drainHeld(true);
        takeBackPastCut();
    }
    // Cleared first: a batch in progress ends, the queued ones are dropped
    // quickly, and the lock comes free between them.
    saving = false;
    {
        const std::unique_lock<std::mutex> lock = lockWriter(wait);
        finishSaving();
        headHeld = false;
        held.clear();
    }
    stopping = false;
}

void DataWriter::beginStop()
{
    if (std::exchange(stopBegun, true))
        return;
    emit checkLabookPlaceholders();
}

std::unique_lock<std::mutex> DataWriter::lockWriter(const StopWait &wait)
{
    if (!wait)
        return std::unique_lock<std::mutex>(writerMutex);
    std::unique_lock<std::mutex> lock(writerMutex, std::try_to_lock);
    while (!lock.owns_lock()) {
        wait();
        lock.try_lock();
    }
    return lock;
}

namespace {

// The time a write began, for as long as it is under way.
class WriteUnderWay
{
public:
    WriteUnderWay(std::atomic<qint64> &began, qint64 none) : began(began), none(none)
    {
        began.store(SeamClock::steadyMs());
    }
    ~WriteUnderWay() { began.store(none); }
    WriteUnderWay(const WriteUnderWay &) = delete;
    WriteUnderWay &operator=(const WriteUnderWay &) = delete;

private:
    std::atomic<qint64> &began;
    const qint64 none;
};

} // namespace

void DataWriter::holdHead(std::size_t most)
{
    {
        std::lock_guard<std::mutex> lock(writerMutex);
        headHeld = true;
        headMost = most;
        held.clear();
        heldFrom = receivedCount.load();
        headSkip = 0;
        headOpened = -1;
        headDecision = -1;
        headLaterMs = 0;
        headSureSkip = 0;
        skippedAtHead = 0;
    }
    // Takes what it is offered from now on: held until its files exist.
    enabled = true;
}

void DataWriter::openHead(quint64 skip, qint64 laterMs)
{
    headLaterMs = std::max<qint64>(0, laterMs);
    headDecision = qint64(skip);
}

void DataWriter::moveStart(qint64 ms)
{
    startTime += ms;
    if (!writeHeader(startTemplate, startInfos))
        qWarning().noquote() << "The recording's header could not take its start time:" << getBasePath() + ".glv";
    startMoved();
}

namespace {

// Raises an atomic bound, never lowers it.
void raise(std::atomic<quint64> &bound, quint64 to)
{
    quint64 known = bound.load();
    while (to > known && !bound.compare_exchange_weak(known, to)) {
    }
}

} // namespace

void DataWriter::skipHeadAtLeast(quint64 skip)
{
    raise(headSureSkip, skip);
}

void DataWriter::holdTail()
{
    tailHeld = true;
}

void DataWriter::holdEveryTail()
{
    everyTailHeld.fetch_add(1);
}

bool DataWriter::isTailHeld() const
{
    return tailHeld.load() || everyTailHeld.load() != everyTailHeldBefore;
}

void DataWriter::keepAtLeast(quint64 packets)
{
    raise(tailSure, packets);
}

void DataWriter::cutAt(quint64 packets)
{
    tailCut = qint64(std::min<quint64>(packets, quint64(std::numeric_limits<qint64>::max())));
}

void DataWriter::dropHeldBefore(quint64 index)
{
    if (index <= heldFrom || held.empty())
        return;
    const std::size_t n = std::size_t(std::min<quint64>(index - heldFrom, held.size()));
    held.erase(held.begin(), held.begin() + std::ptrdiff_t(n));
    heldFrom += n;
    skippedAtHead += n;
}

void DataWriter::drainHeld(bool final)
{
    if (headHeld) {
        dropHeldBefore(headSureSkip.load());
        // Nothing is written before the files exist; without a decision the
        // hold waits up to its bound.
        if (!final && (!saving.load() || (headDecision.load() < 0 && held.size() < headMost)))
            return;
        headHeld = false;
        // Without a decision (more held than the hold takes, or the stop),
        // what is surely not the recording's still goes.
        const qint64 decision = headDecision.load();
        headSkip = decision >= 0 ? quint64(decision) : headSureSkip.load();
        headOpened = qint64(headSkip);
        if (decision >= 0 && headLaterMs.load() > 0)
            moveStart(headLaterMs.load());
    }
    dropHeldBefore(headSkip);
    quint64 end = heldFrom + held.size();
    const bool cutKnown = isTailHeld() && tailCut.load() >= 0;
    if (cutKnown)
        end = std::min(end, quint64(tailCut.load()));
    else if (isTailHeld() && !final)
        end = std::min(end, tailSure.load());
    if (end > heldFrom) {
        const std::size_t n = std::size_t(end - heldFrom);
        std::vector<DataPacket> out(std::make_move_iterator(held.begin()),
                                    std::make_move_iterator(held.begin() + std::ptrdiff_t(n)));
        held.erase(held.begin(), held.begin() + std::ptrdiff_t(n));
        const quint64 first = heldFrom;
        heldFrom = end;
        writeFrom(&out, first);
    }
    // Past the cut: none of the recording's.
    if (cutKnown || final) {
        heldFrom += held.size();
        held.clear();
    }
}

void DataWriter::takeBackPastCut()
{
    const qint64 cut = tailCut.load();
    if (!isTailHeld() || cut < 0)
        return;
    // The files hold the packets from the head's skip on, one sample each.
    const quint64 keep = quint64(cut) > headSkip ? quint64(cut) - headSkip : 0;
    const quint64 written = writtenSamples.load();
    if (written <= keep)
        return;
    if (!takeBack(keep)) {
        qWarning().noquote() << "The recording's files keep" << written - keep << "samples taken after its stop:"
                             << getSavePath();
        return;
    }
    qInfo().noquote() << "Taken back from the recording's files:" << written - keep << "samples taken after its stop";
    writtenSamples = keep;
}

void DataWriter::writeFrom(std::vector<DataPacket> *batch, quint64 first)
{
    if (first < headSkip) {
        const std::size_t skip = std::size_t(std::min<quint64>(headSkip - first, batch->size()));
        batch->erase(batch->begin(), batch->begin() + std::ptrdiff_t(skip));
        skippedAtHead += skip;
        first += skip;
    }
    if (isTailHeld() && tailCut.load() >= 0) {
        const quint64 cut = quint64(tailCut.load());
        batch->resize(std::size_t(cut > first ? std::min<quint64>(cut - first, batch->size()) : 0));
    }
    // A set length holds that many samples, not a batch more.
    if (stopRequest && stopLimit > 0) {
        const quint64 done = writtenSamples.load();
        batch->resize(std::size_t(done < stopLimit ? std::min<quint64>(stopLimit - done, batch->size()) : 0));
    }
    // After a failed write the files stay as the failure left them whole: a
    // later batch that did fit would hide the samples lost before it.
    if (!batch->empty() && saving.load() && !writeFailed.load()) {
        const WriteUnderWay write(writeBegan, NoWrite);
        writeBatch(batch, int(batch->size()));
    }
}

void DataWriter::receiveBuffer(std::vector<DataPacket> *batch)
{
    if (follower)
        follower();
    std::lock_guard<std::mutex> lock(writerMutex);
    const quint64 first = receivedCount.load();
    receivedCount += batch->size();
    if (held.empty() && !headHeld && !isTailHeld()) {
        writeFrom(batch, first);
        return;
    }
    if (held.empty())
        heldFrom = first;
    held.insert(held.end(), std::make_move_iterator(batch->begin()), std::make_move_iterator(batch->end()));
    batch->clear();
    drainHeld(false);
}

void DataWriter::receiveRows(const RowBlock *blocks, int n)
{
    std::lock_guard<std::mutex> lock(writerMutex);
    // As for packets: nothing after a failed write.
    if (saving.load() && !writeFailed.load()) {
        const WriteUnderWay write(writeBegan, NoWrite);
        writeRows(blocks, n);
    }
}

qint64 DataWriter::msWithoutWrite() const
{
    const qint64 began = writeBegan.load();
    return began == NoWrite ? 0 : qMax<qint64>(0, SeamClock::steadyMs() - began);
}

void DataWriter::writeRows(const RowBlock *blocks, int n)
{
    std::vector<DataPacket> batch = packetsOf(blocks, n);
    writeBatch(&batch, int(batch.size()));
}

std::vector<DataPacket> DataWriter::packetsOf(const RowBlock *blocks, int n)
{
    std::vector<DataPacket> packets;
    for (int b = 0; b < n; ++b) {
        const RowBlock &block = blocks[b];
        for (int i = 0; i < block.getRows(); ++i) {
            DataPacket p(block.getWidth());
            for (int c = 0; c < block.getWidth(); ++c)
                p.setValue(c, block.row(i)[c]);
            p.setVc(block.voltage(i));
            packets.push_back(p);
        }
    }
    return packets;
}

bool DataWriter::isBacklogFull() const
{
    if (!BufferedConsumer<DataPacket>::isBacklogFull())
        return false;
    // Called by the manager, which only asks; the report is the one state change.
    const_cast<DataWriter *>(this)->reportOnce(QString::fromLatin1(BacklogMessage));
    return true;
}

void DataWriter::checkForAutomaticStop()
{
    if (!stopRequest || autoStopped || writtenSamples.load() < stopLimit)
        return;
    qInfo().noquote() << "Stopping samples:" << writtenSamples.load() << "Limit:" << stopLimit;
    autoStopped = true;
    emit onAutoStop();
}

void DataWriter::onErrorSaving(QString message)
{
    writeFailed = true;
    {
        // The user reads the box: the file where it failed, and why.
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failedFile.isEmpty())
            message += QLatin1Char('\n') + QDir::toNativeSeparators(failedFile) + QStringLiteral(": ") + failedReason;
        for (const QString &file : qAsConst(notWhole))
            message += QLatin1Char('\n') + notWholeText(QDir::toNativeSeparators(file));
    }
    reportOnce(message);
}

QString DataWriter::notWholeText(const QString &file)
{
    return file + QStringLiteral(" is not whole.");
}

void DataWriter::reportOnce(const QString &message)
{
    if (errorReported.exchange(true))
        return;
    emit errorSaving(message);
}

void DataWriter::logWriteFailure(const QFileDevice &file, int errorNumber)
{
    if (failureLogged.exchange(true))
        return;
    const QString reason = reasonOf(file, errorNumber);
    {
        std::lock_guard<std::mutex> lock(failureMutex);
        keepFirstFailure(file.fileName(), reason);
    }
    qWarning().noquote() << "Write failed:" << file.fileName() + ":" << reason;
}

bool DataWriter::cutBack(QFileDevice &file, qint64 size)
{
    if (file.size() == size)
        return true;
    errno = 0;
    if (cutFile(file, size))
        return true;
    const int errorNumber = errno;
    // The file may still carry the error of the failed write.
    leftNotWhole(file, file.error() == QFileDevice::ResizeError ? file.errorString() : qt_error_string(errorNumber));
    return false;
}

void DataWriter::leftNotWhole(const QFileDevice &file, int errorNumber)
{
    leftNotWhole(file, reasonOf(file, errorNumber));
}

void DataWriter::leftNotWhole(const QFileDevice &file, const QString &reason)
{
    {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (notWhole.contains(file.fileName()))
            return;
        notWhole << file.fileName();
        keepFirstFailure(file.fileName(), reason);
    }
    qWarning().noquote() << "Left not whole:" << file.fileName() + ":" << reason;
}

void DataWriter::keepFirstFailure(const QString &file, const QString &reason)
{
    if (!failedFile.isEmpty())
        return;
    failedFile = file;
    failedReason = reason;
}

void DataWriter::finishSaving()
{
}

void DataWriter::onReceiveTag(QString, QString)
{
}
