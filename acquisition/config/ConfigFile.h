#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Configuration files are stored scrambled: one 16-bit word per character,
// least significant byte first, the character in bits 4..11 of the word XOR
// a mask that depends only on the fixed table below.
namespace utils {

// The program's fixed scramble table (eight entries). Changing it makes every
// stored configuration file unreadable.
const unsigned short *configTable();

// One word XOR the mask of `table` (eight entries, each times its own fixed factor).
// Its own inverse: byteEncrypt is the same operation.
unsigned short byteDecrypt(unsigned short w, const unsigned short *table);
unsigned short byteEncrypt(unsigned short w, const unsigned short *table);
// One byte XOR the low byte of the XOR of the eight entries (no factors).
unsigned char byteDecrypt(unsigned char c, const unsigned short *table);
unsigned char byteEncrypt(unsigned char c, const unsigned short *table);

// Descrambles a whole stored file: one Latin-1 character per 16-bit word; a trailing odd byte is ignored.
QString decrypt(const QByteArray &bytes);
QString decrypt(QByteArray *bytes);
// Scrambles a text for storage; characters beyond Latin-1 are stored as '?'.
QByteArray encrypt(const QString &text);

// The text split at "\n" with the empty parts dropped.
QStringList splitConfigLines(const QString &text);
// Reads and descrambles the file at `path` into its lines. Throws MessageException
// "Config file <path> not found in Corvida/configs folder" when it cannot be opened,
// and "Config file <path> is too large to be a configuration" beyond MaxConfigFileBytes.
QStringList readConfigLines(const QString &path);

// Trimmed text before the first '#'; empty for a blank or comment line.
QString removeComment(QString s);
// Runs of spaces reduced to one space; tabs are left alone.
QString removeDoubleSpace(QString s);
// A line as the parser sees it: no comment, trimmed, words separated by one space.
QString cleanConfigLine(const QString &entry);

} // namespace utils
