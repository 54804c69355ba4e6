#include "acquisition/recording/LabBook.h"

#include "acquisition/recording/LabBookEventStreamGap.h"
#include "acquisition/recording/LabBookEventWrittenNote.h"
#include "common/writers/LabBookFormat.h"
#include "common/writers/RecordingHeader.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QTime>

#include <cerrno>

quint32 LabBook::emptyNoteCounter = 1;

namespace {

const qint64 msPerDay = 24LL * 60 * 60 * 1000;
// Programs connecting in one second at once; more are not expected.
constexpr int MaxSessionNames = 100;

// The wanted name, then "<name>_2.txt", "<name>_3.txt", ...
QString sessionName(const QString &wanted, int n)
{
    if (n < 2)
        return wanted;
    const QFileInfo info(wanted);
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    return info.dir().filePath(info.completeBaseName() + "_" + QString::number(n) + suffix);
}

} // namespace

LabBook::LabBook(const QString &path, Clock c, QObject *parent)
    : QObject(parent)
    , bookFile(path)
    , bookPath(path)
    , clock(c ? std::move(c) : Clock([] { return QDateTime::currentDateTime(); }))
{
    // Made anew, never opened when it exists: a program connecting in the
    // same second takes the next free name instead of overwriting the book.
    for (int n = 1; n <= MaxSessionNames; ++n) {
        bookFile.setFileName(sessionName(path, n));
        if (bookFile.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !bookFile.exists())
            break;
    }
    bookPath = bookFile.fileName();
    bookOpened = attach(bookFile, bookStream);
    emit onLabbookStarted();
}

LabBook::~LabBook()
{
    close();
}

bool LabBook::open(QFile &file, QTextStream &stream)
{
    // Each line goes to the file as it is written: a failed one can be taken back.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    return attach(file, stream);
}

bool LabBook::attach(QFile &file, QTextStream &stream)
{
    if (!file.isOpen()) {
        // Every note meant for this file would be lost: say so once.
        qCritical().noquote() << "Unable to open the lab book file" << file.fileName();
        return false;
    }
    stream.setDevice(&file);
    stream.setCodec("UTF-8");
    stream.setGenerateByteOrderMark(false);
    return true;
}

QString LabBook::oneLine(QString text)
{
    // A pasted line break would split the entry when the file is read back.
    text.replace('\r', ' ');
    text.replace('\n', ' ');
    return text;
}

void LabBook::writeSessionLine(const QString &line)
{
    if (!bookFile.isOpen())
        return;
    bookStream << oneLine(line) << '\n';
    bookStream.flush();
}

QString LabBook::writeRecordingLine(const QString &line)
{
    if (!recordingFile || !recordingFile->isOpen())
        return recordingFile ? recordingFile->errorString() : QString();
    // At once, as the session lab book: a killed program or a full disk
    // must not leave the recording without its notes (entries are rare).
    const qint64 before = recordingFile->pos();
    errno = 0;
    recordingStream << oneLine(line) << '\n';
    recordingStream.flush();
    if (recordingStream.status() == QTextStream::Ok)
        return QString();
    const int error = errno;
    const QString why = recordingFile->error() != QFileDevice::NoError ? recordingFile->errorString()
                                                                       : qt_error_string(error);
    // What part of the line went in is taken back, so that the file holds
    // whole lines and the next one is tried anew; a file that cannot be cut
    // takes nothing more.
    recordingFile->unsetError();
    if (recordingFile->resize(before))
        recordingStream.resetStatus();
    return why;
}

void LabBook::closeRecordingFile()
{
    if (!recordingFile)
        return;
    recordingStream.setDevice(nullptr); // flushes
    recordingFile->close();
    recordingFile.reset();
}

QString LabBook::textDate(const QDateTime &t)
{
    // English whatever the user's locale: the line is read back by programs.
    return QLocale::c().toString(t, QStringLiteral("ddd MMM d hh:mm:ss yyyy"));
}

QString LabBook::elapsedText(const QDateTime &now) const
{
    qint64 ms = recordingStart.msecsTo(now) % msPerDay;
    if (ms < 0)
        ms += msPerDay;
    return LabBookFormat::timeText(QTime(0, 0).addMSecs(int(ms)));
}

