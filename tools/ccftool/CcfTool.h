#pragma once

#include <QString>
#include <QStringList>

class Config;
class QTextStream;

// The configuration tool for people who write configuration files:
//   ccftool encode PLAIN OUT      plain text -> scrambled file
//   ccftool decode SCRAMBLED OUT  scrambled file -> plain text
//   ccftool check FILE            parse a scrambled file, print its status and a summary
namespace ccftool {

// Scrambles the bytes of `plainPath` (taken as Latin-1) into `outPath`.
// False with a message in `error` when a file cannot be read or written.
bool encodeFile(const QString &plainPath, const QString &outPath, QString *error);
// Descrambles `scrambledPath` into `outPath`, one byte per character.
bool decodeFile(const QString &scrambledPath, const QString &outPath, QString *error);

// First line: "SUCCESS" or the parse error with its line; on success a summary follows.
QString checkReport(const QString &path, bool *success);
// Bytes, protocols with their frame sizes, channel counts, ranges, sampling rates,
// and every tab with its groups and their component names.
QString summary(const Config &config);

// The command line (arguments without the program name); returns the exit status.
int run(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace ccftool
