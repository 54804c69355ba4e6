/*
 * Reads and writes a binary recording file whose first block holds a directory of sections, each
 * recorded as a block index, a per-entry byte size and an entry count. The object is itself the
 * file: Open, seek, read and write act on it, while the protocol, ADC, DAC, epoch, synch, tag and
 * string stores sit in memory between calls. section and setSection read and write that directory,
 * and every Read and Write call consults it to place bytes at block index × BlockSize, capped by
 * the store's size and, when reading, by the file's size. InitGapFreeHeader fills defaults and
 * lays the sections out block after block. Results are int codes that errorString turns into text.
 */
#include "common/writers/ABF.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr qint64 Int64Max = std::numeric_limits<qint64>::max();

// Files come from elsewhere: a negative count is no section at all.
bool present(const ABF_Section &s)
{
    // Block 0 holds the file info, where WriteFileInfo writes, so a block index of 0 means the
    // section is absent.
    return s.uBlockIndex != 0 && s.llNumEntries >= 0;
}

// entryBytes x entries, limited to cap without overflowing.
qint64 cappedProduct(qint64 entryBytes, qint64 entries, qint64 cap)
{
    if (entryBytes <= 0 || entries <= 0 || cap <= 0)
        return 0;
    // Comparing against cap / entryBytes avoids forming a product that could overflow. For
    // example, 100 bytes × 5 entries with cap 300 gives 300, since 5 > 3, while 2 entries give
    // 200.
    return entries > cap / entryBytes ? cap : entryBytes * entries;
}

} // namespace

ABF::ABF()
{
    for (int i = 0; i < AdcCount; ++i)
        adc(i).set(AbfAdc::nADCNum, qint16(-1));
    for (int i = 0; i < DacCount; ++i)
        dac(i).set(AbfDac::nDACNum, qint16(-1));
    for (int i = 0; i < EpochCount; ++i)
        AbfRecord(m_epoch.data() + i * EpochSize, EpochSize).set(AbfEpoch::nEpochNum, qint16(-1));
    for (int i = 0; i < DacCount * EpochCount; ++i) {
        const AbfRecord entry(m_epochPerDac.data() + i * EpochPerDacSize, EpochPerDacSize);
        entry.set(AbfEpochPerDac::nEpochNum, qint16(-1));
        entry.set(AbfEpochPerDac::nDACNum, qint16(-1));
    }
}

ABF::~ABF()
{
    if (isOpen())
        close();
}

QString ABF::errorString(int code)
{
    switch (code) {
    case MissingName:
        return QStringLiteral("Missing name");
    case NoHandle:
        return QStringLiteral("No handle/handle closed");
    case NoFileInfo:
        return QStringLiteral("No file info");
    case NoString:
        return QStringLiteral("No string");
    case ReadFailed:
        return QStringLiteral("Read failed");
    case WriteFailed:
        return QStringLiteral("Write failed");
    default:
        // Codes not listed give an empty string.
        return QString();
    }
}

int ABF::Open(const QString &name, QIODevice::OpenMode mode)
{
    // A file cannot be renamed while open; reopening replaces the running handle.
    if (isOpen())
        close();
    // An empty name keeps the name set earlier, and only when there is none at all does Open give
    // MissingName.
    if (!name.isEmpty())
        setFileName(name);
    if (fileName().isEmpty())
        return MissingName;
    if (!open(mode)) {
        // After a failed open the name is cleared, so a later Open without a name reports
        // MissingName instead of trying the same file again.
        setFileName(QString());
        return NoHandle;
    }
    if (mode & QIODevice::WriteOnly) {
        // Blocks 0 to 3: the file is never shorter than its header and first sections.
        static const std::array<char, 4 * BlockSize> zeros{};
        // Open's result is this write's, so a WriteFailed here comes with the file still open.
        return writeAt(0, zeros.data(), zeros.size());
    }
    return Success;
}

int ABF::Close()
{
    if (!isOpen())
        return NoHandle;
    close();
    return Success;
}

