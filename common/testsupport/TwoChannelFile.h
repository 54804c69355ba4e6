#pragma once

// A complete two-channel gap-free file (current "Input", voltage "Vc") built through ABF alone,
// in the recordings' layout, with the values and tags a test gives.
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
        const float gain = index % 2 ? range / voltageRange : 1.0f;
        return values.at(index) * range / 32768.0f / gain;
    }

    // Builds the file with `abf`, which is left closed. Returns the first failing code, else 1.
    int write(ABF &abf, const QString &path) const
    {
        int code = abf.Open(path, QIODevice::WriteOnly | QIODevice::Truncate);
        if (code != ABF::Success)
            return code;
        AbfGapFreeHeader header;
        header.startDate = 20240611;
        header.startTimeMs = 12 * 3600000 + 34 * 60000 + 56789;
        header.guid = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        header.creatorVersion = 0x03081700;
        header.creatorName = "TWK3";
        header.intervalUs = intervalUs;
        header.range = range;
        header.currentUnit = "pA";
        header.voltageRange = voltageRange;
        abf.InitGapFreeHeader(header);
        const quint32 dataBlock = abf.section(ABF::DataSection).uBlockIndex;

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
                e.set(AbfTag::sComment, QByteArray(" "));
                e.set(AbfTag::sComment, tags.at(t).second.left(AbfTag::sComment.length));
                e.set(AbfTag::nTagType, qint16(1));
            }
            const qint64 dataEnd = qint64(dataBlock) * 512 + 2 * qint64(values.size());
            abf.setSection(ABF::TagSection, {quint32((dataEnd + 511) / 512), AbfTag::Size, tags.size()});
            if ((code = abf.WriteTagsInfo()) != ABF::Success)
                return code;
        }
        if ((code = abf.WriteFileInfo()) != ABF::Success || (code = abf.WriteProtocolInfo()) != ABF::Success)
            return code;
        return abf.Close();
    }
};
