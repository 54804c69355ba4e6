#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Raw little-endian float32 values of a reference file (empty when unreadable).
inline std::vector<float> readFloats(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

// |a - b| relative to |b|.
inline double relative(double a, double b)
{
    return std::fabs(a - b) / std::max(std::fabs(b), 1e-300);
}

// The histogram references that scripts/make_references.py writes: the
// float32 samples, and one table row per (maximum, bin width) it covers.
inline std::vector<float> referenceSamples()
{
    return readFloats(REFERENCE_DIR "/histogram_samples.f32");
}

inline void referenceHistogramRows()
{
    QTest::addColumn<float>("maximum");
    QTest::addColumn<float>("width");
    QTest::addColumn<QString>("name");
    QTest::newRow("200, 0.5") << 200.0f << 0.5f << "200_0.5";
    QTest::newRow("200, 0.1") << 200.0f << 0.1f << "200_0.1";
    QTest::newRow("2, 0.5") << 2.0f << 0.5f << "2_0.5";
    QTest::newRow("2, 0.1") << 2.0f << 0.1f << "2_0.1";
}