int ABF::InitFileInfo()
{
    const AbfRecord r = fileInfo();
    r.clear();
    r.set(AbfFileInfo::uFileSignature, QByteArrayLiteral("ABF2"));
    r.set(AbfFileInfo::uFileVersionNumber, quint32(0x02000000));
    r.set(AbfFileInfo::uFileInfoSize, quint32(BlockSize));
    r.set(AbfFileInfo::uActualEpisodes, quint32(1));
    r.set(AbfFileInfo::uFileStartDate, quint32(65));
    r.set(AbfFileInfo::nFileType, qint16(1));
    // Offset DataSection + 4 is where section() reads uBytes, so data entries default to 2 bytes
    // each.
    r.set(AbfField<quint32>{DataSection + 4}, quint32(2));
    return Success;
}

int ABF::InitProtocolSection()
{
    using namespace AbfProtocol;
    const AbfRecord r = protocol();
    r.clear();
    r.set(nOperationMode, qint16(3));
    r.set(uFileCompressionRatio, quint32(1));
    r.set(lNumSamplesPerEpisode, qint32(512));
    r.set(lPreTriggerSamples, qint32(16));
    r.set(lEpisodesPerRun, qint32(1));
    r.set(lRunsPerTrial, qint32(1));
    r.set(nAutoTriggerStrategy, qint16(1));
    r.set(lSamplesPerTrace, qint32(16384));
    r.set(fStatisticsPeriod, 1.0f);
    r.set(lStatisticsMeasurements, qint32(5));
    r.set(fADCRange, 1.0f);
    r.set(fDACRange, 1.0f);
    r.set(lADCResolution, qint32(32768));
    r.set(lDACResolution, qint32(32768));
    r.set(nExperimentType, qint16(2));
    r.set(nAutoAnalyseEnable, qint16(1));
    r.set(nDigitalTrainActiveLogic, qint16(1));
    r.set(nLevelHysteresis, qint16(64));
    r.set(lTimeHysteresis, qint32(1));
    r.set(fAverageWeighting, 0.1f);
    r.set(nTrialTriggerSource, qint16(-1));
    r.set(nExternalTagType, qint16(2));
    r.set(nDigitizerADCs, qint16(16));
    r.set(nDigitizerDACs, qint16(2));
    r.set(nDigitizerTotalDigitalOuts, qint16(8));
    r.set(nDigitizerSynchDigitalOuts, qint16(4));
    r.set(nDigitizerType, qint16(3));
    return Success;
}

int ABF::InitADCSection(int index)
{
    using namespace AbfAdc;
    const AbfRecord r = adc(index); // empty for an index outside the store: nothing is set
    r.clear();
    r.set(fTelegraphAdditGain, 1.0f);
    r.set(fTelegraphFilter, 100000.0f);
    r.set(fADCProgrammableGain, 1.0f);
    r.set(fADCDisplayAmplification, 1.0f);
    r.set(fInstrumentScaleFactor, 0.1f);
    r.set(fSignalGain, 1.0f);
    r.set(fSignalLowpassFilter, 100000.0f);
    r.set(fPostProcessLowpassFilter, 100000.0f);
    r.set(lADCChannelNameIndex, qint32(1));
    r.set(lADCUnitsIndex, qint32(2));
    return Success;
}

int ABF::InitDACSection(int index)
{
    using namespace AbfDac;
    const AbfRecord r = dac(index);
    r.clear();
    r.set(fDACScaleFactor, 20.0f);
    r.set(fDACCalibrationFactor, 1.0f);
    r.set(fDACFileScale, 1.0f);
    r.set(fPostTrainPeriod, 10.0f);
    r.set(nPNPolarity, qint16(1));
    r.set(nPNNumPulses, qint16(4));
    r.set(fPNSettlingTime, 100.0f);
    r.set(fMembTestPreSettlingTimeMS, 100.0f);
    r.set(fMembTestPostSettlingTimeMS, 100.0f);
    return Success;
}

