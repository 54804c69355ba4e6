#pragma once

#include "acquisition/recording/LabBookEventPlaceholder.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTextStream>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>

class LabBookEvent;

// The written record of one device connection: a session lab book that takes
// every entry, and while a recording runs the recording's own lab book. It
// stamps the entries, holds back the moment of a note still to be typed, and
// releases every entry it receives before returning. GUI thread only.
class LabBook : public QObject
{
    Q_OBJECT
public:
    // The local date and time; tests give their own.
    using Clock = std::function<QDateTime()>;

    // The session lab book is made at bookPath, or when that exists (another
    // program connected in the same second) under the next free name
    // ("<name>_2.txt", ...): never opened by two programs.
    explicit LabBook(const QString &bookPath, Clock clock = Clock(), QObject *parent = nullptr);
    ~LabBook() override;

    // Marks an entry made now in the running recording: returns the mark
    // under which its place comes later (place()), 0 when none will (then
    // the time since the start is taken), and sets *provisionalMs to its
    // place as known now (-1 when unknown).
    using Mark = std::function<quint64(qint64 *provisionalMs)>;
    void setRecordingMark(Mark mark) { recordingMark = std::move(mark); }

    // The session lab book's path, as made.
    QString sessionPath() const { return bookPath; }

    // Opens the recording's lab book and writes its head lines. Each text of
    // infos fills the template line holding "$INFO" and its index. `start`:
    // the moment of the start's act (the clock's now when invalid).
    void recordStarted(const QString &recordingPath, const QString &headerTemplate, const QVector<QString> &infos,
                       const QDateTime &start = QDateTime());
    // An entry of the recording whose place was provisional stands at
    // fileMs of the files: the recording's lab book and its tags take it
    // now (the session lab book took it at once). Also during the stop.
    void place(quint64 mark, qint64 fileMs);
    // The recording's stop has begun: from now on entries are stamped and
    // written as outside a recording, and neither its lab book nor its tags
    // take any (but its gaps, below).
    void endRecording();
    // Where the recording's files lack samples, known during the recording
    // or at its stop: an entry at fileMs of the files, stamped with the
    // recording's start + sinceStartMs, into the recording's lab book (until
    // stop()) and the session lab book; a tag only while the recording runs.
    void recordGap(qint64 fileMs, qint64 sinceStartMs, const QString &text);
    // The stop is over: closes the recording's lab book and marks the stop
    // in the session lab book.
    void stop();
    // Writes a pending placeholder, closes the session lab book and removes it
    // when no entry went into it. The destructor calls it.
    void close();

    // The number the next superseded placeholder's note will carry; one count
    // for every lab book of the process.
    static quint32 emptyNoteCounterValue() { return emptyNoteCounter; }

public slots:
    void onReceiveEvent(LabBookEvent *event);
    void receiveTemperature(double temperature);

signals:
    // The line written, as shown to the user: one the recording's lab book
    // could not take (a full disk) says so after it.
    void onEventRecorded(QString line);
    void onLabbookStarted();
    // An entry written into the running recording, for its tags.
    void saveTag(LabBookEvent *event);

private:
    QString elapsedText(const QDateTime &now) const;
    void stamp(LabBookEvent *entry);
    void write(LabBookEvent *entry);
    void write(LabBookEvent *entry, bool intoRecording);
    void writeSessionLine(const QString &line);
    // Why the recording's lab book could not take the line; empty when it did.
    QString writeRecordingLine(const QString &line);
    void closeRecordingFile();
    // Opens the file (emptied, unbuffered) and attaches the stream.
    static bool open(QFile &file, QTextStream &stream);
    // Attaches the stream to the open file; a file that is not open is logged once.
    static bool attach(QFile &file, QTextStream &stream);
    static QString oneLine(QString text);
    static QString textDate(const QDateTime &t);

    QFile bookFile;
    QTextStream bookStream;
    QString bookPath;
    bool recording = false;
    QDateTime recordingStart;
    std::unique_ptr<QFile> recordingFile;
    QTextStream recordingStream;
    bool lineWritten = false;
    bool temperatureKnown = false;
    double lastTemperature = 0;
    bool placeholderPending = false;
    LabBookEventPlaceholder pendingPlaceholder;
    Clock clock;
    Mark recordingMark;
    // Lines of the recording waiting for their place, in the order made.
    struct Waiting {
        quint64 mark = 0;
        LbkEventType_t type = LBK_WRITTEN_NOTE;
        QString line;
        QString shortText;
    };
    std::deque<Waiting> waiting;
    // Into the recording's lab book, and its tag.
    void writePlaced(const Waiting &w);
    bool bookOpened = false;
    bool closed = false;

    static quint32 emptyNoteCounter;
};
