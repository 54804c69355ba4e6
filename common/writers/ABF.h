#pragma once

#include "common/writers/AbfRecord.h"

#include <QFile>
#include <QString>

#include <array>
#include <memory>
#include <vector>

// One entry of the section directory in the file information.
struct ABF_Section {
    quint32 uBlockIndex = 0; // first block; 0 = the section is absent
    quint32 uBytes = 0;      // bytes of one entry
    qint64 llNumEntries = 0;
};

// Field offsets of the records an ABF 2.0 file is made of.
namespace AbfFileInfo {
inline constexpr AbfBytes uFileSignature{0, 4};
inline constexpr AbfField<quint32> uFileVersionNumber{4};
inline constexpr AbfField<quint32> uFileInfoSize{8};
inline constexpr AbfField<quint32> uActualEpisodes{12};
inline constexpr AbfField<quint32> uFileStartDate{16};
inline constexpr AbfField<quint32> uFileStartTimeMS{20};
inline constexpr AbfField<quint32> uStopwatchTime{24};
inline constexpr AbfField<qint16> nFileType{28};
inline constexpr AbfField<qint16> nDataFormat{30};
inline constexpr AbfField<qint16> nSimultaneousScan{32};
inline constexpr AbfField<qint16> nCRCEnable{34};
inline constexpr AbfField<quint32> uFileCRC{36};
inline constexpr AbfBytes FileGUID{40, 16};
inline constexpr AbfField<quint32> uCreatorVersion{56};
inline constexpr AbfField<quint32> uCreatorNameIndex{60};
inline constexpr AbfField<quint32> uModifierVersion{64};
inline constexpr AbfField<quint32> uModifierNameIndex{68};
inline constexpr AbfField<quint32> uProtocolPathIndex{72};
} // namespace AbfFileInfo

namespace AbfProtocol {
inline constexpr AbfField<qint16> nOperationMode{0};
inline constexpr AbfField<float> fADCSequenceInterval{2};
inline constexpr AbfField<quint32> uFileCompressionRatio{10};
inline constexpr AbfField<qint32> lNumSamplesPerEpisode{22};
inline constexpr AbfField<qint32> lPreTriggerSamples{26};
inline constexpr AbfField<qint32> lEpisodesPerRun{30};
inline constexpr AbfField<qint32> lRunsPerTrial{34};
inline constexpr AbfField<qint16> nAutoTriggerStrategy{78};
inline constexpr AbfField<qint32> lSamplesPerTrace{86};
inline constexpr AbfField<float> fStatisticsPeriod{100};
inline constexpr AbfField<qint32> lStatisticsMeasurements{104};
inline constexpr AbfField<float> fADCRange{110};
inline constexpr AbfField<float> fDACRange{114};
inline constexpr AbfField<qint32> lADCResolution{118};
inline constexpr AbfField<qint32> lDACResolution{122};
inline constexpr AbfField<qint16> nExperimentType{126};
inline constexpr AbfField<qint16> nAutoAnalyseEnable{136};
inline constexpr AbfField<qint16> nDigitalTrainActiveLogic{150};
inline constexpr AbfField<qint16> nLevelHysteresis{156};
inline constexpr AbfField<qint32> lTimeHysteresis{158};
inline constexpr AbfField<float> fAverageWeighting{166};
inline constexpr AbfField<qint16> nTrialTriggerSource{172};
inline constexpr AbfField<qint16> nExternalTagType{176};
inline constexpr AbfField<qint16> nDigitizerADCs{198};
inline constexpr AbfField<qint16> nDigitizerDACs{200};
inline constexpr AbfField<qint16> nDigitizerTotalDigitalOuts{202};
inline constexpr AbfField<qint16> nDigitizerSynchDigitalOuts{204};
inline constexpr AbfField<qint16> nDigitizerType{206};
} // namespace AbfProtocol

namespace AbfAdc {
inline constexpr AbfField<qint16> nADCNum{0};
inline constexpr AbfField<float> fTelegraphAdditGain{6};
inline constexpr AbfField<float> fTelegraphFilter{10};
inline constexpr AbfField<qint16> nADCSamplingSeq{26};
inline constexpr AbfField<float> fADCProgrammableGain{28};
inline constexpr AbfField<float> fADCDisplayAmplification{32};
inline constexpr AbfField<float> fInstrumentScaleFactor{40};
inline constexpr AbfField<float> fInstrumentOffset{44};
inline constexpr AbfField<float> fSignalGain{48};
inline constexpr AbfField<float> fSignalLowpassFilter{56};
inline constexpr AbfField<float> fPostProcessLowpassFilter{66};
inline constexpr AbfField<qint32> lADCChannelNameIndex{74};
inline constexpr AbfField<qint32> lADCUnitsIndex{78};
} // namespace AbfAdc

