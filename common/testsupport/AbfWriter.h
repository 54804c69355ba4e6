#pragma once

// ABF recordings in tests: a writer whose batches the test hands over, and a
// reader of what a finished (or interrupted) channel file holds.
#include "common/writers/AbfDataWriter.h"

#include <QFile>
#include <QPair>
#include <QVector>

#include <memory>
#include <vector>

// The amplifier of most tests: 200 pA, 2-byte values, voltage codes 0..65535
// at 0.25 mV (a voltage range of 8191.875 mV).
inline AbfScale_t testScale()
{
    AbfScale_t scale;
    scale.rangeMax = 200.0f;
    scale.rangeUnit = QStringLiteral("pA");
    scale.channelBytes = 2;
    scale.vcLowest = 0;
    scale.vcHighest = 65535;
    scale.vcMvPerCode = 0.25f;
    return scale;
}

class TestAbfWriter : public AbfDataWriter
{
public:
    TestAbfWriter(int currents, int voltages, double rate, QVector<bool> off = {}, AbfScale_t scale = testScale())
        : AbfDataWriter(currents, voltages, rate, std::move(off), std::move(scale))
    {
    }
    ~TestAbfWriter() override
    {
        stop();
        waitForWorker();
    }

    // A batch as the worker hands it over, on the calling thread.
    void deliver(std::vector<DataPacket> batch) { receiveBuffer(&batch); }
    // Samples counted as written without data (a long recording's count).
    void pretendWritten(qint64 n) { addWrittenSamples(int(n)); }

    // Opens fail once this many files were opened (-1: never).
    QIODevice::OpenMode getOpenMode() const override
    {
        if (openableFiles == 0)
            return QIODevice::ReadOnly; // the file does not exist to be read
        if (openableFiles > 0)
            --openableFiles;
        return AbfDataWriter::getOpenMode();
    }
    mutable int openableFiles = -1;
};

struct AbfTagEntry
{
    qint32 time;
    QByteArray comment; // all 56 bytes
    qint16 type;
};

// One channel file read through the ABF class.
struct AbfFileContent
{
    explicit AbfFileContent(const QString &path)
    {
        ok = abf.Open(path, QIODevice::ReadOnly) == ABF::Success && abf.ReadAllSections() == ABF::Success;
        if (!ok)
            return;
        const std::unique_ptr<qint16[]> raw = abf.ReadIntData();
        const qint64 n = abf.section(ABF::DataSection).llNumEntries;
        if (raw)
            values = QVector<qint16>(raw.get(), raw.get() + n);
        const ABF_Section t = abf.section(ABF::TagSection);
        QFile file(path);
        if (t.uBlockIndex != 0 && file.open(QIODevice::ReadOnly) && file.seek(qint64(t.uBlockIndex) * 512)) {
            const QByteArray bytes = file.read(t.llNumEntries * AbfTag::Size);
            for (int i = 0; i + AbfTag::Size <= bytes.size(); i += AbfTag::Size) {
                const AbfConstRecord r(bytes.constData() + i, AbfTag::Size);
                tags.append({r.get(AbfTag::lTagTime), r.get(AbfTag::sComment), r.get(AbfTag::nTagType)});
            }
        }
    }

    QString string(int number) { return QString::fromUtf8(abf.GetString(number).get()); }
    QVector<qint32> tagTimes() const
    {
        QVector<qint32> times;
        for (const AbfTagEntry &t : tags)
            times << t.time;
        return times;
    }
    QVector<QByteArray> tagComments() const
    {
        QVector<QByteArray> comments;
        for (const AbfTagEntry &t : tags)
            comments << t.comment;
        return comments;
    }
    // What a standard reader makes of value i (channels interleaved).
    float physical(int i) const
    {
        const AbfConstRecord adc = abf.adc(i % 2);
        return values.at(i) * abf.protocol().get(AbfProtocol::fADCRange) / 32768.0f
                   / adc.get(AbfAdc::fADCProgrammableGain)
               + adc.get(AbfAdc::fInstrumentOffset);
    }
    // The physical values as little-endian float32, for the independent reader.
    bool writeFloats(const QString &path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray bytes(values.size() * 4, '\0');
        for (int i = 0; i < values.size(); ++i)
            AbfRecord(bytes.data() + 4 * i, 4).set(AbfField<float>{0}, physical(i));
        return file.write(bytes) == bytes.size();
    }

    ABF abf;
    bool ok = false;
    QVector<qint16> values;
    QVector<AbfTagEntry> tags;
};

// A 56-byte comment: the text, then NULs.
inline QByteArray comment(const QByteArray &text)
{
    QByteArray c = text.left(AbfTag::sComment.length);
    c.append(QByteArray(AbfTag::sComment.length - c.size(), '\0'));
    return c;
}

// The test stream: packet i, current channel c (from 0) and the applied voltage.
inline float streamCurrent(qint64 i, int c)
{
    return float(((7 * i + 1000 * c) % 4000 - 2000) * 0.09765625);
}
inline float streamVoltage(qint64 i)
{
    return float((i % 200 - 100) * 0.5);
}
inline DataPacket streamPacket(qint64 i, int currents = 4)
{
    DataPacket p(currents, 1);
    for (int c = 0; c < currents; ++c)
        p.setValue(c, streamCurrent(i, c));
    p.setVc(streamVoltage(i));
    return p;
}
inline std::vector<DataPacket> streamBatch(qint64 first, int n, int currents = 4)
{
    std::vector<DataPacket> batch;
    batch.reserve(std::size_t(n));
    for (qint64 i = first; i < first + n; ++i)
        batch.push_back(streamPacket(i, currents));
    return batch;
}
// Their values in a file of testScale(): each current is a multiple of 16,
// the voltage is truncated.
inline qint16 streamCurrentValue(qint64 i, int c)
{
    return qint16(((7 * i + 1000 * c) % 4000 - 2000) * 16);
}
inline qint16 streamVoltageValue(qint64 i)
{
    return qint16(double(streamVoltage(i)) / 8191.875 * 32768);
}
