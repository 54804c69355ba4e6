/*
 * Builds test recordings with the same writers and lab book that acquisition uses. A writer is
 * chosen by format, and its clock is driven by the count of samples written, so every
 * samplesPerFile samples look one minute later and the writer starts a new file. Samples come from
 * the spec's current and voltage functions and are fed in batches that never cross a file end.
 * After the data is stopped, notes are replayed into a lab book, each one at Start plus its
 * offset. asVersion10 later rewrites the header and renames ABF files in place.
 */
#include "analysis/files/tests/RecordingFixture.h"

#include "acquisition/recording/LabBook.h"
#include "acquisition/recording/LabBookEventWrittenNote.h"
#include "common/writers/BinaryDataWriter.h"
#include "common/writers/CsvDataWriter.h"
#include "common/testsupport/AbfWriter.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace fixture {

namespace {

// A fixed start time shared by the writer's clock and the lab book, so both carry the same
// timestamps.
const QDateTime Start(QDate(2024, 3, 5), QTime(14, 7, 9, 250));

// The acquisition program's lab-book name: the recording name up to its last ".".
QString labBookPath(const QString &folder, const QString &name)
{
    // For example, "Data.x" gives "Data_lab_book.txt", "a.b.c" gives "a.b_lab_book.txt", and
    // "Data" gives "Data_lab_book.txt".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return folder + (dot < 0 ? name : name.left(dot)) + QStringLiteral("_lab_book.txt");
}

std::unique_ptr<DataWriter> makeWriter(const Spec &spec)
{
    // Dat, like any value that no case matches, falls through to the binary writer after the
    // switch.
    switch (spec.format) {
    case Format::Csv:
        return std::make_unique<CsvDataWriter>(spec.channels, 1, spec.rateHz, spec.switchedOff);
    case Format::Abf:
        return std::make_unique<AbfDataWriter>(spec.channels, 1, spec.rateHz, spec.switchedOff, spec.scale);
    case Format::Dat:
        break;
    }
    return std::make_unique<BinaryDataWriter>(spec.channels, 1, spec.rateHz, spec.switchedOff);
}

} // namespace

Note note(qint64 atMs, const QString &text, int channel)
{
    // text and channel are captured by value, so make() still works after note() returns, and each
    // call allocates a fresh entry.
    return {atMs, [text, channel]() -> LabBookEvent * {
                auto *n = new LabBookEventWrittenNote;
                n->note = text;
                n->setAverages(channel, 12.5, QStringLiteral("pA"), 100, QStringLiteral("mV"));
                return n;
            }};
}

// For example, sample 1 on channel 2 gives (7 + 26) % 8192 - 4096 = -4063, which divided by 64 is
// -63.484375.
float defaultCurrent(qint64 sample, int channel)
{
    // Steps of 1/64 pA within +-64 pA, different in every channel.
    return float((sample * 7 + channel * 13) % 8192 - 4096) / 64.0f;
}

float defaultVoltage(qint64 sample)
{
    // The result repeats every 400 samples over -200 to 199 mV; for example, sample 450 gives 50 -
    // 200 = -150.
    return float(sample % 400) - 200.0f;
}

QString defaultTemplate(int channels)
{
    // Only %1 is filled here; the $ placeholders are left in the text for the writer's
    // startSaving.
    return QStringLiteral("Corvida Tessa four-channel nanopore amplifier\n"
                          "Channels: %1\n"
                          "Range: $INFO0\n"
                          "Sampling frequency (SR): $INFO1\n"
                          "Final bandwidth: $INFO2\n"
                          "Acquisition start time: $DATE $TIME\n")
        .arg(channels);
}

QVector<QString> defaultInfos(double rateHz)
{
    // With 12 significant digits, 10000 becomes "10000 Hz" and 12500.5 becomes "12500.5 Hz".
    return {QStringLiteral("200 pA"), QString::number(rateHz, 'g', 12) + QStringLiteral(" Hz"),
            QStringLiteral("1 kHz")};
}

AbfScale_t defaultScale()
{
    return testScale();
}

Spec specIn(const QString &folder, Format format)
{
    Spec spec;
    // The folder always ends with "/" because names are appended to it directly.
    spec.folder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    spec.format = format;
    return spec;
}

float asCsv(float value)
{
    char text[32];
    // "%g" keeps six significant digits, so 1.2345678 prints as "1.23457" and reads back as
    // 1.23457f.
    std::snprintf(text, sizeof text, "%g", double(value));
    return std::strtof(text, nullptr);
}

