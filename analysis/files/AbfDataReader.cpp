#include "analysis/files/AbfDataReader.h"

#include "common/writers/ABF.h"

#include <QtEndian>

#include <cmath>

namespace {

// A section lies inside the file: its entries from its block on.
bool inside(const ABF_Section &s, qint64 entryBytes, qint64 fileSize)
{
    if (s.llNumEntries < 0 || entryBytes < 0)
        return false;
    // Nothing to hold: a segment opened just before the stop has its data block past the end.
    if (s.llNumEntries == 0)
        return true;
    const qint64 start = qint64(s.uBlockIndex) * ABF::BlockSize;
    if (start > fileSize)
        return false;
    return entryBytes == 0 || s.llNumEntries <= (fileSize - start) / entryBytes;
}

bool usable(float factor)
{
    return std::isfinite(factor) && factor != 0.0f;
}

} // namespace

AbfDataReader::AbfDataReader(QFile *f, int c) : DataReader(f, c), abf(std::make_unique<ABF>())
{
    // 2-byte values: a window of 32,768 bytes.
    setWindowRows(WindowBytes / (2 * columns));
    isOk = isOk && readScales();
    if (!isOk)
        setRows(0);
}

AbfDataReader::~AbfDataReader()
{
    abf->Close();
}

bool AbfDataReader::readScales()
{
    if (abf->Open(file->fileName(), QIODevice::ReadOnly) != ABF::Success)
        return false;
    abf->ReadAllSections();
    if (abf->ReadProtocolInfo() != ABF::Success)
        return false;
    const qint16 mode = abf->protocol().get(AbfProtocol::nOperationMode);
    if (mode != 3 && mode != 5)
        return false;
    if (abf->ReadADCInfo() != ABF::Success || abf->ReadFileInfo() != ABF::Success)
        return false;
    // What the file claims is checked against what it holds before anything is read by it.
    const qint64 fileSize = abf->size();
    const ABF_Section protocol = abf->section(ABF::ProtocolSection);
    const ABF_Section adc = abf->section(ABF::ADCSection);
    const ABF_Section data = abf->section(ABF::DataSection);
    if (qint64(protocol.uBlockIndex) * ABF::BlockSize + ABF::BlockSize > fileSize
        || !inside(adc, adc.uBytes, fileSize) || adc.llNumEntries < columns || !inside(data, 2, fileSize))
        return false;
    adcRange = abf->protocol().get(AbfProtocol::fADCRange);
    if (!usable(adcRange))
        return false;
    for (int column = 0; column < columns; ++column) {
        const AbfConstRecord record = abf->adc(column);
        const float scale = record.get(AbfAdc::fInstrumentScaleFactor);
        const float gain = record.get(AbfAdc::fADCProgrammableGain);
        if (!usable(scale) || !usable(gain) || !usable(scale * gain))
            return false;
        offsets.append(record.get(AbfAdc::fInstrumentOffset));
        gains.append(scale * gain);
    }
    setRows(data.llNumEntries / columns);
    return true;
}

int AbfDataReader::loadBuffer(long long firstRow, int rows, float *out)
{
    const int values = rows * columns;
    raw.assign(std::size_t(values), 0);
    // A short read at the end of the file leaves the zeros.
    const qint64 offset = firstRow * columns * 2;
    if (abf->ReadRawData(raw.data(), offset, values * 2) != ABF::Success)
        return 0;
    for (int i = 0; i < values; ++i) {
        const int column = i % columns;
        const qint16 value = qFromLittleEndian<qint16>(&raw[std::size_t(i)]);
        // The offset is added after the gain, as the writer's own recovery of its values does.
        out[i] = float(value) * adcRange / 32768.0f / gains[column] + offsets[column];
    }
    const qint64 available = abf->size() - qint64(abf->section(ABF::DataSection).uBlockIndex) * ABF::BlockSize - offset;
    return int(qBound<qint64>(0, available / (columns * 2), rows));
}