int ABF::InitStrings()
{
    const AbfRecord r(m_strings.data(), BlockSize);
    r.clear();
    r.set(AbfBytes{0, 4}, QByteArrayLiteral("SSCH"));
    // The header written here fills bytes 0 to 19 of the string block.
    r.set(AbfField<quint32>{4}, quint32(1));
    r.set(AbfField<quint32>{8}, quint32(12));
    r.set(AbfField<quint32>{12}, quint32(5));
    r.set(AbfField<quint32>{16}, quint32(51));
    return Success;
}

void ABF::InitGapFreeHeader(const AbfGapFreeHeader &header)
{
    InitFileInfo();
    InitStrings();
    const AbfRecord info = fileInfo();
    info.set(AbfFileInfo::uFileStartDate, header.startDate);
    info.set(AbfFileInfo::uFileStartTimeMS, header.startTimeMs);
    info.set(AbfFileInfo::FileGUID, header.guid);
    info.set(AbfFileInfo::uCreatorVersion, header.creatorVersion);
    // Each index is read by GetStringNumber right after its PutString, so the numbers stored in
    // the records follow the order of the PutString calls in this method.
    PutString(header.creatorName.constData());
    info.set(AbfFileInfo::uCreatorNameIndex, quint32(GetStringNumber()));

    InitProtocolSection();
    protocol().set(AbfProtocol::fADCSequenceInterval, header.intervalUs);
    protocol().set(AbfProtocol::fADCRange, header.range);
    // The protocol section is one entry of BlockSize at block 1. The ADC section follows at block
    // 2 and the DAC section at block 3.
    setSection(ProtocolSection, {1, BlockSize, 1});

    // A standard reader takes value x range / 32768 / gain + offset.
    const char *const names[2] = {"Input", "Vc"};
    const char *const units[2] = {header.currentUnit.constData(), "mV"};
    // With range 10 and voltageRange 1000 the gain is 0.01, so a value of 32768 reads as 32768 ×
    // 10 / 32768 / 0.01 = 1000 plus the offset: full scale maps to voltageRange.
    const float gains[2] = {1.0f, header.range / header.voltageRange};
    for (int c = 0; c < 2; ++c) {
        InitADCSection(c);
        const AbfRecord r = adc(c);
        r.set(AbfAdc::nADCNum, qint16(c));
        r.set(AbfAdc::nADCSamplingSeq, qint16(c));
        r.set(AbfAdc::fInstrumentScaleFactor, 1.0f);
        r.set(AbfAdc::fInstrumentOffset, c == 0 ? 0.0f : header.voltageOffset);
        r.set(AbfAdc::fADCProgrammableGain, gains[c]);
        PutString(names[c]);
        r.set(AbfAdc::lADCChannelNameIndex, qint32(GetStringNumber()));
        PutString(units[c]);
        r.set(AbfAdc::lADCUnitsIndex, qint32(GetStringNumber()));
    }
    setSection(ADCSection, {2, AdcSize, 2});

    for (int d = 0; d < 2; ++d) {
        InitDACSection(d);
        const AbfRecord r = dac(d);
        r.set(AbfDac::nDACNum, qint16(d));
        PutString("Vc");
        r.set(AbfDac::lDACChannelNameIndex, qint32(GetStringNumber()));
        PutString("mV");
        r.set(AbfDac::lDACChannelUnitsIndex, qint32(GetStringNumber()));
    }
    setSection(DACSection, {3, DacSize, 2});

    // The strings follow the DAC section, and the data section follows the blocks the strings
    // section is computed to take, with 2-byte entries and none written yet.
    const quint32 stringsBlock = quint32(3 + blocksUsedBySection(section(DACSection)));
    const ABF_Section strings{stringsBlock, quint32(GetStringsTotLen()), GetStringNumber()};
    setSection(StringsSection, strings);
    setSection(DataSection, {quint32(stringsBlock + blocksUsedBySection(strings)), 2, 0});
    // Block index 0 leaves the tag section absent, so WriteTagsInfo gives SectionAbsent until it
    // is placed.
    setSection(TagSection, {0, AbfTag::Size, 0});
}

qint64 ABF::blocksUsedBySection(const ABF_Section &s)
{
    if (s.llNumEntries <= 0)
        return 0;
    // Rounds up to whole blocks: entries totalling one byte more than a block take two blocks.
    return (qint64(s.uBytes) * s.llNumEntries + BlockSize - 1) / BlockSize;
}

