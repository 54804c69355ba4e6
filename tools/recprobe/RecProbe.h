#pragma once

#include <QStringList>

class QTextStream;

// A look into a recording as the analysis program opens it:
//   recprobe HEADER [--samples FIRST COUNT] [--load FIRST LAST] [--markers]
// prints "status N", the header's fields, the size and the channel count as
// "name: value" lines, then, in the order the options are given, the samples
// FIRST .. FIRST + COUNT - 1 (one line per instant: its index and every
// channel's value), what the section loader makes of [FIRST, LAST) (one line
// per channel's model) and the lab book's markers (one line each).
namespace recprobe {

// Exit status of a command line that is not understood.
constexpr int UsageError = 64;

// The command line (arguments without the program name); 0 when the
// recording opened, 1 when not (its status is printed all the same).
// "export" first runs runExport() with the rest.
int run(const QStringList &args, QTextStream &out, QTextStream &err);

//   recprobe export HEADER FOLDER NAME dat|csv|abf [--time] [--cut INDEX]
// writes the recording into FOLDER/NAME through the export job's chain
// (reader, file producer, manager, writer; --cut filters a raw export) and
// prints the new header's path; 0 when written whole.
int runExport(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace recprobe
