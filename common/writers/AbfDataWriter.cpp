#include "common/writers/AbfDataWriter.h"

#include "common/writers/Instants.h"
#include "common/writers/LabBookFormat.h"

#include <QDateTime>
#include <QDebug>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int Ahead = 8;

// Four floats, and four 32-bit values: one lane per packet.
using Floats = float __attribute__((vector_size(16)));
using Ints = qint32 __attribute__((vector_size(16)));
using Words = quint32 __attribute__((vector_size(16)));
constexpr int Lanes = 4;
// A pair (current, voltage) of int16 is stored as one 32-bit word, current first.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the files' values are written in memory order");

// floatToShort lane by lane, on values already scaled.
inline Ints toShorts(Floats x)
{
    const Floats zero{};
    x = x == x ? x : zero;
    x = x < zero - 32768.0f ? zero - 32768.0f : x;
    x = x > zero + 32767.0f ? zero + 32767.0f : x;
    return __builtin_convertvector(x, Ints);
}

inline Words asWords(Ints x)
{
    return __builtin_convertvector(x, Words);
}

constexpr double DayMs = 86400000.0;
const QString ChannelPrefix = QStringLiteral("Ch: ");

// The channel a tag text names ("Ch: 3, ..."), 0 when unreadable, -1 for a
// text that names none and so belongs to every file.
int taggedChannel(const QString &text)
{
    if (!text.startsWith(ChannelPrefix))
        return -1;
    const int comma = text.indexOf(QLatin1Char(','), ChannelPrefix.size());
    bool ok = false;
    const int channel = text.mid(ChannelPrefix.size(), comma < 0 ? -1 : comma - ChannelPrefix.size()).toInt(&ok, 10);
    return ok ? channel : 0;
}

// At most the comment's 56 bytes, never ending inside a character.
QByteArray commentBytes(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    int cut = AbfTag::sComment.length;
    if (bytes.size() > cut) {
        while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    return bytes;
}

QByteArray guidBytes(const QUuid &id)
{
    char bytes[16];
    const AbfRecord r(bytes, sizeof bytes);
    r.set(AbfField<quint32>{0}, quint32(id.data1));
    r.set(AbfField<quint16>{4}, quint16(id.data2));
    r.set(AbfField<quint16>{6}, quint16(id.data3));
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = char(id.data4[i]);
    return QByteArray(bytes, sizeof bytes);
}

} // namespace

AbfDataWriter::AbfDataWriter(int current, int voltage, double rate, QVector<bool> switchedOff, AbfScale_t scale,
                             AbfCreator_t creator)
    : AbfDataWriter(current, voltage, rate, std::move(switchedOff), std::move(scale), std::move(creator),
                    batchFor(rate))
{
}

AbfDataWriter::AbfDataWriter(int current, int voltage, double rate, QVector<bool> switchedOff, AbfScale_t scale,
                             AbfCreator_t creator, unsigned int batchSize)
    : DataWriter(current, voltage, rate, std::move(switchedOff), batchSize),
      rangeMax(scale.rangeMax),
      rangeUnit(scale.rangeUnit),
      channelBytes(scale.channelBytes),
      creator(std::move(creator))
{
    name = QStringLiteral("Abf Data Writer");
    // The device centres the voltage between its lowest and highest code.
    const float lowest = float(scale.vcLowest) * scale.vcMvPerCode;
    const float highest = float(scale.vcHighest) * scale.vcMvPerCode;
    voltageRange = (highest - lowest) / 2;
    // No voltage channel spans nothing: the voltage (then 0 mV) shares the
    // current's scale, so the gains stay finite.
    if (!(std::isfinite(voltageRange) && voltageRange > 0))
        voltageRange = rangeMax;
    qInfo().noquote() << "ABF buffer size" << getBatchSize() << "frequency" << rate;
}

AbfDataWriter::~AbfDataWriter()
{
    stop();
    waitForWorker();
    closeAbfFile();
}

