#pragma once

#include "common/pipeline/BufferedConsumer.h"
#include "common/pipeline/DataPacket.h"
#include "common/pipeline/RowBlock.h"
#include "common/pipeline/StopWait.h"
#include "common/writers/RecordingFolder.h"

#include <QDateTime>
#include <QFileDevice>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// One recording: a folder holding a text header (".glv") and the data files a
// subclass writes, batch by batch. Built and configured on the GUI thread,
// started with startSaving(); the packet manager then feeds the consumer part,
// whose worker hands each batch to writeBatch() under the writer mutex.
// stopSaving() writes every packet accepted before it, then finishes the files.
class DataWriter : public QObject, public BufferedConsumer<DataPacket>
{
    Q_OBJECT

public:
    // Milliseconds since the epoch: start time, splits, header date and time.
    using Clock = std::function<qint64()>;

    // A batch waits at most this long for its file, so a kill loses no more
    // than what had not yet reached the writer and this.
    static constexpr qint64 MaxBatchAgeMs = 100;
    static constexpr unsigned int MinimumBatch = 1000;
    static const char *const BacklogMessage;
    // What a working folder's name adds to the final one (see setWorkingFolder).
    static const char *const IncompleteSuffix;

    // The channel counts of the packets, the rate in Hz and one flag per
    // current channel (true: switched off, not recorded; a missing flag: on).
    DataWriter(int currentChannels, int voltageChannels, double samplingRate, QVector<bool> switchedOff);
    ~DataWriter() override;

    // Refused while saving (the old value stays).
    void setFileDir(QString dir);
    void setFileName(QString name);
    void setSplitRequest(bool split);
    void setStopRequest(bool stop);
    void setStopAfterMinutes(unsigned int minutes);
    // Accepted at any time.
    void setSplitEveryMinutes(unsigned int minutes);
    // For tests and the analysis program's variants; set before the start.
    void setClock(Clock clock);
    // The start's time (ms since the epoch) when it was read before the
    // files are made (the user's act); else the clock's at startSaving().
    void setStartTime(qint64 ms);
    // A job that may end short (an export, a merge) writes into a folder of
    // a working name, the final one + IncompleteSuffix, which takes its
    // final name only at completeFolder(): a folder left by a stop, a kill
    // or a failed write says by its name that it is not whole. Refused
    // while saving.
    void setWorkingFolder(bool on);
    // Once stopped: the working folder takes the first free final name
    // (name, name_01, ...). True when the folder has its final name; false,
    // the working name kept, when it cannot be renamed.
    bool completeFolder();
    // Replaces the recorded channels: the packet positions read, in order,
    // and the 0-based channel number each is recorded as. Refused while
    // saving, for lists of different lengths or a negative position.
    bool setChannels(QVector<int> positions, QVector<int> numbers);

    // The saving flag; when set, logs why a change is refused.
    bool checkStarted() const;

    // Makes the recording folder, writes the header and opens the first data
    // files. False when any of that fails (a folder or header made stays).
    virtual bool startSaving(QString headerTemplate, QVector<QString> infos);
    // The stop begins (the thread that stops, before it waits for anything):
    // asks the lab book for the note still pending while the recording
    // takes it (checkLabookPlaceholders()), once per recording; stopSaving()
    // does it first when nobody did.
    void beginStop();
    // One thread at a time: the GUI thread (a job's producer at the job's
    // end). Returns once every packet accepted before it is written
    // (unless the writer stopped itself) and the files are finished. With
    // `wait`, the writing is waited for in its steps; without, in one.
    void stopSaving(const StopWait &wait = StopWait());
    // Sample instants taken and not yet written (any thread).
    quint64 instantsToWrite() const { return undeliveredElements(); }
    // How long the write under way has waited for the disk, in ms: since it
    // began, which is when the write before it ended unless nothing was left
    // to write in between; 0 while no write is under way (any thread).
    qint64 msWithoutWrite() const;

    virtual QString getExtension() const = 0;
    // Every format writes its files anew.
    virtual QIODevice::OpenMode getOpenMode() const { return QIODevice::WriteOnly | QIODevice::Truncate; }