Recording write(const Spec &spec)
{
    Recording r;
    const std::unique_ptr<DataWriter> writer = makeWriter(spec);
    // One minute per file: the writers start a new file at the first batch a minute after the last.
    const qint64 t0 = Start.toMSecsSinceEpoch();
    // Without splitting, samples + 1 keeps every sample index below perFile, so the clock never
    // leaves t0 and no batch meets a file end.
    const qint64 perFile = spec.samplesPerFile > 0 ? spec.samplesPerFile : spec.samples + 1;
    DataWriter *w = writer.get();
    // The clock adds whole minutes: with perFile 300 and 600 samples written, it returns t0 +
    // 120000.
    writer->setClock([w, t0, perFile] { return t0 + qint64(w->getWrittenSamples()) / perFile * 60000; });
    writer->setFileDir(spec.folder);
    writer->setFileName(spec.name);
    writer->setSplitRequest(spec.samplesPerFile > 0);
    writer->setSplitEveryMinutes(1);
    const QString headerTemplate = spec.headerTemplate.isEmpty() ? defaultTemplate(spec.channels) : spec.headerTemplate;
    const QVector<QString> infos = spec.infos.isEmpty() ? defaultInfos(spec.rateHz) : spec.infos;
    // On failure r keeps ok false and no paths are set.
    if (!writer->startSaving(headerTemplate, infos))
        return r;
    r.folder = writer->getSavePath();
    r.base = r.folder + spec.name;
    r.header = r.base + QStringLiteral(".glv");
    r.active = writer->getActiveChannels();

    const qint64 batchSize = qMin<qint64>(perFile, 10000);
    std::vector<DataPacket> batch;
    for (qint64 first = 0; first < spec.samples;) {
        // Batches end at file ends, so that each file holds samplesPerFile samples.
        const qint64 fileEnd = (first / perFile + 1) * perFile;
        // With 1000 samples and perFile 300, the batch starting at 0 has min(300, 1000, 300) = 300
        // samples, and the one starting at 900 has min(300, 100, 300) = 100.
        const qint64 n = qMin(qMin(batchSize, spec.samples - first), fileEnd - first);
        // Each batch is refilled with n new packets of the device channel count.
        batch.assign(std::size_t(n), DataPacket(spec.channels, 1));
        for (qint64 k = 0; k < n; ++k) {
            DataPacket &p = batch[std::size_t(k)];
            for (int c = 0; c < spec.channels; ++c)
                p.setValue(c, spec.current(first + k, c));
            p.setVc(spec.voltage(first + k));
        }
        writer->receiveBuffer(&batch);
        first += n;
    }
    writer->stopSaving();
    // Only the ABF writer passes this cast, and it is also closed explicitly after stopSaving.
    if (auto *abf = qobject_cast<AbfDataWriter *>(writer.get()))
        abf->closeAbfFile();

    if (spec.labBook) {
        QDateTime now = Start;
        // The lab book reads now by reference, so setting now before each onReceiveEvent stamps
        // each note at Start plus atMs.
        LabBook book(r.folder + QStringLiteral("session_lab_book.txt"), [&now] { return now; });
        r.labBook = labBookPath(r.folder, spec.name);
        book.recordStarted(r.labBook, headerTemplate, infos);
        for (const Note &n : spec.notes) {
            now = Start.addMSecs(n.atMs);
            book.onReceiveEvent(n.make());
        }
        book.stop();
    }
    r.ok = true;
    return r;
}

bool asVersion10(const Recording &recording, const QString &headerText)
{
    QFile header(recording.header);
    if (!header.open(QIODevice::WriteOnly | QIODevice::Truncate) || header.write(headerText.toUtf8()) < 0)
        return false;
    for (int k = 0; k < recording.active.size(); ++k) {
        // With device channel 1 switched off, active[1] is device channel 2, so
        // "Data_CH003_000.abf" becomes "Data.CH2.abf".
        const QString abf = recording.base + QString::asprintf("_CH%03d_000.abf", recording.active.at(k) + 1);
        // Missing files are skipped; a failed rename returns false and keeps the renames already
        // done.
        if (QFile::exists(abf) && !QFile::rename(abf, recording.base + QStringLiteral(".CH%1.abf").arg(k + 1)))
            return false;
    }
    return true;
}

} // namespace fixture
