#pragma once

#include "common/writers/ABF.h"
#include "common/writers/DataWriter.h"

#include <QString>
#include <QVector>

#include <memory>
#include <mutex>
#include <vector>

// What an ABF recording takes from the device besides the channel counts:
// the current range and the applied-voltage codes.
struct AbfScale_t
{
    float rangeMax = 200.0f; // full scale of the current, in rangeUnit
    QString rangeUnit = QStringLiteral("pA");
    int channelBytes = 2;    // width of a value in the device's frames
    int vcLowest = 0;        // lowest and highest voltage code
    int vcHighest = 0;
    float vcMvPerCode = 0;
};

// The program named in the files as their creator, with its version "a.b.c".
struct AbfCreator_t
{
    QString name = QStringLiteral("TWK3");
    QString version = QStringLiteral("3.8.23");
};

// ABF 2.0 recordings (".abf"): one gap-free file per active channel holding
// two interleaved 16-bit channels, the channel's current ("Input") and the
// applied voltage ("Vc"). The recording is cut into numbered segments by time
// (on request) and by size; lab-book entries become comment tags placed at
// their time in the segment, in the file of their channel ("Ch: n, ...") or
// in every file.
//
// A segment's files are readable at any moment: the file information and the
// protocol are written when they open and block 0 again after each batch, so
// a crash keeps every batch written. Tags are written when a segment closes;
// the last one closes 1000 ms after the stop, so that the notes the stop
// itself causes are among them. After a failed write nothing more is written
// to any file, tags neither: each ends with the samples all of them hold.
class AbfDataWriter : public DataWriter
{
    Q_OBJECT

public:
    static constexpr qint64 SegmentBytes = 2048000000;
    static constexpr int CloseDelayMs = 1000;
    // Why a start with no current channel is refused; `job` is what the
    // files are for ("record", "export").
    static QString noCurrentChannelText(const QString &job);

    AbfDataWriter(int currentChannels, int voltageChannels, double samplingRate, QVector<bool> switchedOff,
                  AbfScale_t scale, AbfCreator_t creator = AbfCreator_t());
    ~AbfDataWriter() override;

    QString getExtension() const override;

    // Before the start; tests lower it.
    void setSegmentBytes(qint64 bytes) { segmentBytes = bytes; }

    // File of an active channel (0-based device index) in a segment.
    QString channelFileName(int channel, int segment) const;
    // What a channel's file name adds to the recording name.
    QString channelFileSuffix(int channel, int segment) const;

    float getVoltageRange() const { return voltageRange; }
    float getVoltageOffset() const { return voltageOffset; }
    int getChannelBytes() const { return channelBytes; }

    // clamp((value - offset) / range x 32768, -32768, 32767) truncated toward
    // zero; NaN gives 0.
    static qint16 floatToShort(float value, float range, float offset)
    {
        const float x = (value - offset) / range * 32768.0f;
        if (!(x >= -32768.0f))
            return x < 0 ? qint16(-32768) : qint16(0);
        return x > 32767.0f ? qint16(32767) : qint16(x);
    }
    // Interleaved current and voltage values of n packets, out[j] for active
    // channel j (2n values each). A channel beyond a packet's count reads 0.
    static void encode(const DataPacket *packets, int n, const QVector<int> &channels, float range,
                       float voltageRange, bool voltage, qint16 *const *out);
    // The same from the rows of a block.
    static void encode(const RowBlock &block, const QVector<int> &channels, float range, float voltageRange,
                       bool voltage, qint16 *const *out);
    // (application version "a.b.c") -> a << 24 | b << 16 | c << 8.
    static quint32 packedVersion(const QString &version);

public slots:
    void finishSaving() override;
    void onReceiveTag(QString relativeTime, QString text) override;
    // Finishes the running segment's files: tags, file information, protocol.
    void closeAbfFile();

protected:
    // For variants with their own batch size.
    AbfDataWriter(int currentChannels, int voltageChannels, double samplingRate, QVector<bool> switchedOff,
                  AbfScale_t scale, AbfCreator_t creator, unsigned int batchSize);
    bool openFirstFiles() override;
    // The files are the current channels': with none, the voltage would be
    // lost with no data file at all.
    QString formatRefusal() const override;
    QStringList dataFileSuffixes() const override;
    void writeBatch(std::vector<DataPacket> *batch, int n) override;
    void writeRows(const RowBlock *blocks, int n) override;
    // One channel's interleaved values of a batch into its file: the file
    // seam of the tests, which stand a full disk in here.
    virtual int writeValues(ABF &file, const qint16 *values, int count);
    // A header block written again over what the file holds (after a batch,
    // a cut back, at the close): the tests' seam for one that fails.
    enum class HeaderBlock { FileInfo, Protocol };
    virtual int rewriteBlock(ABF &file, HeaderBlock block);

private:
    struct Tag
    {
        qint32 time;
        QString text;
    };

    // Buffers for n instants.
    void makeRoom(int n);
    // The n instants encoded in the buffers into the files.
    void writeEncoded(int n);
    // Unbuffered: what a failed write left is on disk, where it can be cut
    // back, and nothing is held back to be written after the cut.
    QIODevice::OpenMode fileMode() const { return getOpenMode() | QIODevice::Unbuffered; }
    bool openAbfFile();
    void createAbfHeader();
    void startMoved() override;
    void writeSegmentStart(ABF &abf);
    bool checkSplit();
    void openNextAbfFile();
    // Closes and removes the files of a segment that did not begin whole.
    void discardSegment(int segment);
    // After a failed batch: every file cut to the samples all of them hold
    // whole, its header saying so.
    void keepCommonSamples();
    // Within the running segment only: an earlier one is finished.
    bool takeBack(quint64 keep) override;
    // rewriteBlock(); a file whose header block failed is not whole.
    int rewriteHeader(ABF &file, HeaderBlock block);
    // Under tagMutex.
    void closeSegment();
    void writeTagsInfo(int index);
    void reportIfFailed(int code, const char *what);
    // Position of a lab-book time (ms since the recording began) in the
    // running segment, in interleaved values.
    qint32 tagTime(qint64 elapsedMs) const;

    const float rangeMax;
    const QString rangeUnit;
    const int channelBytes;
    const AbfCreator_t creator;
    float voltageRange;
    const float voltageOffset = 0;

    std::vector<std::unique_ptr<ABF>> files;
    std::vector<std::vector<qint16>> buffers;
    std::vector<qint16 *> bufferPointers;
    // Where the next block of a batch of rows goes in each buffer.
    std::vector<qint16 *> shifted;

    qint64 segmentBytes = SegmentBytes;
    int segmentCounter = 0;
    qint64 lastSplit = 0;

    // Guards the tags, the segment start and the end of tagging.
    std::mutex tagMutex;
    QVector<Tag> tags;
    qint64 segmentStart = 0; // samples written before the running segment
    bool tagsClosed = false;
};