int ABF::PutString(const char *text)
{
    // A string is cut to room - 1 characters so its NUL always fits. With 3 bytes left, "abcdef"
    // is stored as "ab" plus NUL and fills the block, and every later call gives NoString. A null
    // text stores an empty string.
    const int room = BlockSize - m_stringsPosition; // for the characters and the NUL
    if (room <= 0) {
        // Still counted, so that later numbers keep following the order of the calls.
        ++m_stringCount;
        return NoString;
    }
    const int length = text ? int(qMin<size_t>(std::strlen(text), size_t(room - 1))) : 0;
    if (length > 0)
        std::memcpy(m_strings.data() + m_stringsPosition, text, size_t(length));
    m_strings[size_t(m_stringsPosition + length)] = '\0';
    m_stringsPosition += length + 1;
    ++m_stringCount;
    return Success;
}

AbfRecord ABF::adc(int index)
{
    // An index out of range gives an empty record, on which set changes nothing.
    if (index < 0 || index >= AdcCount)
        return {};
    return {m_adc.data() + index * AdcSize, AdcSize};
}

AbfConstRecord ABF::adc(int index) const
{
    // The const overload reuses the non-const bounds check and hands back only a const view.
    return const_cast<ABF *>(this)->adc(index);
}

AbfRecord ABF::dac(int index)
{
    if (index < 0 || index >= DacCount)
        return {};
    return {m_dac.data() + index * DacSize, DacSize};
}

AbfConstRecord ABF::dac(int index) const
{
    return const_cast<ABF *>(this)->dac(index);
}

AbfConstRecord ABF::epoch(int index) const
{
    if (index < 0 || index >= EpochCount)
        return {};
    return {m_epoch.data() + index * EpochSize, EpochSize};
}

AbfConstRecord ABF::epochPerDac(int dacIndex, int epochIndex) const
{
    if (dacIndex < 0 || dacIndex >= DacCount || epochIndex < 0 || epochIndex >= EpochCount)
        return {};
    // Entries are stored DAC by DAC, with epochs inner: DAC 1, epoch 2 sits at (1 × EpochCount +
    // 2) × EpochPerDacSize.
    return {m_epochPerDac.data() + (dacIndex * EpochCount + epochIndex) * EpochPerDacSize, EpochPerDacSize};
}

AbfRecord ABF::synch(int index)
{
    if (index < 0 || index >= SynchCount)
        return {};
    return {m_synch.data() + index * SynchSize, SynchSize};
}

AbfConstRecord ABF::synch(int index) const
{
    return const_cast<ABF *>(this)->synch(index);
}

AbfRecord ABF::tag(int index)
{
    // Tags are bounded by tagCount(), not by the size of the store.
    if (index < 0 || index >= tagCount())
        return {};
    return {m_tags.data() + index * AbfTag::Size, AbfTag::Size};
}

AbfConstRecord ABF::tag(int index) const
{
    return const_cast<ABF *>(this)->tag(index);
}

ABF_Section ABF::section(Section which) const
{
    const AbfConstRecord r = fileInfo();
    ABF_Section s;
    // which is the byte offset of a directory entry in the file info: the block index sits at +0,
    // the entry size at +4 and a 64-bit count at +8.
    s.uBlockIndex = r.get(AbfField<quint32>{which});
    s.uBytes = r.get(AbfField<quint32>{which + 4});
    s.llNumEntries = r.get(AbfField<qint64>{which + 8});
    return s;
}

void ABF::setSection(Section which, const ABF_Section &value)
{
    const AbfRecord r = fileInfo();
    r.set(AbfField<quint32>{which}, value.uBlockIndex);
    r.set(AbfField<quint32>{which + 4}, value.uBytes);
    r.set(AbfField<qint64>{which + 8}, value.llNumEntries);
}

qint64 ABF::entriesBytes(Section which, size_t store) const
{
    const ABF_Section s = section(which);
    // The product is capped at the store's size, so a header claiming more entries never runs past
    // the array.
    return cappedProduct(s.uBytes, s.llNumEntries, qint64(store));
}