    // Recording name + extension.
    QString getFileName() const;
    // The longest file name the recording would write, in bytes, or its
    // working folder's when longer: numbered as the folders already there
    // make it, at least name_01 + IncompleteSuffix (another job of the name
    // may take the plain one meanwhile). A start refuses a name whose files
    // or working folder would pass the file system's limit, before anything
    // is written.
    int longestFileNameBytes() const;
    bool isNameTooLong() const;
    // Why a start refuses before anything is written (a name too long, and
    // whether a file's or the working folder's; what the format cannot
    // record); empty when it would go ahead.
    QString startRefusal() const;
    // The recording folder with its trailing "/", after a successful start.
    QString getSavePath() const;
    bool isSaving() const { return saving.load(); }
    // A write of this recording failed: its files end where the failure left
    // them whole, and nothing more is written to them.
    bool hasWriteFailed() const { return writeFailed.load(); }
    // What a report says of a file a failure left not whole: a cut back that
    // failed, or a header block that could not be written again.
    static QString notWholeText(const QString &file);
    quint64 getWrittenSamples() const { return writtenSamples.load(); }
    // The recording reached its set length (see setStopAfterMinutes).
    bool hasStoppedItself() const { return autoStopped.load(); }
    quint64 getStopLimit() const { return stopLimit; }
    bool isStopRequested() const { return stopRequest; }
    // The 0-based numbers of the recorded channels.
    const QVector<int> &getActiveChannels() const { return channelNumbers; }
    const QVector<int> &getPacketPositions() const { return packetPositions; }
    int getVoltageChannelsCount() const { return voltageChannels; }

    // A recording whose first packets may have been sampled before its
    // start (the program was behind the amplifier then): what it receives is
    // held, unwritten, until openHead() says how many of its first packets
    // are not its own; skipHeadAtLeast() lets go of those surely not its own
    // meanwhile. It takes packets from this call on, also before
    // startSaving() (the start's act comes before its files): nothing is
    // written before its files exist. Beyond `most` packets held once saving,
    // the writer opens, skipping what it was told surely goes.
    void holdHead(std::size_t most);
    // Any thread: at least this many of the first packets are not the recording's.
    void skipHeadAtLeast(quint64 skip);
    // Any thread; the held packets are written at the next batch or the stop.
    // `laterMs`: the first sample written was taken that long after the
    // start (what the amplifier lost across it), which the header's start
    // time then says.
    void openHead(quint64 skip, qint64 laterMs = 0);
    // Packets skipped at the head so far.
    quint64 headSkipped() const { return skippedAtHead.load(); }
    // Once the head is open (as told, or by itself: more held than its
    // bound, or the stop without a decision): how many of the first packets
    // it skips; -1 while it holds them.
    qint64 headOpening() const { return headOpened.load(); }
    // The stop's act (any thread, before the act's moment is read): what it
    // receives from now on is held, unwritten, until cutAt() says how many
    // packets (counted from the first it received) the recording holds;
    // keepAtLeast() lets it write those surely the recording's meanwhile. So
    // nothing written was sampled after the act, however late the stream
    // comes. Without a cut the stop writes what it received.
    void holdTail();
    // holdTail() on every writer made before the call, from a quit signal's
    // handler (async-signal-safe): the stop the signal causes takes the
    // moment it was caught as its act, however late it comes.
    static void holdEveryTail();
    void keepAtLeast(quint64 packets);
    void cutAt(quint64 packets);
    // Called on the writing thread before each batch, without the writer
    // mutex: whoever decides where the recording begins and ends tells the
    // holds (openHead, skipHeadAtLeast, keepAtLeast) there too, so that a
    // window held elsewhere holds no writing back. Set before start().
    void setFollower(std::function<void()> follow) { follower = std::move(follow); }
    void receiveBuffer(std::vector<DataPacket> *batch) final;
    // The rows of n blocks of a recording read back, written as a batch of
    // packets is: on the thread that feeds them, under the writer mutex, only
    // while saving.
    void receiveRows(const RowBlock *blocks, int n);
    // A full queue means the disk is slower than the stream: the manager holds
    // the stream back and the ring drops samples, so the user is told.
    bool isBacklogFull() const override;

signals:
    void onAutoStop();
    void updateSavePath(QString path);
    void checkLabookPlaceholders();
    void errorSaving(QString message);

public slots:
    // A failed write: the recording writes nothing more. The first error of
    // a recording is signalled: the message (the format's words for what
    // failed) on the first line, then the failed write's file and the
    // system's reason, then each file left not whole by then, a line each.
    // Later ones are not.
    void onErrorSaving(QString message);
    virtual void finishSaving();
    // A lab-book entry for the recording: its time since the recording
    // started as the lab book writes it ("hh:mm:ss.zzz", or a text that is
    // no time) and its short text. Only formats that store tags keep it.
    virtual void onReceiveTag(QString relativeTime, QString text);

protected:
    // For variants with their own batch size.
    DataWriter(int currentChannels, int voltageChannels, double samplingRate, QVector<bool> switchedOff,
               unsigned int batchSize);
    // The batch of a recording at this rate: MaxBatchAgeMs of samples, at least MinimumBatch.
    static unsigned int batchFor(double samplingRate);
    // Batches of this size that may wait for the disk: as much of the stream
    // as the queue held when batches were a second long (2^18 instants or
    // 4 s, whichever is more), so that a disk that stalls is met as before;
    // the largest size_t where that count has none.
    static std::size_t backlogFor(double samplingRate, unsigned int batch);

