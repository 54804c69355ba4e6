#include "acquisition/config/OffsetsFile.h"

#include "common/pipeline/BoundedRead.h"

#include "acquisition/config/Converters.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace {

int offsetCount(int A, int B, int C)
{
    if (A <= 0 || B <= 0 || C <= 0)
        return 0;
    return A * B * C;
}

// Reads the file's words. White space at the very end is dropped: an editor that
// adds a final line break must not make the file invalid (and lose the offsets).
bool readWords(const QString &path, QStringList *words)
{
    // A file beyond the bound is no offsets file: it reads as one that cannot be opened.
    QByteArray bytes;
    if (utils::readBounded(path, utils::MaxTableFileBytes, &bytes) != utils::BoundedRead::Ok)
        return false;
    QString text = QString::fromUtf8(bytes);
    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    *words = text.split(' ', Qt::KeepEmptyParts);
    return true;
}

void setDefaults(QVector<double> &table, int A, int B, int C)
{
    table = QVector<double>(offsetCount(A, B, C) + 4, 0.0);
    table[0] = A;
    table[1] = B;
    table[2] = C;
}

// Index of the offset of (range, mode, channel) in a table of the file's order,
// by the table's own dimensions; -1 when the table has no such entry.
template <typename List>
int offsetIndex(const List &table, int range, int mode, int channel)
{
    if (table.size() < 4)
        return -1;
    const double a = table[0], b = table[1], c = table[2];
    // Dimensions that are no small whole numbers describe no usable table.
    if (!(a >= 0 && b >= 0 && c >= 0 && a <= 65536 && b <= 65536 && c <= 65536))
        return -1;
    const long long A = (long long)a, B = (long long)b, C = (long long)c;
    if (range < 0 || mode < 0 || channel < 0 || range >= A || mode >= B || channel >= C)
        return -1;
    const long long index = 3 + (range * B + mode) * C + channel;
    // The last entry is the flag, never an offset.
    if (index >= (long long)table.size() - 1)
        return -1;
    return int(index);
}

template <typename List>
double offsetIn(const List &table, int range, int mode, int channel)
{
    const int index = offsetIndex(table, range, mode, channel);
    return index < 0 ? 0.0 : table[index];
}

} // namespace

namespace utils {

QString getOffsetsDir()
{
    return QDir::homePath() + "/TWK/offsets/";
}

QString offsetsFilePath(const QString &deviceName)
{
    QString name;
    name.reserve(deviceName.size());
    for (const QChar ch : deviceName) {
        const ushort u = ch.unicode();
        const bool safe = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                          (u >= '0' && u <= '9') || u == '-' || u == '_';
        name += safe ? ch : QChar('_');
    }
    if (name.isEmpty())
        name = "_";
    return getOffsetsDir() + name + ".co";
}

void createDefaultOffsetsFile(QString path, int A, int B, int C)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical().noquote() << "Cannot create offsets file";
        return;
    }
    QByteArray text = QByteArray::number(A) + ' ' + QByteArray::number(B) + ' ' +
                      QByteArray::number(C) + ' ';
    const int n = offsetCount(A, B, C);
    text.reserve(text.size() + 4 * n + 1);
    for (int k = 0; k < n; ++k)
        text += "0.0 ";
    text += '0';
    const bool written = file.write(text) == text.size();
    file.close();
    if (!written) {
        qCritical().noquote() << "Cannot create offsets file";
        return;
    }
    qInfo().noquote() << "Default offsets file generated:" << path;
}

bool checkOffsetsStringList(QStringList words, int A, int B, int C)
{
    if (words.size() <= 2)
        return false;
    try {
        if (stringToInt(words[0]) != A || stringToInt(words[1]) != B || stringToInt(words[2]) != C)
            return false;
        if (words.size() != offsetCount(A, B, C) + 4)
            return false;
        const unsigned int flag = stringToUInt(words.last());
        if (flag != 0 && flag != 1)
            return false;
        // An offset that is no number would have to be guessed: the file is invalid.
        for (int k = 3; k < words.size() - 1; ++k)
            stringToDouble(words[k]);
    } catch (const MessageException &) {
        return false;
    }
    return true;
}

void loadOffsets(QString path, int A, int B, int C, QVector<double> &table)
{
    if (!QFile::exists(path)) {
        qInfo().noquote() << "Offsets file does not exist; creating a new one with default values";
        createDefaultOffsetsFile(path, A, B, C);
    }

    QStringList words;
    if (!readWords(path, &words)) {
        qDebug().noquote() << "Could not load offsets; resetting file and returning default values";
        createDefaultOffsetsFile(path, A, B, C);
        if (!readWords(path, &words)) {
            setDefaults(table, A, B, C);
            return;
        }
    }

    const bool valid = checkOffsetsStringList(words, A, B, C);
    if (!valid) {
        qInfo().noquote() << "Offset file not valid; creating a new one with default values";
        createDefaultOffsetsFile(path, A, B, C);
    }

    QStringList again;
    if (readWords(path, &again)) {
        words = again;
    } else {
        qCritical().noquote() << "Cannot read offsets file";
        if (!valid) {
            setDefaults(table, A, B, C);
            return;
        }
    }
    // The file read back may still be the invalid one when it could not be replaced.
    if (!checkOffsetsStringList(words, A, B, C)) {
        setDefaults(table, A, B, C);
        return;
    }

    const int n = offsetCount(A, B, C);
    table = QVector<double>(n + 4, 0.0);
    table[0] = A;
    table[1] = B;
    table[2] = C;
    for (int k = 0; k < n; ++k)
        table[3 + k] = stringToDouble(words[3 + k]);
    table[n + 3] = stringToDouble(words.last());
    qInfo().noquote() << "Offsets loaded";
}

void saveOffsets(QString path, int A, int B, int C, QVector<double> &table)
{
    const int n = offsetCount(A, B, C);
    // A table shorter than its dimensions cannot be written without reading past it.
    if (table.size() < n + 4) {
        qCritical().noquote() << "Cannot modify offsets file";
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical().noquote() << "Cannot modify offsets file";
        return;
    }
    QStringList words;
    words.reserve(n + 4);
    for (int k = 0; k < n + 3; ++k)
        words << QString::number(table[k], 'g', 6);
    words << QString::number(table[n + 3], 'g', 6);
    const QByteArray text = words.join(' ').toUtf8();
    const bool written = file.write(text) == text.size();
    file.close();
    if (!written) {
        qCritical().noquote() << "Cannot modify offsets file";
        return;
    }
    qInfo().noquote() << "Offsets saved";
}

double offsetAt(const QVector<double> &table, int range, int mode, int channel)
{
    return offsetIn(table, range, mode, channel);
}

double offsetAt(const QList<double> &table, int range, int mode, int channel)
{
    return offsetIn(table, range, mode, channel);
}

bool setOffsetsBlock(QVector<double> &table, int range, int mode, const QVector<double> &values)
{
    if (offsetIndex(table, range, mode, 0) < 0)
        return false;
    // Dimensions that disagree with the table's length place no block anywhere for sure.
    if ((long long)table[0] * (long long)table[1] * (long long)table[2] + 4 != table.size())
        return false;
    for (int c = 0; c < values.size(); ++c) {
        const int index = offsetIndex(table, range, mode, c);
        if (index < 0)
            break;
        table[index] = values[c];
    }
    return true;
}

} // namespace utils
