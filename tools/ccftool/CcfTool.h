#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// The configuration tool for people who write configuration files:
//   ccftool encode PLAIN OUT      plain text -> scrambled file
//   ccftool decode SCRAMBLED OUT  scrambled file -> plain text
//   ccftool check FILE            parse a scrambled file: its status, a summary and
//                                 warnings (exit 0 clean, 1 parse error, 2 warnings)
namespace ccftool {

// Exit status of a command line that is not understood.
constexpr int UsageError = 64;

// Scrambles the bytes of `plainPath` (taken as Latin-1) into `outPath`.
// False with a message in `error` when a file cannot be read or written.
bool encodeFile(const QString &plainPath, const QString &outPath, QString *error);
// Descrambles `scrambledPath` into `outPath`, one byte per character.
bool decodeFile(const QString &scrambledPath, const QString &outPath, QString *error);

// Why `bytes` cannot be encoded (it is scrambled already, or not text), or empty.
QString plainInputProblem(const QString &path, const QByteArray &bytes);
// Why `bytes` cannot be decoded (plain text, or no scrambled text), or empty.
QString scrambledInputProblem(const QString &path, const QByteArray &bytes);

// The command line (arguments without the program name); returns the exit status.
int run(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace ccftool
