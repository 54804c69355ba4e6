#pragma once

#include <QFile>
#include <QtTest>

#include <cstring>
#include <vector>

// The histogram references that scripts/make_references.py writes: the
// float32 samples, and one table row per (maximum, bin width) it covers.
inline std::vector<float> referenceSamples()
{
    QFile file(REFERENCE_DIR "/histogram_samples.f32");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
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