QString AbfDataWriter::getExtension() const
{
    return QStringLiteral(".abf");
}

QString AbfDataWriter::noCurrentChannelText(const QString &job)
{
    return QStringLiteral("No current channel to %1: ABF files hold one current channel each, with the voltage, "
                          "so nothing would be kept.\nDAT and CSV files keep the voltage alone.")
        .arg(job);
}

QString AbfDataWriter::formatRefusal() const
{
    return channelNumbers.isEmpty() ? noCurrentChannelText(QStringLiteral("record")) : QString();
}

QString AbfDataWriter::channelFileName(int channel, int segment) const
{
    return getBasePath() + channelFileSuffix(channel, segment);
}

QString AbfDataWriter::channelFileSuffix(int channel, int segment) const
{
    return QString::asprintf("_CH%03d_%03d", channel + 1, segment) + getExtension();
}

QStringList AbfDataWriter::dataFileSuffixes() const
{
    QStringList suffixes;
    for (int c : channelNumbers)
        suffixes << channelFileSuffix(c, 0);
    return suffixes;
}

quint32 AbfDataWriter::packedVersion(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    quint32 packed = 0;
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        packed |= (parts.at(i).toUInt() & 0xFF) << (24 - 8 * i);
    return packed;
}

namespace {

template <class Instants>
void encodeFrom(Instants from, int n, const QVector<int> &channels, float range, float vRange, bool voltage,
                qint16 *const *out)
{
    const int k = channels.size();
    if (k == 0)
        return;
    const int *index = channels.constData();
    int needed = 0; // any order: the highest position must be there
    for (int j = 0; j < k; ++j)
        needed = qMax(needed, index[j] + 1);
    // Lanes of instants side by side: each channel's values of Lanes instants
    // are converted together and stored with their voltages as one run.
    int i = 0;
    for (; i + Lanes <= n; i += Lanes) {
        if (i + Ahead + Lanes <= n) {
            for (int u = 0; u < Lanes; ++u)
                from.prefetch(i + Ahead + u);
        }
        const float *v[Lanes];
        bool complete = true;
        for (int u = 0; u < Lanes; ++u) {
            v[u] = from.values(i + u);
            complete = complete && from.count(i + u) >= needed;
        }
        const Floats vc = voltage ? Floats{from.voltage(i), from.voltage(i + 1), from.voltage(i + 2), from.voltage(i + 3)}
                                  : Floats{};
        const Words vcHigh = (asWords(toShorts(vc / vRange * 32768.0f)) & 0xFFFF) << 16;
        for (int j = 0; j < k; ++j) {
            const int c = index[j];
            Floats x;
            if (complete) {
                x = Floats{v[0][c], v[1][c], v[2][c], v[3][c]};
            } else {
                for (int u = 0; u < Lanes; ++u)
                    x[u] = c < from.count(i + u) ? v[u][c] : 0.0f;
            }
            const Words pairs = (asWords(toShorts(x / range * 32768.0f)) & 0xFFFF) | vcHigh;
            std::memcpy(out[j] + 2 * std::size_t(i), &pairs, sizeof pairs);
        }
    }
    for (; i < n; ++i) {
        const float *v = from.values(i);
        const int count = from.count(i);
        const qint16 vc = AbfDataWriter::floatToShort(voltage ? from.voltage(i) : 0.0f, vRange, 0.0f);
        for (int j = 0; j < k; ++j) {
            out[j][2 * i] = AbfDataWriter::floatToShort(index[j] < count ? v[index[j]] : 0.0f, range, 0.0f);
            out[j][2 * i + 1] = vc;
        }
    }
}

} // namespace

void AbfDataWriter::encode(const DataPacket *packets, int n, const QVector<int> &channels, float range,
                           float vRange, bool voltage, qint16 *const *out)
{
    encodeFrom(instants::Packets{packets}, n, channels, range, vRange, voltage, out);
}

