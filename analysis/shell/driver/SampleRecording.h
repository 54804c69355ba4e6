#pragma once

// A recording for the measures of the analysis program's window (the
// scripted program and the window benchmarks), written as the acquisition
// program writes one.
#include "common/writers/BinaryDataWriter.h"

#include <QString>
#include <QVector>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace samplerecording {

constexpr double RateHz = 200000;

// The value of one column (the currents, then the voltage) at one sample.
using Value = std::function<float(qint64 sample, int column)>;

// As an amplifier records: noise on a slow wave with a spike now and then on
// each current, the voltage a square wave.
inline float amplifierValue(qint64 sample, int column, int currents)
{
    if (column == currents)
        return (sample / 40000) % 2 ? 100.0f : -100.0f;
    // A hash of sample and channel as the noise.
    quint32 h = quint32(sample) * 2654435761u ^ quint32(column) * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    const float noise = float(h & 0xffff) / 65536.0f - 0.5f;
    const float spike = (sample + 977 * column) % 150001 == 0 ? 150.0f : 0.0f;
    constexpr double Pi = 3.14159265358979323846;
    return float(20 * std::sin(2 * Pi * (column + 1) * double(sample) / RateHz)) + 8 * noise + spike;
}

// `currents` currents and the voltage at 200 kHz written into folder (its
// values from value, by default as an amplifier records them); the header's
// path, or empty when it cannot be written.
inline QString write(const QString &folder, int currents, qint64 samples, const Value &value = {})
{
    BinaryDataWriter writer(currents, 1, RateHz, QVector<bool>());
    writer.setFileDir(folder + "/");
    writer.setFileName(QStringLiteral("Source"));
    const QString headerTemplate = QStringLiteral("Corvida Zenob amplifier\nChannels: %1\nRange: 200 pA\n"
                                                  "Sampling frequency (SR): 200 kHz\nFinal bandwidth: 10 kHz\n"
                                                  "Acquisition start time: $DATE $TIME\n")
                                       .arg(currents);
    if (!writer.startSaving(headerTemplate, {}))
        return QString();
    const std::size_t width = std::size_t(currents + 1);
    std::vector<float> records(std::size_t(samples) * width);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const qint64 sample = qint64(i / width);
        const int column = int(i % width);
        records[i] = value ? value(sample, column) : amplifierValue(sample, column, currents);
    }
    writer.writeData(records.data(), int(records.size()));
    writer.stopSaving();
    return writer.getSavePath() + QStringLiteral("Source.glv");
}

} // namespace samplerecording
