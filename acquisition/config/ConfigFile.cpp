/*
 * Scrambles and descrambles configuration text and turns a stored file into the clean lines the
 * parser reads. Each character travels in a 16-bit little-endian word, shifted into bits 4..11 and
 * XORed with a mask computed at compile time from the fixed table and factor arrays.
 * readConfigLines reads the file with a size bound, descrambles it and splits it into non-empty
 * lines. cleanConfigLine then strips comments and normalises spacing line by line.
 */
#include "acquisition/config/ConfigFile.h"

#include "common/pipeline/BoundedRead.h"
#include "acquisition/config/Converters.h"

namespace utils {

namespace {

// Fixed once for every build that reads our files.
constexpr unsigned short kTable[8] = {0x3A7D, 0x91C4, 0x5E2B, 0xC813, 0x0F66, 0x7B9E, 0xE241, 0x46D8};
// Paired by index with kTable in wordMask.
constexpr unsigned short kFactors[8] = {0x9E37, 0x79B9, 0x7F4A, 0x7C15, 0xF39C, 0xC06A, 0xD1B5, 0x4D3F};

constexpr unsigned short wordMask(const unsigned short *table)
{
    unsigned short mask = 0;
    for (int i = 0; i < 8; ++i)
        mask ^= static_cast<unsigned short>(static_cast<unsigned>(table[i]) * kFactors[i]);
    return mask;
}

unsigned char byteMask(const unsigned short *table)
{
    unsigned short x = 0;
    for (int i = 0; i < 8; ++i)
        x ^= table[i];
    return static_cast<unsigned char>(x & 0xFF);
}

constexpr unsigned short kWordMask = wordMask(kTable);
// Fails the build when the mask's bits 4..11 are all clear or all set, so characters are never
// stored unchanged or merely inverted.
static_assert((kWordMask & 0x0FF0) != 0 && (kWordMask & 0x0FF0) != 0x0FF0,
              "the mask must hide the character bits");

} // namespace

const unsigned short *configTable()
{
    return kTable;
}

unsigned short byteDecrypt(unsigned short w, const unsigned short *table)
{
    return static_cast<unsigned short>(w ^ wordMask(table));
}

unsigned short byteEncrypt(unsigned short w, const unsigned short *table)
{
    // XOR with a fixed mask is its own inverse, so one function serves both directions.
    return byteDecrypt(w, table);
}

unsigned char byteDecrypt(unsigned char c, const unsigned short *table)
{
    return static_cast<unsigned char>(c ^ byteMask(table));
}

unsigned char byteEncrypt(unsigned char c, const unsigned short *table)
{
    return byteDecrypt(c, table);
}

QString decrypt(const QByteArray &bytes)
{
    // Integer division drops a trailing odd byte.
    const int n = bytes.size() / 2;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    QString text(n, Qt::Uninitialized);
    QChar *out = text.data();
    for (int i = 0; i < n; ++i) {
        // The low byte comes first; data is unsigned char, so the shift cannot sign-extend.
        const unsigned short w = static_cast<unsigned short>(data[2 * i] | (data[2 * i + 1] << 8));
        // Only bits 4..11 survive after unmasking; the other bits carry no text.
        out[i] = QChar(static_cast<ushort>((w ^ kWordMask) >> 4 & 0xFF));
    }
    return text;
}

QString decrypt(QByteArray *bytes)
{
    return bytes ? decrypt(*bytes) : QString();
}

QByteArray encrypt(const QString &text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        // Shifting by 4 leaves bits 0..3 and 12..15 zero before masking, so decrypt recovers the
        // character exactly. Code points above 0xFF become '?'.
        const unsigned short w = byteEncrypt(static_cast<unsigned short>((c > 0xFF ? '?' : c) << 4), kTable);
        bytes[2 * i] = static_cast<char>(w & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(w >> 8);
    }
    return bytes;
}

QStringList splitConfigLines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList readConfigLines(const QString &path)
{
    QByteArray bytes;
    switch (readBounded(path, MaxConfigFileBytes, &bytes)) {
    case BoundedRead::CannotOpen:
        throw MessageException(QStringLiteral("Config file ") + path + QStringLiteral(" not found in Corvida/configs folder"));
    case BoundedRead::TooLarge:
        throw MessageException(QStringLiteral("Config file ") + path + QStringLiteral(" is too large to be a configuration"));
    case BoundedRead::Ok:
        break;
    }
    // Lines from CRLF files keep their '\r'; the trimming in cleanConfigLine removes it later.
    return splitConfigLines(decrypt(bytes));
}

QString removeComment(QString s)
{
    s = s.trimmed();
    if (s.isEmpty() || s.startsWith(QLatin1Char('#')))
        return QString();
    const int hash = s.indexOf(QLatin1Char('#'));
    // An inline comment is cut at the first '#', and the text before it is trimmed again.
    return hash < 0 ? s : s.left(hash).trimmed();
}

QString removeDoubleSpace(QString s)
{
    // Repeated passes handle longer runs: four spaces become two after one pass, then one.
    while (s.contains(QLatin1String("  ")))
        s.replace(QLatin1String("  "), QLatin1String(" "));
    return s;
}

QString cleanConfigLine(const QString &entry)
{
    const QString line = removeDoubleSpace(removeComment(entry).trimmed());
    if (line.isEmpty())
        return line;
    QStringList words;
    // Trimming each piece strips tabs at word edges: "a \tb" yields the words "a" and "b", joined
    // as "a b".
    for (const QString &w : line.split(QLatin1Char(' '))) {
        const QString t = w.trimmed();
        if (!t.isEmpty())
            words << t;
    }
    return words.join(QLatin1Char(' '));
}

} // namespace utils