namespace AbfDac {
inline constexpr AbfField<qint16> nDACNum{0};
inline constexpr AbfField<float> fDACScaleFactor{8};
inline constexpr AbfField<float> fDACCalibrationFactor{16};
inline constexpr AbfField<qint32> lDACChannelNameIndex{24};
inline constexpr AbfField<qint32> lDACChannelUnitsIndex{28};
inline constexpr AbfField<float> fDACFileScale{46};
inline constexpr AbfField<float> fPostTrainPeriod{82};
inline constexpr AbfField<qint16> nPNPolarity{94};
inline constexpr AbfField<qint16> nPNNumPulses{104};
inline constexpr AbfField<float> fPNSettlingTime{106};
inline constexpr AbfField<float> fMembTestPreSettlingTimeMS{122};
inline constexpr AbfField<float> fMembTestPostSettlingTimeMS{126};
} // namespace AbfDac

namespace AbfEpoch {
inline constexpr AbfField<qint16> nEpochNum{0};
}

namespace AbfEpochPerDac {
inline constexpr AbfField<qint16> nEpochNum{0};
inline constexpr AbfField<qint16> nDACNum{2};
} // namespace AbfEpochPerDac

namespace AbfSynch {
inline constexpr AbfField<quint32> uStart{0};
inline constexpr AbfField<quint32> uLength{4};
} // namespace AbfSynch

namespace AbfTag {
inline constexpr int Size = 64;
inline constexpr AbfField<qint32> lTagTime{0};
inline constexpr AbfBytes sComment{4, 56};
inline constexpr AbfField<qint16> nTagType{60};
inline constexpr AbfField<qint16> nVoiceTagNumber{62};
} // namespace AbfTag

// What the gap-free layout of a recording's file takes: two interleaved
// channels, the current ("Input") and the applied voltage ("Vc", in mV).
struct AbfGapFreeHeader {
    quint32 startDate = 0;      // year x 10000 + month x 100 + day
    quint32 startTimeMs = 0;    // since midnight
    QByteArray guid;            // 16 bytes
    quint32 creatorVersion = 0; // a.b.c packed as a << 24 | b << 16 | c << 8
    QByteArray creatorName;
    float intervalUs = 0;       // between two sample instants
    float range = 0;            // full scale of the current
    QByteArray currentUnit;
    float voltageRange = 0;     // full scale of the voltage, in mV
    float voltageOffset = 0;
};

// One ABF 2.0 file: its sections are kept in memory and written to or read from their blocks.
// Every number is stored little-endian at its offset; nothing is copied as a struct.
// Used by one thread at a time.
class ABF : public QFile
{
public:
    enum Result {
        Success = 1,
        SectionAbsent = 2,
        MissingName = -1,
        NoHandle = -2,
        NoFileInfo = -3,
        NoString = -4,
        ReadFailed = -5,
        WriteFailed = -6,
    };

    // The value is the offset of the section's directory entry in the file information.
    enum Section {
        ProtocolSection = 76,
        ADCSection = 92,
        DACSection = 108,
        EpochSection = 124,
        ADCPerDACSection = 140,
        EpochPerDACSection = 156,
        UserListSection = 172,
        StatsRegionSection = 188,
        MathSection = 204,
        StringsSection = 220,
        DataSection = 236,
        TagSection = 252,
        ScopeSection = 268,
        DeltaSection = 284,
        VoiceTagSection = 300,
        SynchArraySection = 316,
        AnnotationSection = 332,
        StatsSection = 348,
    };

    static constexpr int BlockSize = 512;
    static constexpr int AdcCount = 16;
    static constexpr int AdcSize = 128;
    static constexpr int DacCount = 4;
    static constexpr int DacSize = 256;
    static constexpr int EpochCount = 10;
    static constexpr int EpochSize = 32;
    static constexpr int EpochPerDacSize = 48;
    static constexpr int StatsRegionSize = 128;
    static constexpr int SynchCount = 4096;
    static constexpr int SynchSize = 8;
    static constexpr int StringsStart = 44;
    static constexpr int MaxStringLength = 254; // GetString copies this much + NUL

    ABF();
    ~ABF() override;

    using QFile::errorString;
    static QString errorString(int code);

    int Open(const QString &fileName, QIODevice::OpenMode mode);
    int Close();

