#pragma once

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>

#include <vector>

// The reference beside a reader's figure: the file's bytes read from the page
// cache in 1 MiB pieces, nothing else. False when the file cannot be read.
inline bool readPlainly(const QString &path)
{
    static std::vector<char> buffer(1 << 20);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    while (file.read(buffer.data(), qint64(buffer.size())) > 0)
        benchmark::DoNotOptimize(buffer.data());
    return true;
}