void AbfDataWriter::encode(const RowBlock &block, const QVector<int> &channels, float range, float vRange,
                           bool voltage, qint16 *const *out)
{
    encodeFrom(instants::Rows(block), block.getRows(), channels, range, vRange, voltage, out);
}

// --- segments ---------------------------------------------------------------------------------

bool AbfDataWriter::openFirstFiles()
{
    // One buffer per recorded channel, known for good now.
    buffers.assign(std::size_t(packetPositions.size()), std::vector<qint16>(2 * std::size_t(getBatchSize())));
    bufferPointers.clear();
    for (std::vector<qint16> &b : buffers)
        bufferPointers.push_back(b.data());
    if (!openAbfFile())
        return false;
    createAbfHeader();
    return true;
}

bool AbfDataWriter::openAbfFile()
{
    const int segment = segmentCounter++;
    for (int c : channelNumbers) {
        files.push_back(std::make_unique<ABF>());
        ABF &abf = *files.back();
        if (abf.Open(channelFileName(c, segment), fileMode()) != ABF::Success)
            return false;
        abf.InitProtocolSection();
    }
    lastSplit = now();
    return true;
}

void AbfDataWriter::createAbfHeader()
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(getStartTime());
    const QDate day = start.date();
    AbfGapFreeHeader header;
    header.startDate = quint32(day.year() * 10000 + day.month() * 100 + day.day());
    header.startTimeMs = quint32(start.time().msecsSinceStartOfDay());
    header.creatorVersion = packedVersion(creator.version);
    header.creatorName = creator.name.toUtf8();
    header.intervalUs = float(1e6 / samplingRate);
    header.range = rangeMax;
    header.currentUnit = rangeUnit.toUtf8();
    header.voltageRange = voltageRange;
    header.voltageOffset = voltageOffset;

    for (const std::unique_ptr<ABF> &file : files) {
        ABF &abf = *file;
        header.guid = guidBytes(QUuid::createUuid());
        abf.InitGapFreeHeader(header);

        reportIfFailed(abf.WriteADCInfo(), "ABF: Write ADC info failed. ");
        reportIfFailed(abf.WriteDACInfo(), "ABF: Write DAC info failed. ");
        reportIfFailed(abf.WriteStrings(), "ABF: Write strings failed. ");
        writeSegmentStart(abf);
    }
}

void AbfDataWriter::startMoved()
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(getStartTime());
    const QDate day = start.date();
    for (const std::unique_ptr<ABF> &file : files) {
        const AbfRecord info = file->fileInfo();
        info.set(AbfFileInfo::uFileStartDate, quint32(day.year() * 10000 + day.month() * 100 + day.day()));
        info.set(AbfFileInfo::uFileStartTimeMS, quint32(start.time().msecsSinceStartOfDay()));
        if (file->isOpen())
            reportIfFailed(rewriteHeader(*file, HeaderBlock::FileInfo), "ABF: Write file info failed. ");
    }
}

// Blocks 0 and 1 now rather than at the close: a crash keeps a readable file.
void AbfDataWriter::writeSegmentStart(ABF &abf)
{
    reportIfFailed(abf.WriteProtocolInfo(), "ABF: Write protocol failed. ");
    reportIfFailed(abf.WriteFileInfo(), "ABF: Write file info failed. ");
}

bool AbfDataWriter::checkSplit()
{
    qint64 size = 0;
    if (!files.empty()) {
        const ABF_Section data = files.front()->section(ABF::DataSection);
        size = qint64(data.uBytes) * data.llNumEntries;
    }
    const qint64 time = now();
    if (size > segmentBytes || (isSplitRequested() && time - lastSplit >= splitPeriodMs())) {
        lastSplit = time;
        return true;
    }
    return false;
}

