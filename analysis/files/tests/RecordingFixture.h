#pragma once

// Recordings for tests, made the way the acquisition program makes them: the
// common writers write header and data from packets, the lab book writes its
// lines from lab-book entries. Only broken files are made byte by byte, by the
// tests that break them.
//
//   fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format::Abf); // 4 channels, 10 kHz, 1,000 samples
//   spec.notes.push_back(fixture::note(1500, "seal ok", 2));
//   const fixture::Recording r = fixture::write(spec);   // r.header: the ".glv" to open
//   float expected = spec.current(i, c);                 // what sample i of device channel c holds

#include "common/writers/AbfDataWriter.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class LabBookEvent;

namespace fixture {

enum class Format { Dat, Csv, Abf };

// A lab-book entry and when it is made, in ms after the recording started.
// make() builds the entry the lab book then takes.
struct Note
{
    qint64 atMs;
    std::function<LabBookEvent *()> make;
};

// A written note on a channel (from 1), with a mean current of 12.5 pA and a mean voltage of 100 mV.
Note note(qint64 atMs, const QString &text, int channel = 1);

// The lines the reader keys on: model, channels, range, rate, bandwidth, start time.
QString defaultTemplate(int channels);
// Range "200 pA", the rate in Hz as "<rate> Hz", bandwidth "1 kHz".
QVector<QString> defaultInfos(double rateHz);
// 200 pA, 2-byte values, voltage codes 0..65535 at 0.25 mV (8191.875 mV full scale).
AbfScale_t defaultScale();

// Distinct, exactly representable values: current of device channel c at sample i.
float defaultCurrent(qint64 sample, int channel);
// Applied voltage in mV.
float defaultVoltage(qint64 sample);

struct Spec
{
    Format format = Format::Dat;
    QString folder;                 // the recording folder goes here; ends with "/"
    QString name = QStringLiteral("Data");
    int channels = 4;               // device current channels
    QVector<bool> switchedOff;      // one per channel (missing: recorded)
    double rateHz = 10000;
    qint64 samples = 1000;
    qint64 samplesPerFile = 0;      // 0: one data file (one ABF segment)
    std::function<float(qint64, int)> current = defaultCurrent;
    std::function<float(qint64)> voltage = defaultVoltage;
    QString headerTemplate;         // empty: defaultTemplate(channels)
    QVector<QString> infos;         // empty: defaultInfos(rateHz)
    AbfScale_t scale = defaultScale();
    std::vector<Note> notes;
    bool labBook = true;            // false: no lab book at all
};

struct Recording
{
    bool ok = false;
    QString folder;  // with its final "/"
    QString header;  // the ".glv"
    QString base;    // folder + name: the stem of the data files
    QString labBook; // empty when none was written
    QVector<int> active; // device channels recorded
};

// A spec of the given format whose recording goes into the folder.
Spec specIn(const QString &folder, Format format = Format::Dat);

Recording write(const Spec &spec);

// The recording made an older one: its header becomes the given version 1.0
// text and ABF files take that version's names (base + ".CH1.abf", ...).
bool asVersion10(const Recording &recording, const QString &headerText);

// A value as a CSV file keeps it (6 significant digits) and as it is read back.
float asCsv(float value);

} // namespace fixture
