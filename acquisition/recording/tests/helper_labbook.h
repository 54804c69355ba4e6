#pragma once

// A lab book in a temporary folder on a clock the test moves, with everything
// it announces recorded, and makers for the entries the senders build.

#include "acquisition/recording/LabBook.h"
#include "acquisition/recording/LabBookEventDisplayFilter.h"
#include "acquisition/recording/LabBookEventRCEstimation.h"
#include "acquisition/recording/LabBookEventWrittenNote.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace labbooktest {

inline QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith('\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split('\n');
}

inline LabBookEventPlaceholder *placeholder(int channel, double current, const QString &cu, double voltage,
                                            const QString &vu)
{
    auto *e = new LabBookEventPlaceholder;
    e->setAverages(channel, current, cu, voltage, vu);
    return e;
}

inline LabBookEventWrittenNote *note(const QString &text, int channel = 0)
{
    auto *e = new LabBookEventWrittenNote;
    e->note = text;
    e->channel = channel;
    return e;
}

inline LabBookEventRCEstimation *rcEstimation(int channel, double r, const QString &ru, double c, const QString &cu)
{
    auto *e = new LabBookEventRCEstimation;
    e->channel = channel;
    e->resistance = r;
    e->resistanceUnit = ru;
    e->capacitance = c;
    e->capacitanceUnit = cu;
    return e;
}

inline LabBookEventDisplayFilter *filterOff()
{
    return new LabBookEventDisplayFilter;
}

struct Book
{
    struct Tag {
        QString relativeTime;
        QString shortText;
    };

    explicit Book(const QString &sessionPath = QString())
        : path(sessionPath.isEmpty() ? dir.filePath("labs.txt") : sessionPath)
    {
        book = std::make_unique<LabBook>(path, [this] { return now; });
        QObject::connect(book.get(), &LabBook::onEventRecorded, [this](const QString &line) { lines << line; });
        // A tag receiver reads the entry during the call, as the ABF writer does.
        QObject::connect(book.get(), &LabBook::saveTag, [this](LabBookEvent *e) {
            tags.append({e->relativeTime, e->buildShortString()});
        });
    }

    void send(LabBookEvent *event) { book->onReceiveEvent(event); }
    void advanceMs(qint64 ms) { now = now.addMSecs(ms); }
    QStringList session() const { return fileLines(path); }

    QTemporaryDir dir;
    QDateTime now{QDate(2024, 1, 3), QTime(10, 15, 2, 345)};
    QString path;
    QStringList lines;
    QVector<Tag> tags;
    std::unique_ptr<LabBook> book; // goes first: closing may still announce a line
};

} // namespace labbooktest
