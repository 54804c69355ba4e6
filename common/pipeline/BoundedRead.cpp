#include "common/pipeline/BoundedRead.h"

#include <QFile>

namespace utils {

BoundedRead readBounded(const QString &path, qint64 maxBytes, QByteArray *bytes)
{
    bytes->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return BoundedRead::CannotOpen;
    // One byte more than allowed tells a file at the bound from a larger one;
    // the size a device reports is not trusted.
    QByteArray data;
    while (data.size() <= maxBytes) {
        const QByteArray chunk = file.read(maxBytes + 1 - data.size());
        if (chunk.isEmpty())
            break;
        data += chunk;
    }
    if (data.size() > maxBytes)
        return BoundedRead::TooLarge;
    *bytes = std::move(data);
    return BoundedRead::Ok;
}

} // namespace utils
