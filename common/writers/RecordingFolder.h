#pragma once

#include <QDateTime>
#include <QString>

// Where the lab books of a connection and of a recording are written, so that
// the program reading a recording finds them where they were put.
namespace utils {

// The session lab book of a connection started at `when`, under `home`.
QString sessionLabBookPath(const QString &home, const QDateTime &when);
// A recording's lab book: its folder (ending with "/") + the recording name
// up to its last "." (the whole name without one) + "_lab_book.txt".
QString recordingLabBookPath(const QString &folder, const QString &name);

} // namespace utils