    // Opens the first data files of a start; false fails the start.
    virtual bool openFirstFiles() = 0;
    // Why the format would record nothing of use with these channels; empty
    // by default.
    virtual QString formatRefusal() const { return QString(); }
    // What the data files' names add to the recording name, the longest a
    // recording of this format writes (none here).
    virtual QStringList dataFileSuffixes() const { return {}; }
    // Writes one batch of n packets; worker thread (or, at a stop after the
    // worker ended, the stopping thread), under the writer mutex, only while
    // saving. Ends with checkForAutomaticStop().
    virtual void writeBatch(std::vector<DataPacket> *batch, int n) = 0;
    // Writes the rows of n blocks, as writeBatch() does; by default the rows
    // become packets first.
    virtual void writeRows(const RowBlock *blocks, int n);
    // The rows of n blocks as packets of their width.
    static std::vector<DataPacket> packetsOf(const RowBlock *blocks, int n);
    // The start time moved (the files' first sample came later than the
    // start): a format whose files carry it writes it anew. Under the
    // writer mutex.
    virtual void startMoved() {}
    // The header file's text (a variant builds it from another source).
    virtual QString buildHeader(const QString &headerTemplate, const QVector<QString> &infos,
                                const QDateTime &when) const;

    // Under the writer mutex.
    void checkForAutomaticStop();
    void addWrittenSamples(int n) { writtenSamples.fetch_add(quint64(n)); }

    // The run log's line for the first failed write of a recording: the file
    // and the reason (the file's error, else the system's for errorNumber),
    // which the report names too.
    void logWriteFailure(const QFileDevice &file, int errorNumber);
    // Cuts a file that a failed write left longer (or shorter) to size. When
    // that fails the file is not whole (see leftNotWhole).
    bool cutBack(QFileDevice &file, qint64 size);
    // A file that does not hold what it says: the run log names it with the
    // reason (given, or the file's error, else the system's for errorNumber),
    // and so does the report of the recording's failure made after it (with
    // the reason, when no write failed before: a header block not written
    // again is the failed write then). Once per file.
    void leftNotWhole(const QFileDevice &file, int errorNumber);
    void leftNotWhole(const QFileDevice &file, const QString &reason);
    // The cut itself: the tests' seam.
    virtual bool cutFile(QFileDevice &file, qint64 size) { return file.resize(size); }
    // Takes back from the files every sample after the first `keep` written
    // (a stop's act the window came to late, while the writing went on).
    // Under the writer mutex, the files still open. False when the format
    // cannot; the samples then stay.
    virtual bool takeBack(quint64 keep)
    {
        Q_UNUSED(keep);
        return false;
    }
    // Makes one folder where nothing is yet (utils::makeNewFolder), and
    // renames one: the tests' seams.
    virtual utils::NewFolder makeDirectory(const QString &path);
    virtual bool renameDirectory(const QString &from, const QString &to);

    qint64 now() const { return clock(); }
    bool isSplitRequested() const { return splitRequest; }
    qint64 splitPeriodMs() const { return qint64(splitMinutes.load()) * 60000; }
    qint64 getStartTime() const { return startTime.load(); }
    // Recording folder + recording name: the stem of every file name.
    QString getBasePath() const { return savePath + fileName; }