void AbfDataWriter::openNextAbfFile()
{
    {
        // A tag lands in the old segment with the old start or in the new one with the new start.
        std::lock_guard<std::mutex> lock(tagMutex);
        closeSegment();
        segmentStart = qint64(getWrittenSamples());
    }
    const int segment = segmentCounter++;
    for (std::size_t j = 0; j < files.size(); ++j) {
        ABF &abf = *files[j];
        // A file that does not reopen shows in the writes that follow.
        abf.Open(channelFileName(channelNumbers.at(int(j)), segment), fileMode());
        ABF_Section data = abf.section(ABF::DataSection);
        data.llNumEntries = 0;
        abf.setSection(ABF::DataSection, data);
        abf.setSection(ABF::TagSection, {0, AbfTag::Size, 0});
        reportIfFailed(abf.WriteADCInfo(), "ABF: Write ADC info failed. ");
        reportIfFailed(abf.WriteDACInfo(), "ABF: Write DAC info failed. ");
        reportIfFailed(abf.WriteStrings(), "ABF: Write strings failed. ");
        writeSegmentStart(abf);
    }
    if (hasWriteFailed())
        discardSegment(segment);
}

void AbfDataWriter::discardSegment(int segment)
{
    // Files without a whole header hold no sample yet: none is better than a
    // file no reader opens.
    for (std::size_t j = 0; j < files.size(); ++j) {
        files[j]->Close();
        QFile::remove(channelFileName(channelNumbers.at(int(j)), segment));
    }
}

void AbfDataWriter::writeBatch(std::vector<DataPacket> *batch, int n)
{
    makeRoom(n);
    encode(batch->data(), n, packetPositions, rangeMax, voltageRange, voltageChannels > 0, bufferPointers.data());
    writeEncoded(n);
}

void AbfDataWriter::writeRows(const RowBlock *blocks, int count)
{
    const int n = RowBlock::rowsIn(blocks, count);
    makeRoom(n);
    // Each block's values after the blocks before it.
    shifted = bufferPointers;
    for (int b = 0; b < count; ++b) {
        if (b + 1 < count)
            blocks[b + 1].prefetch();
        encode(blocks[b], packetPositions, rangeMax, voltageRange, voltageChannels > 0, shifted.data());
        for (qint16 *&at : shifted)
            at += 2 * std::ptrdiff_t(blocks[b].getRows());
    }
    writeEncoded(n);
}

void AbfDataWriter::makeRoom(int n)
{
    if (!buffers.empty() && buffers.front().size() < 2 * std::size_t(n)) {
        // Only a caller handing over more than a batch gets here.
        for (std::size_t j = 0; j < buffers.size(); ++j) {
            buffers[j].resize(2 * std::size_t(n));
            bufferPointers[j] = buffers[j].data();
        }
    }
}

void AbfDataWriter::writeEncoded(int n)
{
    int failure = ABF::Success;
    for (std::size_t j = 0; j < files.size(); ++j) {
        const int code = writeValues(*files[j], buffers[j].data(), 2 * n);
        if (code < 0 && failure >= 0) {
            failure = code;
            logWriteFailure(*files[j], errno);
        }
    }
    if (failure < 0) {
        keepCommonSamples();
        reportIfFailed(failure, "ABF: Write raw data failed. ");
        return;
    }
    // The sample count in block 0 follows the data, so a crash loses no
    // written batch. Every file is tried before a failure is reported, so
    // that the report names each file left not whole.
    int headerFailure = ABF::Success;
    for (const std::unique_ptr<ABF> &file : files) {
        const int code = rewriteHeader(*file, HeaderBlock::FileInfo);
        if (code < 0 && headerFailure >= 0)
            headerFailure = code;
    }
    reportIfFailed(headerFailure, "ABF: Write file info failed. ");
    addWrittenSamples(n);
    checkForAutomaticStop();
    if (checkSplit())
        openNextAbfFile();
}

int AbfDataWriter::writeValues(ABF &file, const qint16 *values, int count)
{
    return file.WriteRawData(values, 2, count);
}