namespace {

QString fileTime(qint64 ms)
{
    return LabBookFormat::timeText(QTime(0, 0).addMSecs(int(ms % msPerDay)));
}

// The line with another relative time (its second field; the first, a
// time, holds no separator).
QString withRelativeTime(const QString &line, const QString &relative)
{
    const QString separator(LabBookFormat::Separator);
    const int first = line.indexOf(separator);
    const int second = first < 0 ? -1 : line.indexOf(separator, first + separator.size());
    if (second < 0)
        return line;
    return line.left(first + separator.size()) + relative + line.mid(second);
}

// An entry placed after it was written to the session lab book, for its tag.
class PlacedEntry : public LabBookEvent
{
public:
    PlacedEntry(LbkEventType_t type, QString line, QString shortText, QString relative)
        : LabBookEvent(type), built(std::move(line)), shortText(std::move(shortText))
    {
        relativeTime = std::move(relative);
    }
    QString buildString() override { return built; }
    QString buildShortString() override { return shortText; }

private:
    QString built;
    QString shortText;
};

} // namespace

void LabBook::stamp(LabBookEvent *entry)
{
    const QDateTime now = clock();
    entry->absoluteTime = LabBookFormat::timeText(now.time());
    entry->mark = 0;
    if (!recording) {
        entry->relativeTime = QString(LabBookFormat::NotRecording);
        return;
    }
    // At its samples in the files, once the device has settled them: a gap
    // before it does not move it late. Until then, its place as known now.
    qint64 provisionalMs = -1;
    entry->mark = recordingMark ? recordingMark(&provisionalMs) : 0;
    entry->relativeTime = provisionalMs >= 0 ? fileTime(provisionalMs) : elapsedText(now);
}

void LabBook::write(LabBookEvent *entry)
{
    write(entry, recording);
}

void LabBook::write(LabBookEvent *entry, bool intoRecording)
{
    const QString line = oneLine(entry->buildString());
    // At once: a kill meanwhile loses no entry.
    writeSessionLine(line);
    lineWritten = true;
    if (intoRecording && entry->mark != 0) {
        // The recording's lab book and its tag wait for the entry's place.
        waiting.push_back({entry->mark, entry->type, line, entry->buildShortString()});
        emit onEventRecorded(line);
        return;
    }
    QString shown = line;
    if (intoRecording) {
        const QString why = writeRecordingLine(line);
        if (!why.isEmpty()) {
            qWarning().noquote() << "Not in the recording's lab book" << recordingFile->fileName() + ":"
                                 << why + "; only in the session lab book:" << line;
            shown += QStringLiteral(" (only in the session lab book; the recording's lab book could not take it: %1)")
                         .arg(why);
        }
    }
    emit onEventRecorded(shown);
    // Only the recording's entries are tagged: one written while it stops
    // would be placed past its samples.
    if (recording)
        emit saveTag(entry);
}

void LabBook::place(quint64 mark, qint64 fileMs)
{
    if (mark == 0)
        return;
    const QString relative = fileTime(std::max<qint64>(0, fileMs));
    // A moment marked for a note still to be typed: the note takes the place.
    if (placeholderPending && pendingPlaceholder.mark == mark) {
        pendingPlaceholder.relativeTime = relative;
        pendingPlaceholder.mark = 0;
    }
    for (auto w = waiting.begin(); w != waiting.end();) {
        if (w->mark != mark) {
            ++w;
            continue;
        }
        Waiting placed = *w;
        placed.line = withRelativeTime(placed.line, relative);
        w = waiting.erase(w);
        writePlaced(placed);
    }
}

void LabBook::writePlaced(const Waiting &w)
{
    const QString why = writeRecordingLine(w.line);
    if (!why.isEmpty()) {
        const QString file = recordingFile ? recordingFile->fileName() : QString();
        qWarning().noquote() << "Not in the recording's lab book" << file + ":" << why
                             << "; only in the session lab book:" << w.line;
    }
    PlacedEntry entry(w.type, w.line, w.shortText, LabBookFormat::fields(w.line).value(1));
    emit saveTag(&entry);
}

