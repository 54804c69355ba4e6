/*
 * Holds a two-channel recording's scales, interleaved 16-bit values and tags, and writes them as
 * an ABF file using only ABF calls. write() fills file information and strings, then the protocol,
 * ADC and DAC records and the section directory. It then writes the ADC, DAC, strings, raw data
 * and tags, and last block 0 and the protocol. physical() undoes the stored per-channel gain.
 */
#pragma once

// A complete two-channel gap-free file (current "Input", voltage "Vc") built through ABF alone,
// laid out as the recordings are: protocol at block 1, ADC 2, DAC 3, strings 4, data after them.
#include "common/writers/ABF.h"

#include <QVector>

struct TwoChannelFile {
    float range = 200.0f;         // current full scale, in pA
    float voltageRange = 8192.0f; // voltage full scale, in mV
    float intervalUs = 100.0f;
    QVector<qint16> values; // interleaved: current, voltage, current, ...
    QVector<QPair<qint32, QByteArray>> tags;

    // What a standard reader makes of a stored value of channel 0 or 1.
    float physical(int index) const
    {
        // Odd indexes are voltages, with gain range / voltageRange. For example, 200 / 8192 with
        // value 16384 gives 16384 * 200 / 32768 / (200 / 8192) = 4096 mV.
        const float gain = index % 2 ? range / voltageRange : 1.0f;
        return values.at(index) * range / 32768.0f / gain;
    }

    // Builds the file with `abf`, which is left closed. Returns the first failing code, else 1.
    int write(ABF &abf, const QString &path) const
    {
        int code = abf.Open(path, QIODevice::WriteOnly | QIODevice::Truncate);
        if (code != ABF::Success)
            return code;
        abf.InitFileInfo();
        abf.InitStrings();
        const AbfRecord info = abf.fileInfo();
        info.set(AbfFileInfo::uFileStartDate, quint32(20240611));
        info.set(AbfFileInfo::uFileStartTimeMS, quint32(12 * 3600000 + 34 * 60000 + 56789));
        info.set(AbfFileInfo::FileGUID, QByteArray::fromHex("00112233445566778899aabbccddeeff"));
        info.set(AbfFileInfo::uCreatorVersion, quint32(0x03081700));
        abf.PutString("TWK3");
        // After PutString the string count is the new string's index, so the creator name points
        // at "TWK3" as string 1.
        info.set(AbfFileInfo::uCreatorNameIndex, quint32(abf.GetStringNumber()));

        abf.InitProtocolSection();
        abf.protocol().set(AbfProtocol::fADCSequenceInterval, intervalUs);
        abf.protocol().set(AbfProtocol::fADCRange, range);
        abf.setSection(ABF::ProtocolSection, {1, ABF::BlockSize, 1});

        const char *names[2][2] = {{"Input", "pA"}, {"Vc", "mV"}};
        for (int c = 0; c < 2; ++c) {
            abf.InitADCSection(c);
            const AbfRecord adc = abf.adc(c);
            adc.set(AbfAdc::nADCNum, qint16(c));
            adc.set(AbfAdc::nADCSamplingSeq, qint16(c));
            adc.set(AbfAdc::fInstrumentScaleFactor, 1.0f);
            adc.set(AbfAdc::fInstrumentOffset, 0.0f);
            // Same gain physical() divides by, so readers recover millivolts from the voltage
            // channel.
            adc.set(AbfAdc::fADCProgrammableGain, c ? range / voltageRange : 1.0f);
            abf.PutString(names[c][0]);
            adc.set(AbfAdc::lADCChannelNameIndex, qint32(abf.GetStringNumber()));
            abf.PutString(names[c][1]);
            adc.set(AbfAdc::lADCUnitsIndex, qint32(abf.GetStringNumber()));
        }
        abf.setSection(ABF::ADCSection, {2, ABF::AdcSize, 2});
        for (int d = 0; d < 2; ++d) {
            abf.InitDACSection(d);
            const AbfRecord dac = abf.dac(d);
            dac.set(AbfDac::nDACNum, qint16(d));
            abf.PutString("Vc");
            dac.set(AbfDac::lDACChannelNameIndex, qint32(abf.GetStringNumber()));
            abf.PutString("mV");
            dac.set(AbfDac::lDACChannelUnitsIndex, qint32(abf.GetStringNumber()));
        }
        abf.setSection(ABF::DACSection, {3, ABF::DacSize, 2});
        const ABF_Section strings{4, quint32(abf.GetStringsTotLen()), abf.GetStringNumber()};
        abf.setSection(ABF::StringsSection, strings);
        // Data starts at the first whole block after the strings: 76 bytes × 9 entries = 684
        // bytes, two blocks, so block 6.
        const quint32 dataBlock = 4 + quint32((strings.uBytes * strings.llNumEntries + 511) / 512);
        abf.setSection(ABF::DataSection, {dataBlock, 2, 0});

        for (int (ABF::*step)() : {&ABF::WriteADCInfo, &ABF::WriteDACInfo, &ABF::WriteStrings})
            if ((code = (abf.*step)()) != ABF::Success)
                return code;
        if ((code = abf.WriteRawData(values.constData(), 2, values.size())) != ABF::Success)
            return code;

        if (!tags.isEmpty()) {
            abf.setTagCount(tags.size());
            for (int t = 0; t < tags.size(); ++t) {
                const AbfRecord e = abf.tag(t);
                e.set(AbfTag::lTagTime, tags.at(t).first);
                // A blank is stored first, so an empty text still leaves " " in the comment.
                e.set(AbfTag::sComment, QByteArray(" "));
                e.set(AbfTag::sComment, tags.at(t).second.left(AbfTag::sComment.length));
                e.set(AbfTag::nTagType, qint16(1));
            }
            // Tags start at the block after the data: block 6 with 50000 values ends at 3072 +
            // 100000 = 103072 bytes, so the tags start at block 202.
            const qint64 dataEnd = qint64(dataBlock) * 512 + 2 * qint64(values.size());
            abf.setSection(ABF::TagSection, {quint32((dataEnd + 511) / 512), AbfTag::Size, tags.size()});
            if ((code = abf.WriteTagsInfo()) != ABF::Success)
                return code;
        }
        // File information and protocol are written after every section entry, tags included, has
        // been set.
        if ((code = abf.WriteFileInfo()) != ABF::Success || (code = abf.WriteProtocolInfo()) != ABF::Success)
            return code;
        // The result of Close is returned unchanged.
        return abf.Close();
    }
};