int AbfDataWriter::rewriteBlock(ABF &file, HeaderBlock block)
{
    return block == HeaderBlock::FileInfo ? file.WriteFileInfo() : file.WriteProtocolInfo();
}

int AbfDataWriter::rewriteHeader(ABF &file, HeaderBlock block)
{
    errno = 0;
    const int code = rewriteBlock(file, block);
    // A file that never opened is no file to name.
    if (code < 0 && file.isOpen())
        leftNotWhole(file, errno);
    return code;
}

void AbfDataWriter::keepCommonSamples()
{
    // The samples every file holds whole (a full disk may have taken a
    // batch into some files, part of it or nothing into the others).
    qint64 common = std::numeric_limits<qint64>::max();
    qint64 before = std::numeric_limits<qint64>::max();
    for (const std::unique_ptr<ABF> &file : files) {
        const ABF_Section data = file->section(ABF::DataSection);
        const qint64 sample = 2 * qint64(data.uBytes);
        const qint64 held = qMax(qint64(0), file->size() - qint64(data.uBlockIndex) * ABF::BlockSize);
        common = qMin(common, sample > 0 ? held / sample : 0);
        before = qMin(before, data.llNumEntries / 2);
    }
    // Every file cut before any header is written, so that the report,
    // which the first failure makes, names each file left not whole.
    for (const std::unique_ptr<ABF> &file : files) {
        ABF_Section data = file->section(ABF::DataSection);
        cutBack(*file, qint64(data.uBlockIndex) * ABF::BlockSize + common * 2 * qint64(data.uBytes));
        data.llNumEntries = 2 * common;
        file->setSection(ABF::DataSection, data);
    }
    for (const std::unique_ptr<ABF> &file : files)
        rewriteHeader(*file, HeaderBlock::FileInfo);
    // Those of the failed batch count as written (the tags of the lab book are placed by them).
    if (common > before)
        addWrittenSamples(int(common - before));
}

bool AbfDataWriter::takeBack(quint64 keep)
{
    const std::lock_guard<std::mutex> lock(tagMutex);
    if (qint64(keep) < segmentStart)
        return false;
    const qint64 inSegment = qint64(keep) - segmentStart;
    for (const std::unique_ptr<ABF> &file : files) {
        ABF_Section data = file->section(ABF::DataSection);
        if (data.llNumEntries <= 2 * inSegment)
            continue;
        cutBack(*file, qint64(data.uBlockIndex) * ABF::BlockSize + inSegment * 2 * qint64(data.uBytes));
        data.llNumEntries = 2 * inSegment;
        file->setSection(ABF::DataSection, data);
    }
    for (const std::unique_ptr<ABF> &file : files)
        rewriteHeader(*file, HeaderBlock::FileInfo);
    return true;
}

void AbfDataWriter::finishSaving()
{
    // Bound to the writer: a writer deleted earlier closes its files itself.
    QTimer::singleShot(CloseDelayMs, this, &AbfDataWriter::closeAbfFile);
}

void AbfDataWriter::closeAbfFile()
{
    std::lock_guard<std::mutex> lock(tagMutex);
    closeSegment();
    if (!isSaving())
        tagsClosed = true;
}

void AbfDataWriter::closeSegment()
{
    for (std::size_t j = 0; j < files.size(); ++j) {
        ABF &abf = *files[j];
        if (!abf.isOpen())
            continue;
        // After a failed write (also of a file before this one) block 0
        // already says what the file holds: it was written after each batch
        // and after the cut back.
        if (!hasWriteFailed())
            writeTagsInfo(int(j));
        // Asked again: a tag block that failed leaves block 0 as it was.
        if (!hasWriteFailed()) {
            reportIfFailed(rewriteHeader(abf, HeaderBlock::FileInfo), "ABF: Write file info failed. ");
            reportIfFailed(rewriteHeader(abf, HeaderBlock::Protocol), "ABF: Write protocol failed. ");
        }
        abf.Close();
    }
    tags.clear();
}

