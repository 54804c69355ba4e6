#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Raw little-endian values of type T from a file (empty when unreadable).
template <class T>
std::vector<T> readRaw(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<T> values(std::size_t(bytes.size()) / sizeof(T));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(T));
    return values;
}

// Raw little-endian float32 values of a reference file (empty when unreadable).
inline std::vector<float> readFloats(const QString &path)
{
    return readRaw<float>(path);
}

// A raw file that scripts/make_references.py wrote, by its name.
template <class T>
std::vector<T> referenceRaw(const QString &name)
{
    return readRaw<T>(QStringLiteral(REFERENCE_DIR "/") + name);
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