// --- writing ---------------------------------------------------------------------------------

int ABF::writeAt(qint64 position, const char *bytes, qint64 length)
{
    if (!seek(position))
        return WriteFailed;
    // A length of zero or less writes nothing but still seeks and flushes.
    if (length > 0 && write(bytes, length) != length)
        return WriteFailed;
    // Flushed here so that a full disk is reported by the write that met it.
    return flush() ? Success : WriteFailed;
}

int ABF::writeSection(Section which, const char *bytes, qint64 length)
{
    if (!isOpen())
        return NoHandle;
    const ABF_Section s = section(which);
    if (!present(s))
        return SectionAbsent;
    return writeAt(qint64(s.uBlockIndex) * BlockSize, bytes, length);
}

int ABF::WriteFileInfo()
{
    if (!isOpen())
        return NoHandle;
    return writeAt(0, m_fileInfo.data(), BlockSize);
}

int ABF::WriteProtocolInfo()
{
    return writeSection(ProtocolSection, m_protocol.data(), BlockSize);
}

int ABF::WriteADCInfo()
{
    return writeSection(ADCSection, m_adc.data(), entriesBytes(ADCSection, m_adc.size()));
}

int ABF::WriteDACInfo()
{
    return writeSection(DACSection, m_dac.data(), entriesBytes(DACSection, m_dac.size()));
}

int ABF::WriteStrings()
{
    return writeSection(StringsSection, m_strings.data(), BlockSize);
}

int ABF::WriteSynchData()
{
    const ABF_Section s = section(SynchArraySection);
    // The per-entry size is SynchSize, not the uBytes in the header. Tags likewise use
    // AbfTag::Size.
    return writeSection(SynchArraySection, m_synch.data(),
                        cappedProduct(SynchSize, s.llNumEntries, qint64(m_synch.size())));
}

int ABF::WriteTagsInfo()
{
    // Only the entries the caller made are written.
    const ABF_Section s = section(TagSection);
    return writeSection(TagSection, m_tags.data(),
                        cappedProduct(AbfTag::Size, s.llNumEntries, qint64(m_tags.size())));
}

int ABF::WriteRawData(const void *data, int bytesPerValue, int count)
{
    if (!isOpen())
        return NoHandle;
    ABF_Section s = section(DataSection);
    if (!present(s))
        return SectionAbsent;
    if (bytesPerValue <= 0 || count < 0)
        return WriteFailed;
    const qint64 start = dataStart(s);
    // The end of the new data, start + (entries + count) × bytesPerValue, must fit in qint64. The
    // test is rearranged so that no part of it overflows.
    if (s.llNumEntries > (Int64Max - start) / bytesPerValue - count)
        return WriteFailed;
    // Values are appended after those already counted, at the size the caller gives, whatever
    // uBytes the header holds.
    const int result = writeAt(start + s.llNumEntries * bytesPerValue, static_cast<const char *>(data),
                               qint64(bytesPerValue) * count);
    // Counted only once written, so the header never claims values the file lacks.
    if (result == Success) {
        s.llNumEntries += count;
        setSection(DataSection, s);
    }
    return result;
}

// --- reading ---------------------------------------------------------------------------------

void ABF::readAt(qint64 position, char *bytes, qint64 length)
{
    // Short reads are not errors: what does not arrive leaves the store as it was.
    if (position < 0)
        return;
    // Reads are clipped to the end of the file. A position past the end gives a length of zero or
    // less, and nothing is read.
    length = qMin(length, size() - position);
    if (length <= 0 || !seek(position))
        return;
    read(bytes, length);
}

int ABF::readSection(Section which, char *store, qint64 length)
{
    if (!isOpen())
        return NoHandle;
    const ABF_Section s = section(which);
    if (!present(s))
        return SectionAbsent;
    readAt(qint64(s.uBlockIndex) * BlockSize, store, length);
    // Success is returned even when fewer bytes arrived than asked.
    return Success;
}

int ABF::ReadFileInfo()
{
    if (!isOpen())
        return NoHandle;
    readAt(0, m_fileInfo.data(), BlockSize);
    return Success;
}