void LabBook::onReceiveEvent(LabBookEvent *event)
{
    const std::unique_ptr<LabBookEvent> received(event);
    if (!received)
        return;
    std::unique_ptr<LabBookEventWrittenNote> built;
    LabBookEventPlaceholder *noteToStamp = nullptr;
    LabBookEvent *toStamp = received.get();
    LabBookEvent *toWrite = received.get();

    auto *placeholder = dynamic_cast<LabBookEventPlaceholder *>(event);
    auto *note = dynamic_cast<LabBookEventWrittenNote *>(event);
    if (event->type == LBK_PLACEHOLDER && placeholder) {
        toWrite = nullptr;
        if (placeholderPending) {
            // The older moment was never given its note: keep it as an empty one.
            built = std::make_unique<LabBookEventWrittenNote>();
            pendingPlaceholder.copyContent(built.get());
            built->note = QStringLiteral("empty note %1").arg(emptyNoteCounter++);
            toWrite = built.get();
        }
        placeholder->copyContent(&pendingPlaceholder);
        placeholderPending = true;
        noteToStamp = &pendingPlaceholder;
    } else if (event->type == LBK_WRITTEN_NOTE && note) {
        if (placeholderPending) {
            // The note belongs to the moment marked before: its times, averages and temperature.
            built = std::make_unique<LabBookEventWrittenNote>();
            pendingPlaceholder.copyContent(built.get());
            built->note = note->note;
            placeholderPending = false;
            toStamp = nullptr;
            toWrite = built.get();
        } else {
            noteToStamp = note;
        }
    }

    if (noteToStamp) {
        toStamp = noteToStamp;
        if (temperatureKnown) {
            noteToStamp->hasTemperature = true;
            noteToStamp->temperature = lastTemperature;
        }
    }
    if (toStamp)
        stamp(toStamp);
    if (toWrite)
        write(toWrite);
}

void LabBook::receiveTemperature(double temperature)
{
    temperatureKnown = true;
    lastTemperature = temperature;
}

void LabBook::recordStarted(const QString &recordingPath, const QString &headerTemplate,
                            const QVector<QString> &infos, const QDateTime &start)
{
    closeRecordingFile();
    waiting.clear();
    recording = true;
    recordingFile = std::make_unique<QFile>(recordingPath);
    open(*recordingFile, recordingStream);
    writeRecordingLine(LabBookFormat::headLine("Session lab book file: " + bookPath));

    recordingStart = start.isValid() ? start : clock();
    const QString date = textDate(recordingStart);
    writeRecordingLine(LabBookFormat::headLine("Started recording: " + date));
    writeRecordingLine(LabBookFormat::headLine(QStringLiteral("Lab book notes:")));

    // One line per information text, in order; a template line is never visited twice.
    int index = 0;
    const QStringList lines = headerTemplate.split('\n', Qt::SkipEmptyParts);
    for (const QString &templateLine : lines) {
        if (index >= infos.size())
            break;
        // The lab book matches the placeholder's letter case exactly.
        int found = 0;
        const QString filled =
            recordingheader::fillInfo(templateLine, index, infos.at(index), Qt::CaseSensitive, &found);
        if (found > 0) {
            writeRecordingLine(LabBookFormat::headLine(filled));
            ++index;
        }
    }

    writeSessionLine(LabBookFormat::headLine("Started recording: " + date));
    writeSessionLine(LabBookFormat::headLine("Lab book file for the recording: " + recordingPath));
}

void LabBook::endRecording()
{
    // Its file stays open for the gaps the stop finds.
    recording = false;
}

void LabBook::recordGap(qint64 fileMs, qint64 sinceStartMs, const QString &text)
{
    LabBookEventStreamGap gap(text);
    gap.absoluteTime = LabBookFormat::timeText(recordingStart.addMSecs(sinceStartMs).time());
    gap.relativeTime = LabBookFormat::timeText(QTime(0, 0).addMSecs(int(fileMs % msPerDay)));
    write(&gap, recordingFile && recordingFile->isOpen());
}

void LabBook::stop()
{
    endRecording();
    // Never placed (the recording could not tell): where they were known.
    while (!waiting.empty()) {
        const Waiting w = waiting.front();
        waiting.pop_front();
        writePlaced(w);
    }
    closeRecordingFile();
    writeSessionLine(LabBookFormat::headLine(QStringLiteral("Stopped recording")));
}

void LabBook::close()
{
    if (closed)
        return;
    if (placeholderPending) {
        auto *last = new LabBookEventWrittenNote;
        last->note = QStringLiteral("save on labbook closing");
        onReceiveEvent(last);
    }
    closed = true;
    closeRecordingFile();
    bookStream.setDevice(nullptr); // flushes
    bookFile.close();
    // A connection without a single entry leaves no file behind.
    if (bookOpened && !lineWritten)
        bookFile.remove();
}
