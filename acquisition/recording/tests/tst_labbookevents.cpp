// Lab-book entries: the line each kind writes (read back by the analysis
// program, so compared to the character) and its short tag text.
#include "acquisition/recording/LabBookEventDisplayFilter.h"
#include "acquisition/recording/LabBookEventEventsDetection.h"
#include "acquisition/recording/LabBookEventHistogram.h"
#include "acquisition/recording/LabBookEventIVGraph.h"
#include "acquisition/recording/LabBookEventMembraneMonitor.h"
#include "acquisition/recording/LabBookEventNoiseReport.h"
#include "acquisition/recording/LabBookEventRCEstimation.h"
#include "acquisition/recording/LabBookEventWrittenNote.h"

#include <QtTest>
#include <memory>

using EventPtr = std::shared_ptr<LabBookEvent>;
// Lets the event pointer be a QTest data column in renderings_data.
Q_DECLARE_METATYPE(EventPtr)

namespace {

// Every full line below begins with the two stamped times joined by the separator.
const QString stamp = QStringLiteral("10:15:02.345, Not Recording, ");

template <typename T>
std::shared_ptr<T> stamped()
{
    // Fixed times keep the expected lines exact; the relative time reads 'Not Recording', as it
    // does outside a recording.
    auto e = std::make_shared<T>();
    e->absoluteTime = QStringLiteral("10:15:02.345");
    e->relativeTime = QStringLiteral("Not Recording");
    return e;
}

template <typename T>
std::shared_ptr<T> averages(int channel, double current, const QString &cu, double voltage, const QString &vu)
{
    auto e = stamped<T>();
    e->setAverages(channel, current, cu, voltage, vu);
    return e;
}

std::shared_ptr<LabBookEventWrittenNote> note(const QString &text)
{
    // Every note built here carries channel 2 and these averages, so the rows differ only in the
    // note text.
    auto e = averages<LabBookEventWrittenNote>(2, 1.5e-10, "A", 0.05, "V");
    e->note = text;
    return e;
}

std::shared_ptr<LabBookEventRCEstimation> rc(double r, const QString &ru, double c, const QString &cu)
{
    auto e = stamped<LabBookEventRCEstimation>();
    e->channel = 1;
    e->resistance = r;
    e->resistanceUnit = ru;
    e->capacitance = c;
    e->capacitanceUnit = cu;
    return e;
}

std::shared_ptr<LabBookEventDisplayFilter> filter(bool on, double f, const QString &unit)
{
    auto e = stamped<LabBookEventDisplayFilter>();
    e->filterActive = on;
    e->cutFrequency = f;
    e->frequencyUnit = unit;
    return e;
}

std::shared_ptr<LabBookEventIVGraph> iv(bool valid, double vrev)
{
    auto e = stamped<LabBookEventIVGraph>();
    e->channel = 1;
    e->conductance = 2.5;
    e->conductanceUnit = "nS";
    e->currentOffset = -3;
    e->currentOffsetUnit = "pA";
    e->reversePotential = vrev;
    e->reversePotentialUnit = "mV";
    e->reversePotentialValid = valid;
    return e;
}

} // namespace

class TestLabBookEvents : public QObject
{
    Q_OBJECT
private slots:
    void renderings_data();
    void renderings();
    void copyContentForms();
};