int ABF::ReadProtocolInfo()
{
    return readSection(ProtocolSection, m_protocol.data(), BlockSize);
}

int ABF::ReadADCInfo()
{
    return readSection(ADCSection, m_adc.data(), entriesBytes(ADCSection, m_adc.size()));
}

int ABF::ReadDACInfo()
{
    return readSection(DACSection, m_dac.data(), entriesBytes(DACSection, m_dac.size()));
}

int ABF::ReadEpochInfo()
{
    return readSection(EpochSection, m_epoch.data(), entriesBytes(EpochSection, m_epoch.size()));
}

int ABF::ReadStatsRegion()
{
    return readSection(StatsRegionSection, m_statsRegion.data(), entriesBytes(StatsRegionSection, m_statsRegion.size()));
}

int ABF::ReadStrings()
{
    return readSection(StringsSection, m_strings.data(), BlockSize);
}

int ABF::ReadSynchArray()
{
    return readSection(SynchArraySection, m_synch.data(), entriesBytes(SynchArraySection, m_synch.size()));
}

int ABF::ReadEpochInfoPerDAC()
{
    if (!isOpen())
        return NoHandle;
    const ABF_Section s = section(EpochPerDACSection);
    if (!present(s))
        return SectionAbsent;
    // An entry names its own place by the epoch and DAC numbers in its first four bytes.
    if (s.uBytes < 4)
        return Success;
    const qint64 start = qint64(s.uBlockIndex) * BlockSize;
    // At most EpochPerDacSize bytes of each entry are kept, while stepping by uBytes skips any
    // extra bytes a longer entry has.
    const qint64 kept = qMin<qint64>(s.uBytes, EpochPerDacSize);
    // Only entries whose kept bytes lie in the file are read: the count is bounded by the file, not trusted.
    const qint64 available = size() - start;
    // With 100 bytes available, kept 20 and uBytes 30, (100 - 20) / 30 + 1 = 3 entries are read.
    // The third ends at 80, while a fourth would end at 110.
    const qint64 entries = available < kept ? 0 : qMin(s.llNumEntries, (available - kept) / s.uBytes + 1);
    std::array<char, EpochPerDacSize> entry{};
    for (qint64 i = 0; i < entries; ++i) {
        if (!seek(start + i * s.uBytes) || read(entry.data(), kept) != kept)
            break;
        const AbfConstRecord r(entry.data(), EpochPerDacSize);
        const int epochIndex = r.get(AbfEpochPerDac::nEpochNum);
        const int dacIndex = r.get(AbfEpochPerDac::nDACNum);
        // An entry numbered out of range is skipped, and the loop goes on to the next one.
        if (epochIndex < 0 || epochIndex >= EpochCount || dacIndex < 0 || dacIndex >= DacCount)
            continue;
        std::memcpy(m_epochPerDac.data() + (dacIndex * EpochCount + epochIndex) * EpochPerDacSize, entry.data(),
                    size_t(kept));
    }
    return Success;
}

int ABF::ReadAllSections()
{
    if (!isOpen())
        return NoHandle;
    // File info comes first, because every later step reads the directory from it. Only NoHandle
    // stops the sequence, so sections that are absent are passed over and the rest are still read.
    ReadFileInfo();
    for (int (ABF::*step)() : {&ABF::ReadProtocolInfo, &ABF::ReadADCInfo, &ABF::ReadDACInfo, &ABF::ReadEpochInfo,
                                &ABF::ReadEpochInfoPerDAC}) {
        if ((this->*step)() == NoHandle)
            return NoHandle;
    }
    return ReadStrings();
}

int ABF::ReadData(void *buffer)
{
    if (!isOpen())
        return NoHandle;
    const ABF_Section s = section(DataSection);
    if (!present(s))
        return SectionAbsent;
    // The buffer must hold uBytes × entries bytes. Only the end of the file bounds the read.
    readAt(dataStart(s), static_cast<char *>(buffer), cappedProduct(s.uBytes, s.llNumEntries, Int64Max));
    return Success;
}

