#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Whether a text file holds the first lines of another, each whole and in
// order: empty when it does, else its first line that differs, with the
// other's line of that number.
inline QString firstLineNotIn(const QByteArray &part, const QByteArray &whole)
{
    if (!part.isEmpty() && !part.endsWith('\n'))
        return QStringLiteral("the last line has no end");
    const QList<QByteArray> lines = part.split('\n');
    const QList<QByteArray> wholeLines = whole.split('\n');
    for (int l = 0; l + 1 < lines.size(); ++l) {
        const QByteArray other = l < wholeLines.size() ? wholeLines.at(l) : QByteArray();
        if (lines.at(l) != other)
            return QStringLiteral("line %1 is \"%2\", not \"%3\"")
                .arg(l + 1)
                .arg(QString::fromLatin1(lines.at(l)), QString::fromLatin1(other));
    }
    return QString();
}
