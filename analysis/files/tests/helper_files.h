#pragma once

// Small files for the reader's tests: bytes written as they are, and fields of
// an ABF file changed in place.
#include "analysis/files/tests/RecordingFixture.h"
#include "common/writers/ABF.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtTest>

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A version 2.0 header the acquisition program could have written.
inline QByteArray header20(const QString &rate = QStringLiteral("10 kHz"), int channels = 4,
                           const QString &active = QStringLiteral("1 2 3 4"), const QString &extra = QString())
{
    return QStringLiteral("GLV Version: 2.0\n\nCorvida Tessa four-channel nanopore amplifier\nChannels: %1\n"
                          "Range: 200 pA\nSampling frequency (SR): %2\nFinal bandwidth: 1 kHz\n%3"
                          "Active channels: %4\n")
        .arg(channels)
        .arg(rate, extra, active)
        .toUtf8();
}

// Sets a little-endian field at a byte offset inside a file.
template <typename T>
bool patchFile(const QString &path, qint64 offset, T value)
{
    char bytes[sizeof(T)];
    AbfRecord(bytes, int(sizeof(T))).set(AbfField<T>{0}, value);
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && offset >= 0 && offset + qint64(sizeof(T)) <= file.size()
        && file.seek(offset) && file.write(bytes, sizeof(T)) == qint64(sizeof(T));
}

inline bool truncateFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.resize(size);
}

// A table column "format" with a row for each kind of data file.
inline void formatRows()
{
    QTest::addColumn<int>("format");
    QTest::newRow("dat") << int(fixture::Format::Dat);
    QTest::newRow("csv") << int(fixture::Format::Csv);
    QTest::newRow("abf") << int(fixture::Format::Abf);
}