    const int currentChannels;
    // 1 when the packets carry the applied voltage, else 0.
    const int voltageChannels;
    // Each recorded channel: where its value lies in a packet, and the
    // 0-based channel number it is recorded as (CSV columns, ABF files,
    // "Active channels"). Both are the active current channels, in increasing
    // order, unless setChannels() replaced them. Set before the start only.
    QVector<int> packetPositions;
    QVector<int> channelNumbers;
    const double samplingRate;

private:
    // The numbered names a recording's folder may take.
    static constexpr int MaxFolderNames = 10000;
    bool makeFolder();
    // The recording folder names in turn: base, base_01, base_02, ...
    static QString folderCandidate(const QString &base, int k);
    // What the working folder's name adds to the recording name now: the
    // number of the first free name (at least _01) and IncompleteSuffix.
    QString workingFolderSuffix() const;
    // The longest name among the recording's files, and its working folder's
    // (0 and no suffix without one), in bytes: what the length check weighs.
    struct NameBytes {
        int files = 0;
        int folder = 0;
        QString folderSuffix;
    };
    NameBytes nameBytes() const;
    // Whether a folder of the k-th name may be made: the name, and the
    // working name when one is used, are free.
    bool isFolderFree(int k) const;
    // The first report of a recording reaches the signal.
    void reportOnce(const QString &message);
    bool writeHeader(const QString &headerTemplate, const QVector<QString> &infos);
    // The writer mutex for the stop: taken between the steps of `wait` when given.
    std::unique_lock<std::mutex> lockWriter(const StopWait &wait);

    QString fileDir = QStringLiteral("./");
    QString fileName = QStringLiteral("save");
    QString savePath;
    bool workingFolder = false;
    // The recording folder is under its working name.
    bool underWorkingName = false;
    bool splitRequest = false;
    bool stopRequest = false;
    std::atomic<unsigned int> splitMinutes{1};
    unsigned int stopMinutes = 60;
    quint64 stopLimit = 0;
    std::atomic<qint64> startTime{0};
    qint64 givenStart = -1;
    QString startTemplate;
    QVector<QString> startInfos;
    Clock clock = &QDateTime::currentMSecsSinceEpoch;

    std::atomic<bool> errorReported{false};
    std::atomic<bool> writeFailed{false};
    std::atomic<bool> failureLogged{false};
    // What the report names: the first failed write's file and reason, and
    // the files left not whole.
    std::mutex failureMutex;
    QString failedFile;
    QString failedReason;
    QStringList notWhole;
    // Under failureMutex: the report names the first failure.
    void keepFirstFailure(const QString &file, const QString &reason);
    std::atomic<quint64> writtenSamples{0};
    std::atomic<bool> saving{false};
    // The stopping thread only: a stop reached again through a signal it caused.
    bool stopping = false;
    bool stopBegun = false;

    // Held by the worker for each batch and by the stop while it changes the
    // state and finishes the files.
    std::mutex writerMutex;
    // Set under the writer mutex.
    std::atomic<bool> autoStopped{false};
    // The holds: under the writer mutex but the decisions, any thread.
    // Packets are indexed from the first received; `held` holds those from
    // heldFrom on that wait for a decision.
    std::atomic<quint64> receivedCount{0};
    std::deque<DataPacket> held;
    quint64 heldFrom = 0;
    bool headHeld = false;
    std::size_t headMost = 0;
    // Once the head is open: the packets before this index are not the recording's.
    quint64 headSkip = 0;
    std::atomic<qint64> headDecision{-1};
    std::atomic<qint64> headOpened{-1};
    std::atomic<qint64> headLaterMs{0};
    std::atomic<quint64> headSureSkip{0};
    std::atomic<quint64> skippedAtHead{0};
    std::atomic<bool> tailHeld{false};
    // holdEveryTail()'s calls before this writer was made.
    const unsigned everyTailHeldBefore;
    bool isTailHeld() const;
    std::atomic<qint64> tailCut{-1};
    std::atomic<quint64> tailSure{0};
    std::function<void()> follower;
    // Writes what of the batch (its first packet of index `first`) lies
    // past the head's skip and before the tail's cut (under the writer mutex).
    void writeFrom(std::vector<DataPacket> *batch, quint64 first);
    // The header's start time moved later by ms: written again.
    void moveStart(qint64 ms);
    // Drops the held packets before the index (what the head skips).
    void dropHeldBefore(quint64 index);
    // At the stop: what was written past the tail's cut goes (takeBack).
    void takeBackPastCut();
    // Writes what the holds let go; `final` (the stop): every decision not
    // made is made with what is surely known.
    void drainHeld(bool final);
    // When the write under way began (steady clock, ms), or NoWrite.
    static constexpr qint64 NoWrite = -1;
    std::atomic<qint64> writeBegan{NoWrite};
};