void TestLabBookEvents::renderings_data()
{
    // The type column pins each kind's number: placeholder 0, note 1, display filter 2, membrane
    // monitor 3, noise report 4, RC 5, histogram 6, events detection 7, I/V 8.
    QTest::addColumn<EventPtr>("event");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shortText");

    // The full line keeps the ohm sign as given, while the short text spells the unit 'Ohm', so
    // 'M' plus the sign becomes 'MOhm'.
    const QString ohm = QString(QChar(0x03A9));

    // A placeholder renders as a written note with empty quotes and has no short text.
    QTest::newRow("placeholder outside a recording")
        << EventPtr(averages<LabBookEventPlaceholder>(2, 1.5e-10, "A", 0.05, "V")) << 0
        << stamp + "Written Note, '', Channel: 2, Mean Current: 1.5e-10 [A], Mean Voltage: 0.05 [V]" << "";
    {
        auto e = note("seal ok");
        e->hasTemperature = true;
        e->temperature = 21.5;
        QTest::newRow("note with temperature")
            << EventPtr(e) << 1
            << stamp + "Written Note, 'seal ok', Channel: 2, Mean Current: 1.5e-10 [A], Mean Voltage: 0.05 [V], "
                       "Temperature: 21.5 [\u00B0C]"
            << "seal ok";
    }
    {
        auto e = stamped<LabBookEventWrittenNote>();
        e->note = "x";
        // With nothing set, the channel and values print as 0 and the units as empty brackets.
        QTest::newRow("note with empty units")
            << EventPtr(e) << 1 << stamp + "Written Note, 'x', Channel: 0, Mean Current: 0 [], Mean Voltage: 0 []"
            << "x";
    }
    // Separators and apostrophes inside the note are written as they are, without escaping, in
    // both forms.
    QTest::newRow("note holding a separator")
        << EventPtr(note("seal, then ok")) << 1
        << stamp + "Written Note, 'seal, then ok', Channel: 2, Mean Current: 1.5e-10 [A], Mean Voltage: 0.05 [V]"
        << "seal, then ok";
    QTest::newRow("note holding an apostrophe")
        << EventPtr(note("it's 'fine'")) << 1
        << stamp + "Written Note, 'it's 'fine'', Channel: 2, Mean Current: 1.5e-10 [A], Mean Voltage: 0.05 [V]"
        << "it's 'fine'";
    // A resistance or capacitance of -1 prints as '-' in both forms. Other values get two fixed
    // decimals in the short text, so 33.2 becomes 33.20.
    QTest::newRow("RC without resistance")
        << EventPtr(rc(-1, ohm, 33.2, "pF")) << 5
        << stamp + "RC Estimation, Channel: 1, Resistance: - [" + ohm + "], Capacitance: 33.2 [pF]"
        << "Ch: 1, R: -Ohm, C: 33.20pF";
    QTest::newRow("RC in megaohms without capacitance")
        << EventPtr(rc(512.3, "M" + ohm, -1, "pF")) << 5
        << stamp + "RC Estimation, Channel: 1, Resistance: 512.3 [M" + ohm + "], Capacitance: - [pF]"
        << "Ch: 1, R: 512.30MOhm, C: -pF";
    // With the filter off the line says No Filter, and the stored 5 kHz is not shown.
    QTest::newRow("display filter off") << EventPtr(filter(false, 5, "kHz")) << 2
                                        << stamp + "Display Filter, No Filter" << "No Filter";
    // The full line prints 5 in its shortest form; the short text fixes two decimals, giving
    // 5.00kHz.
    QTest::newRow("display filter at 5 kHz") << EventPtr(filter(true, 5, "kHz")) << 2
                                             << stamp + "Display Filter, Cut Frequency: 5 [kHz]" << "cut F: 5.00kHz";
    {
        auto e = stamped<LabBookEventNoiseReport>();
        e->channel = 3;
        e->meanCurrent = 2e6;
        e->meanCurrentUnit = "pA";
        e->rmsCurrent = 0.00001;
        e->rmsCurrentUnit = "pA";
        // The full line uses exponent form for very large and very small values, 2e+06 and 1e-05.
        // The short text keeps two fixed decimals, so 2e6 shows as 2000000.00 and 1e-05 as 0.00.
        QTest::newRow("large and small values")
            << EventPtr(e) << 4 << stamp + "Noise Report, Channel: 3, Mean Current: 2e+06 [pA], Current Rms: 1e-05 [pA]"
            << "Ch: 3, avg I: 2000000.00pA, rms I: 0.00pA";
    }
    {
        auto e = stamped<LabBookEventEventsDetection>();
        e->channel = 2;
        e->averageDwellTime = 1.5;
        e->averageInterEventTime = 20;
        e->eventsRate = 4.2;
        // No units are set here: the line shows ms and events/s, and the short text gives the rate
        // in Hz.
        QTest::newRow("events with the default units")
            << EventPtr(e) << 7
            << stamp + "Events Detection, Channel: 2, Average Dwell Time: 1.5 [ms], Average Inter Event Time: 20 [ms], "
                       "Events Rate: 4.2 [events/s]"
            << "Ch: 2, dwell: 1.50ms, inter: 20.00ms, rate: 4.20Hz";
    }
    // An invalid reverse potential prints as '-' and the stored 7 is ignored. A negative current
    // offset such as -3 still prints with its sign.
    QTest::newRow("I/V without reverse potential")
        << EventPtr(iv(false, 7)) << 8
        << stamp + "I/V graph, Channel: 1, Conductance: 2.5 [nS], Current Offset: -3 [pA], Reverse Potential: - [mV]"
        << "Ch: 1, G: 2.50nS, Ioff: -3.00pA, Vrev: -mV";
    QTest::newRow("I/V with reverse potential")
        << EventPtr(iv(true, -12.5)) << 8
        << stamp + "I/V graph, Channel: 1, Conductance: 2.5 [nS], Current Offset: -3 [pA], Reverse Potential: -12.5 [mV]"
        << "Ch: 1, G: 2.50nS, Ioff: -3.00pA, Vrev: -12.50mV";
    {
        auto e = stamped<LabBookEventHistogram>();
        e->channel = 4;
        e->peak = 3.25;
        e->peakUnit = "pA";
        QTest::newRow("histogram") << EventPtr(e) << 6 << stamp + "Histogram, Channel: 4, Histogram Peak: 3.25 [pA]"
                                   << "Ch: 4, hist peak: 3.25pA";
    }
    {
        auto e = stamped<LabBookEventMembraneMonitor>();
        e->channel = 4;
        // Only the channel is set; the line reports it as the channel switched off.
        QTest::newRow("membrane monitor") << EventPtr(e) << 3
                                          << stamp + "Membrane Monitor, Channel switched off: 4" << "Ch: 4";
    }
}