void AbfDataWriter::writeTagsInfo(int index)
{
    ABF &abf = *files.at(std::size_t(index));
    const int channel = channelNumbers.at(index) + 1;
    QVector<const Tag *> selected;
    for (const Tag &t : tags) {
        const int named = taggedChannel(t.text);
        if (named < 0 || named == channel)
            selected.append(&t);
    }
    ABF_Section section{0, AbfTag::Size, 0};
    if (selected.isEmpty()) {
        abf.setSection(ABF::TagSection, section);
        return;
    }
    const ABF_Section data = abf.section(ABF::DataSection);
    const qint64 dataEnd = qint64(data.uBlockIndex) * ABF::BlockSize + qint64(data.uBytes) * data.llNumEntries;
    section.uBlockIndex = quint32((dataEnd + ABF::BlockSize - 1) / ABF::BlockSize);
    section.llNumEntries = selected.size();
    abf.setSection(ABF::TagSection, section);
    abf.setTagCount(selected.size());
    // A tag is never past the samples written (the lab book's clock runs on
    // while the stream loses samples): at the segment's last sample at most.
    const qint64 lastSample = std::max<qint64>(0, (qint64(getWrittenSamples()) - segmentStart - 1) * 2);
    for (int t = 0; t < selected.size(); ++t) {
        const AbfRecord entry = abf.tag(t);
        entry.set(AbfTag::lTagTime, qint32(std::min<qint64>(selected.at(t)->time, lastSample)));
        entry.set(AbfTag::sComment, QByteArrayLiteral(" "));
        entry.set(AbfTag::sComment, commentBytes(selected.at(t)->text));
        entry.set(AbfTag::nTagType, qint16(1));
        entry.set(AbfTag::nVoiceTagNumber, qint16(0));
    }
    const int code = abf.WriteTagsInfo();
    if (code < 0) {
        // No room for them: the file ends with its data and says it has no tags.
        logWriteFailure(abf, errno);
        cutBack(abf, dataEnd);
        abf.setSection(ABF::TagSection, {0, AbfTag::Size, 0});
    }
    reportIfFailed(code, "ABF: Write tags failed. ");
}

void AbfDataWriter::reportIfFailed(int code, const char *what)
{
    if (code >= 0)
        return;
    // The text already says that a write failed.
    const QString text = QString::fromLatin1(what);
    onErrorSaving(code == ABF::WriteFailed ? text.trimmed() : text + ABF::errorString(code));
}

// --- tags --------------------------------------------------------------------------------------

void AbfDataWriter::onReceiveTag(QString relativeTime, QString text)
{
    // "Not Recording" and other texts that are no time have no place in the recording.
    const QTime time = LabBookFormat::readTime(relativeTime);
    if (!time.isValid())
        return;
    std::lock_guard<std::mutex> lock(tagMutex);
    if (tagsClosed)
        return;
    tags.append({tagTime(time.msecsSinceStartOfDay()), text});
}

qint32 AbfDataWriter::tagTime(qint64 elapsedMs) const
{
    if (!(samplingRate > 0 && std::isfinite(samplingRate)))
        return 0;
    // The lab book counts hours modulo 24; the day is the one the recording has reached.
    double elapsed = double(elapsedMs);
    const double recordedMs = double(getWrittenSamples()) * 1000.0 / samplingRate;
    const double days = std::floor((recordedMs - elapsed) / DayMs + 0.5);
    if (days > 0)
        elapsed += days * DayMs;
    // Interleaved values from the segment's start, at the exact sample interval.
    const double position = (elapsed * samplingRate / 1000.0 - double(segmentStart)) * 2.0;
    if (!(position > 0))
        return 0;
    return position >= double(std::numeric_limits<qint32>::max()) ? std::numeric_limits<qint32>::max()
                                                                  : qint32(position);
}
