// recprobe export: a recording streamed into a new one by the export job's chain.
#include "tools/recprobe/RecProbe.h"

#include "analysis/files/MultiFileReader.h"
#include "analysis/files/export/BinaryDataWriter.h"
#include "analysis/files/export/ExportJob.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>
#include <QThreadPool>

#include <memory>

namespace recprobe {

namespace {

const char *const ExportUsage = "usage: recprobe export HEADER FOLDER NAME dat|csv|abf [--time] [--cut INDEX]";

} // namespace

// Checks HEADER FOLDER NAME TYPE and the options, opens the recording, makes and starts the writer
// for the type, then runs the export job on a local event loop until it finishes. The exit code is
// 64 for usage, 1 for any failure, and 0 with the new header's path printed.
int runExport(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const QStringList types{QStringLiteral("dat"), QStringLiteral("csv"), QStringLiteral("abf")};
    if (args.size() < 4 || !types.contains(args.at(3))) {
        err << ExportUsage << '\n';
        return UsageError;
    }
    const int fileType = types.indexOf(args.at(3)); // the export dialogs' numbering
    bool timeColumn = false;
    bool cutGiven = false;
    int cut = 0;
    // --time may repeat; --cut needs a following integer and is accepted only when the type equals
    // ExportJob::Dat, otherwise it is a usage error, and a second --cut replaces the first.
    for (int i = 4; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--time")) {
            timeColumn = true;
        } else if (args.at(i) == QLatin1String("--cut") && i + 1 < args.size() && fileType == ExportJob::Dat) {
            bool ok = false;
            cut = args.at(++i).toInt(&ok);
            if (!ok) {
                err << ExportUsage << '\n';
                return UsageError;
            }
            cutGiven = true;
        } else {
            err << ExportUsage << '\n';
            return UsageError;
        }
    }

    MultiFileReader reader(args.at(0));
    if (reader.getStatus() != MultiFileReader::Opened) {
        err << "recprobe: cannot open " << args.at(0) << ": status " << reader.getStatus() << '\n';
        return 1;
    }
    std::unique_ptr<pnq::DataWriter> writer(ExportJob::makeWriter(fileType, reader.getHeader()));
    // The cast relies on cutGiven, which is set only for the Dat type; an index the writer rejects
    // is reported with the range of indexes that FirTable holds.
    if (cutGiven && !static_cast<pnq::BinaryDataWriter *>(writer.get())->setCutFrequency(cut)) {
        err << "recprobe: no cut frequency of index " << cut << " (0 to "
            << FirTable::cutFrequencies().size() - 1 << ")\n";
        return UsageError;
    }
    writer->writer()->setFileDir(args.at(1) + QLatin1Char('/'));
    writer->writer()->setFileName(args.at(2));
    // As the program's exports: an export that does not end whole says so by its folder's name.
    writer->writer()->setWorkingFolder(true);
    if (!writer->startSaving(ExportJob::readHeaderText(reader.getHeaderFilePath()), {}, reader.getLabbookFileName(),
                             timeColumn)) {
        // The reason, when the writer refused before writing anything.
        const QString why = writer->writer()->startRefusal();
        if (!why.isEmpty())
            err << "recprobe: export refused: " << why << '\n';
        else
            err << "recprobe: cannot write the export into " << args.at(1) << '\n';
        return 1;
    }
    // The producer, the manager and the writer's worker run at once.
    QThreadPool *pool = QThreadPool::globalInstance();
    // Leaves room for three tasks beyond those already running: a maximum of 2 with none active
    // becomes 3, and a larger maximum is kept.
    pool->setMaxThreadCount(qMax(pool->maxThreadCount(), pool->activeThreadCount() + 3));
    QString written;
    bool failed = false;
    bool named = false;
    {
        // The job takes the producer and the writer, which the unique_ptr releases to it; the
        // results are read inside this block because the job is destroyed at its end. If start()
        // fails, 1 is returned without entering the loop.
        ExportJob job(std::make_unique<FileReaderProducer>(&reader), writer.release());
        QEventLoop loop;
        QObject::connect(&job, &ExportJob::finished, &loop, &QEventLoop::quit);
        if (!job.start())
            return 1;
        loop.exec();
        failed = !job.isWhole();
        named = job.hasFinalName();
        written = job.getWriter()->getHeaderFileName();
    } // the writer's files are closed with it
    if (failed) {
        err << "recprobe: the export could not be written whole\n";
        return 1;
    }
    // A whole export whose folder kept its working name still counts as a failure and is reported
    // with that folder's path.
    if (!named) {
        err << "recprobe: the export was written whole, but its folder keeps its working name: "
            << QFileInfo(written).path() << '\n';
        return 1;
    }
    out << written << '\n';
    out.flush();
    return 0;
}

} // namespace recprobe