void TestLabBookEvents::renderings()
{
    QFETCH(EventPtr, event);
    QFETCH(int, type);
    QFETCH(QString, line);
    QFETCH(QString, shortText);
    QCOMPARE(int(event->type), type);
    QCOMPARE(event->separator, QString(", "));
    // Compared character for character, since the separators, brackets and unit texts are all part
    // of the format.
    QCOMPARE(event->buildString(), line);
    QCOMPARE(event->buildShortString(), shortText);
    // The base part alone, as every kind starts.
    QCOMPARE(event->LabBookEvent::buildString(), QString("10:15:02.345, Not Recording"));
    // The base part has no short text of its own.
    QCOMPARE(event->LabBookEvent::buildShortString(), QString());
    // Stored as UTF-8 by the lab book: the degree and ohm signs survive.
    QCOMPARE(QString::fromUtf8(line.toUtf8()), line);
}

void TestLabBookEvents::copyContentForms()
{
    LabBookEventWrittenNote source;
    source.absoluteTime = "10:00:00.001";
    source.relativeTime = "00:00:01.000";
    source.channel = 3;
    source.meanCurrent = 1.25;
    source.currentUnit = "nA";
    source.meanVoltage = -40;
    source.voltageUnit = "mV";
    source.hasTemperature = true;
    source.temperature = 36.5;
    source.note = "seal ok";

    // Base form: the times only.
    LabBookEventWrittenNote times;
    // The static type the source is cast to picks which copyContent form runs. Here only the times
    // come over, so the channel stays 0 and the note stays empty.
    static_cast<const LabBookEvent &>(source).copyContent(&times);
    QCOMPARE(times.absoluteTime, source.absoluteTime);
    QCOMPARE(times.relativeTime, source.relativeTime);
    QCOMPARE(times.channel, 0);
    QCOMPARE(times.note, QString());

    // Placeholder form: times, channel, averages and temperature, not the note.
    LabBookEventWrittenNote content;
    static_cast<const LabBookEventPlaceholder &>(source).copyContent(static_cast<LabBookEventPlaceholder *>(&content));
    QCOMPARE(content.note, QString());
    // Setting the note afterwards and then comparing whole lines shows that every other field was
    // carried.
    content.note = source.note;
    QCOMPARE(content.buildString(), source.buildString());

    // Note form: everything; a placeholder target keeps its own type.
    LabBookEventWrittenNote full;
    source.copyContent(&full);
    QCOMPARE(full.buildString(), source.buildString());
    LabBookEventPlaceholder mark;
    // Copying a note into a plain placeholder fills its channel, averages and temperature but
    // leaves it a placeholder: type 0, no short text and empty quotes in its line.
    source.copyContent(&mark);
    QCOMPARE(int(mark.type), 0);
    QCOMPARE(mark.buildShortString(), QString());
    QVERIFY(mark.buildString().contains(", '', Channel: 3, Mean Current: 1.25 [nA], Mean Voltage: -40 [mV], "
                                        "Temperature: 36.5 [\u00B0C]"));
}

QTEST_MAIN(TestLabBookEvents)
#include "tst_labbookevents.moc"
