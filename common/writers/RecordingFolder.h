#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Where the lab books of a connection and of a recording are written, so that
// the program reading a recording finds them where they were put.
namespace utils {

// The session lab book of a connection started at `when`, under `home`.
QString sessionLabBookPath(const QString &home, const QDateTime &when);
// A recording's lab book: its folder (ending with "/") + the recording name
// up to its last "." (the whole name without one) + "_lab_book.txt".
QString recordingLabBookPath(const QString &folder, const QString &name);

// The file system's limit on one name, in bytes.
constexpr int NameMaxBytes = 255;
// The longest name among the files of a recording called `name`, in the bytes
// the file system stores: its header, its lab book and its data files (the
// suffixes after the name, the longest each format writes). The recording's
// folder ("name", "name_01", ...) is shorter than any of them; a working
// folder ("name_01.incomplete") may not be.
int longestFileNameBytes(const QString &name, const QStringList &dataSuffixes);
// What the user is told when a recording's files would pass the limit.
QString nameTooLongText(int longestBytes);
// The same when its working folder, the name followed by `suffix`, would.
QString folderNameTooLongText(int bytes, const QString &suffix);

// Something has this name: a file, a folder or a link, also one whose
// target is gone. A folder made for a recording or a run takes none of them.
bool isNameTaken(const QString &path);

// Makes one folder where nothing has its name, never one made meanwhile by
// another: Made here; Taken (something has the name, or took it meanwhile:
// another name is to be tried); Failed (errno says why).
enum class NewFolder { Made, Taken, Failed };
NewFolder makeNewFolder(const QString &path);

} // namespace utils