    int InitFileInfo();
    int InitProtocolSection();
    int InitADCSection(int index);
    int InitDACSection(int index);
    int InitStrings();

    // File information, strings, protocol, ADC and DAC sections of the
    // recordings' gap-free layout: protocol at block 1, ADC at 2, DAC at 3,
    // strings next, data (no entries yet) after them, no tags. Nothing is written.
    void InitGapFreeHeader(const AbfGapFreeHeader &header);
    // Whole blocks a section's entries fill (0 without entries).
    static qint64 blocksUsedBySection(const ABF_Section &section);

    int PutString(const char *text);
    int GetStringNumber() const { return m_stringCount; }
    int GetStringsTotLen() const { return m_stringsPosition; }

    int WriteFileInfo();
    int WriteProtocolInfo();
    int WriteADCInfo();
    int WriteDACInfo();
    int WriteStrings();
    int WriteSynchData();
    int WriteTagsInfo();
    int WriteRawData(const void *data, int bytesPerValue, int count);

    int ReadFileInfo();
    int ReadProtocolInfo();
    int ReadADCInfo();
    int ReadDACInfo();
    int ReadEpochInfo();
    int ReadEpochInfoPerDAC();
    int ReadStatsRegion();
    int ReadStrings();
    int ReadSynchArray();
    int ReadAllSections();
    // The buffer must hold DataSection.uBytes x llNumEntries bytes.
    int ReadData(void *buffer);
    int ReadRawData(void *buffer, long long offset, int bytes);
    // llNumEntries values of the data section; null when absent or when they pass the end of the file.
    std::unique_ptr<float[]> ReadFloatData();
    std::unique_ptr<qint16[]> ReadIntData();

    // The destination must hold MaxStringLength + 1 bytes.
    int GetString(char *destination, int number);
    std::unique_ptr<char[]> GetString(int number);

    // The stores, as views for reading and setting fields.
    AbfRecord fileInfo() { return {m_fileInfo.data(), BlockSize}; }
    AbfConstRecord fileInfo() const { return {m_fileInfo.data(), BlockSize}; }
    AbfRecord protocol() { return {m_protocol.data(), BlockSize}; }
    AbfConstRecord protocol() const { return {m_protocol.data(), BlockSize}; }
    AbfRecord adc(int index);
    AbfConstRecord adc(int index) const;
    AbfRecord dac(int index);
    AbfConstRecord dac(int index) const;
    AbfConstRecord epoch(int index) const;
    AbfConstRecord epochPerDac(int dac, int epoch) const;
    AbfConstRecord statsRegion() const { return {m_statsRegion.data(), StatsRegionSize}; }
    AbfConstRecord strings() const { return {m_strings.data(), BlockSize}; }
    AbfRecord synch(int index);
    AbfConstRecord synch(int index) const;

    ABF_Section section(Section which) const;
    void setSection(Section which, const ABF_Section &value);

    // The tag entries, all zero after setTagCount; WriteTagsInfo writes TagSection.llNumEntries of them.
    void setTagCount(int count) { m_tags.assign(size_t(qMax(0, count)) * AbfTag::Size, '\0'); }
    int tagCount() const { return int(m_tags.size() / AbfTag::Size); }
    AbfRecord tag(int index);
    AbfConstRecord tag(int index) const;

private:
    // uBytes x llNumEntries of a section, never more than the store holds.
    qint64 entriesBytes(Section which, size_t store) const;
    int writeSection(Section which, const char *bytes, qint64 length);
    int readSection(Section which, char *store, qint64 length);
    int writeAt(qint64 position, const char *bytes, qint64 length);
    void readAt(qint64 position, char *bytes, qint64 length);
    qint64 dataStart(const ABF_Section &data) const { return qint64(data.uBlockIndex) * BlockSize; }
    int findString(int number) const;

    int m_stringsPosition = StringsStart;
    int m_stringCount = 0;
    std::array<char, BlockSize> m_fileInfo{};
    std::array<char, BlockSize> m_protocol{};
    std::array<char, AdcCount * AdcSize> m_adc{};
    std::array<char, DacCount * DacSize> m_dac{};
    std::array<char, EpochCount * EpochSize> m_epoch{};
    std::array<char, DacCount * EpochCount * EpochPerDacSize> m_epochPerDac{};
    std::array<char, StatsRegionSize> m_statsRegion{};
    std::array<char, BlockSize> m_strings{};
    std::array<char, SynchCount * SynchSize> m_synch{};
    std::vector<char> m_tags;
};
