#pragma once

#include <QFile>
#include <QtTest>

#include <cstring>
#include <vector>

// A raw little-endian file that scripts/make_references.py wrote, as values
// of type T; empty when it cannot be read.
template <class T>
std::vector<T> referenceRaw(const QString &name)
{
    QFile file(QStringLiteral(REFERENCE_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<T> values(std::size_t(bytes.size()) / sizeof(T));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(T));
    return values;
}

// The histogram references: the float32 samples, and one table row per
// (maximum, bin width) it covers.
inline std::vector<float> referenceSamples()
{
    return referenceRaw<float>(QStringLiteral("histogram_samples.f32"));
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
