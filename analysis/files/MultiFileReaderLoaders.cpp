// The loaders that find a recording's data files by name and its lab book.
#include "analysis/files/AbfDataReader.h"
#include "analysis/files/BufferedCsvReader.h"
#include "analysis/files/BufferedDataReader.h"
#include "analysis/files/MarkerStore.h"
#include "analysis/files/MultiFileReader.h"
#include "common/writers/LabBookFormat.h"
#include "common/writers/RecordingFolder.h"

#include <QFile>

namespace {

// "_000", "_001", ...: at least three digits.
QString numbered(int n)
{
    return QString::asprintf("_%03d", n);
}

QFile *openForReading(const QString &path)
{
    auto *file = new QFile(path);
    if (file->open(QIODevice::ReadOnly))
        return file;
    delete file;
    return nullptr;
}

} // namespace

void MultiFileReader::loadDatFile()
{
    loadNumbered(QStringLiteral(".dat"), [this](QFile *file) -> DataReader * {
        return new BufferedDataReader(file, channelsCount);
    });
}

void MultiFileReader::loadCsvFile()
{
    loadNumbered(QStringLiteral(".csv"), [this](QFile *file) -> DataReader * {
        return new BufferedCsvReader(file, channelsCount);
    });
}

void MultiFileReader::loadNumbered(const QString &extension, const std::function<DataReader *(QFile *)> &readerOf)
{
    size = 0;
    // The first number without a file ends the recording.
    for (int n = 0;; ++n) {
        QFile *file = openForReading(basePath + numbered(n) + extension);
        if (!file)
            break;
        DataReader *reader = readerOf(file);
        segments.append({reader, 0, size, size + reader->getRows()});
        size += reader->getRows();
    }
}

void MultiFileReader::loadAbfFileV10()
{
    size = 0;
    // Channel files are numbered from 0 or from 1.
    const int from = QFile::exists(basePath + QStringLiteral(".CH0.abf")) ? 0 : 1;
    for (int c = 0; c < channelsCount - 1; ++c) {
        auto *reader = new AbfDataReader(new QFile(basePath + QStringLiteral(".CH%1.abf").arg(from + c)), 2);
        segments.append({reader, c, 0, reader->getSize()});
        size = reader->getSize();
    }
}

bool MultiFileReader::loadAbfFileV20()
{
    size = 0;
    int position = 0;
    int reference = -1;
    for (int c = 1; c <= header.switchedOff.size(); ++c) {
        long long rows = 0;
        int files = 0;
        for (int s = 0;; ++s) {
            const QString path = basePath + QString::asprintf("_CH%03d_%03d.abf", c, s);
            if (!QFile::exists(path))
                break;
            auto *reader = new AbfDataReader(new QFile(path), 2);
            if (!reader->ok()) {
                delete reader;
                status = UnreadableAbf;
                return false;
            }
            segments.append({reader, position, rows, rows + reader->getSize()});
            rows += reader->getSize();
            ++files;
        }
        if (files == 0)
            continue; // switched off when recorded
        if (reference < 0) {
            size = rows;
            reference = files;
        } else if (files != reference) {
            status = UnevenSegments;
            return false;
        }
        ++position;
    }
    return true;
}

void MultiFileReader::loadLabBook()
{
    // The acquisition program names the lab book after the recording name up
    // to its last ".", so "a.b.c" has "a.b_lab_book.txt".
    QString path = basePath + LabBookFormat::FileSuffix;
    if (!QFile::exists(path)) {
        const int slash = basePath.lastIndexOf(QLatin1Char('/'));
        const QString other = utils::recordingLabBookPath(basePath.left(slash + 1), basePath.mid(slash + 1));
        if (QFile::exists(other))
            path = other;
    }
    labBookFileName = path;
    QFile file(path);
    existMarkers = file.open(QIODevice::ReadOnly);
    if (!existMarkers)
        return;
    markerStore = new MarkerStore;
    // Entry lines are short; a longer line is cut, so no line can fill the memory.
    constexpr qint64 MaxLineBytes = 1 << 16;
    while (!file.atEnd()) {
        QByteArray line = file.readLine(MaxLineBytes);
        if (line.isEmpty())
            break;
        if (!line.endsWith('\n')) {
            // The rest of a cut line is skipped.
            while (!file.atEnd()) {
                const QByteArray rest = file.readLine(MaxLineBytes);
                if (rest.isEmpty() || rest.endsWith('\n'))
                    break;
            }
        }
        const QString text = QString::fromUtf8(line).simplified();
        if (!text.isEmpty())
            markerStore->ParseMark(text);
    }
}