int ABF::ReadRawData(void *buffer, long long offset, int bytes)
{
    if (!isOpen())
        return NoHandle;
    const ABF_Section s = section(DataSection);
    if (!present(s))
        return SectionAbsent;
    const qint64 start = dataStart(s);
    // A negative or overflowing offset reads nothing and still gives Success, and a bytes value of
    // zero or less does the same through readAt.
    if (offset >= 0 && offset <= Int64Max - start)
        readAt(start + offset, static_cast<char *>(buffer), bytes);
    return Success;
}

namespace {

template <typename T>
std::unique_ptr<T[]> readValues(ABF &abf, const ABF_Section &s)
{
    const qint64 start = qint64(s.uBlockIndex) * ABF::BlockSize;
    const qint64 count = s.llNumEntries;
    // The count must fit in the bytes between start and the end of the file, so the allocation is
    // never larger than the file. A start past the end refuses any count except 0.
    if (count > (abf.size() - start) / qint64(sizeof(T)))
        return nullptr;
    // With nothrow, a failed allocation gives nullptr instead of an exception.
    std::unique_ptr<T[]> values(new (std::nothrow) T[size_t(count)]);
    if (!values)
        return nullptr;
    const qint64 bytes = count * qint64(sizeof(T));
    if (bytes > 0 && (!abf.seek(start) || abf.read(reinterpret_cast<char *>(values.get()), bytes) != bytes))
        return nullptr;
    for (qint64 i = 0; i < count; ++i) {
        const char *raw = reinterpret_cast<const char *>(values.get()) + i * qint64(sizeof(T));
        // Each raw value is decoded in place through the same record accessor that header fields
        // use.
        values[size_t(i)] = AbfConstRecord(raw, int(sizeof(T))).get(AbfField<T>{0});
    }
    return values;
}

} // namespace

std::unique_ptr<float[]> ABF::ReadFloatData()
{
    const ABF_Section s = section(DataSection);
    if (!isOpen() || !present(s))
        return nullptr;
    return readValues<float>(*this, s);
}

std::unique_ptr<qint16[]> ABF::ReadIntData()
{
    const ABF_Section s = section(DataSection);
    if (!isOpen() || !present(s))
        return nullptr;
    return readValues<qint16>(*this, s);
}

// --- strings ---------------------------------------------------------------------------------

// Block offset of string number (from 1), or -1 when the walk leaves the block first.
int ABF::findString(int number) const
{
    // The walk starts at StringsStart and skips number - 1 NUL-terminated strings: number 3 skips
    // two. A walk that runs out of the block gives -1.
    int position = StringsStart;
    for (int k = 1; k < number && position < BlockSize; ++k) {
        const void *end = std::memchr(m_strings.data() + position, '\0', size_t(BlockSize - position));
        position = end ? int(static_cast<const char *>(end) - m_strings.data()) + 1 : BlockSize;
    }
    return position < BlockSize ? position : -1;
}

int ABF::GetString(char *destination, int number)
{
    if (!isOpen())
        return NoHandle;
    // Numbers above the section's count give NoString, while numbers of 0 or less give Success and
    // leave destination untouched.
    if (number > section(StringsSection).llNumEntries)
        return NoString;
    if (number <= 0)
        return Success;
    const int position = findString(number);
    if (position < 0)
        return NoString;
    // At most MaxStringLength characters are copied, so destination must hold MaxStringLength + 1
    // bytes.
    const int limit = qMin(BlockSize - position, MaxStringLength);
    const void *end = std::memchr(m_strings.data() + position, '\0', size_t(limit));
    const int length = end ? int(static_cast<const char *>(end) - (m_strings.data() + position)) : limit;
    std::memcpy(destination, m_strings.data() + position, size_t(length));
    destination[length] = '\0';
    return Success;
}

std::unique_ptr<char[]> ABF::GetString(int number)
{
    // The buffer is zero-filled and the result code is dropped, so an invalid number or a failure
    // yields an empty string.
    std::unique_ptr<char[]> text(new char[MaxStringLength + 1]());
    if (number >= 1)
        GetString(text.get(), number);
    return text;
}
