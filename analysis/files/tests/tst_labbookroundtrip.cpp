// Across the programs: every lab-book entry kind as the acquisition program
// builds its line, with units as its views choose them, reads back into the
// marker holding what was written.
#include "acquisition/recording/LabBookEventDisplayFilter.h"
#include "acquisition/recording/LabBookEventEventsDetection.h"
#include "acquisition/recording/LabBookEventHistogram.h"
#include "acquisition/recording/LabBookEventIVGraph.h"
#include "acquisition/recording/LabBookEventMembraneMonitor.h"
#include "acquisition/recording/LabBookEventNoiseReport.h"
#include "acquisition/recording/LabBookEventRCEstimation.h"
#include "acquisition/recording/LabBookEventWrittenNote.h"
#include "analysis/files/MarkerKinds.h"
#include "analysis/files/MarkerStore.h"
#include "common/analysis/BestUnitForValue.h"
#include "common/writers/LabBookFormat.h"

#include <QtTest>

#include <memory>
#include <tuple>

using EventPtr = std::shared_ptr<LabBookEvent>;
// Registering the shared base pointer lets one column carry events of every kind. Each row's event
// is built in the data function and kept alive by the row.
Q_DECLARE_METATYPE(EventPtr)

namespace {

// Every event is stamped with these two times and compared with the parsed marker's times. The
// nonzero milliseconds check that sub-second precision survives writing and reading.
const QTime Absolute(10, 15, 30, 250);
const QTime Relative(1, 3, 0, 7);
const QChar Mu(0x03BC);

template <typename T>
std::shared_ptr<T> stamped()
{
    // The same formatter the writer uses fills both time texts, so the line holds exactly what the
    // acquisition program would write.
    auto e = std::make_shared<T>();
    e->absoluteTime = LabBookFormat::timeText(Absolute);
    e->relativeTime = LabBookFormat::timeText(Relative);
    return e;
}

// The value and unit text a view writes for a value in the given prefix.
std::pair<double, QString> scaled(double value, QChar prefix, const QString &unit)
{
    // bestUnitForValue rescales the local value and prefix together, for example 1500 with 'n'
    // gives 1.5 with the micro letter, as checked in everyEntryKind_data. On failure the unit text
    // becomes "?".
    if (!utils::bestUnitForValue(value, prefix))
        return {value, QStringLiteral("?")};
    return {value, QString(prefix) + unit};
}

QString value(const QString &name, const Measure &m)
{
    // Six significant digits hide rounding noise in parsed doubles. Presence prints as 0 or 1, the
    // multiplier as its power of ten and the unit as its enum number.
    return name + "|" + QString::number(m.IsPresent()) + "|" + QString::number(m.GetValue(), 'g', 6) + "|"
        + QString::number(m.GetMultiplier()) + "|" + QString::number(m.GetMeasureUnit());
}

// Every value a marker holds, as "name|present|value|multiplier|unit".
QStringList valuesOf(const Marker *marker)
{
    // A marker may implement several interfaces, so every cast is tried. Values are appended in a
    // fixed order: voltages, currents, conductance, resistance, capacitance, event values, cut
    // frequency. Expected lists must follow this order, not the order the line is written in.
    QStringList values;
    if (auto *s = dynamic_cast<const IVoltage_Storer *>(marker)) {
        for (const IData_Voltage *v : *s->GetVoltages())
            values << value(v->GetType(), v->GetMeasure());
    }
    if (auto *s = dynamic_cast<const ICurrent_Storer *>(marker)) {
        for (const IData_Current *c : *s->GetCurrents())
            values << value(c->GetType(), c->GetMeasure());
    }
    if (auto *g = dynamic_cast<const IMarker_Conduttance *>(marker))
        values << value("Conductance", *g->GetConduttance());
    if (auto *r = dynamic_cast<const IMarker_Resistance *>(marker))
        values << value("Resistance", *r->GetResistance());
    if (auto *c = dynamic_cast<const IMarker_Capacitance *>(marker))
        values << value("Capacitance", *c->GetCapacitance());
    // For events detection the order is dwell time, inter-event time and then rate.
    if (auto *e = dynamic_cast<const Marker_EventsDetection *>(marker)) {
        values << value(e->GetAverageDwellTime()->GetType(), e->GetAverageDwellTime()->GetMeasure())
               << value(e->GetAverageInterEventTime()->GetType(), e->GetAverageInterEventTime()->GetMeasure())
               << value("Rate", *e->GetEventsRate());
    }
    if (auto *f = dynamic_cast<const Marker_DisplayFilter *>(marker))
        values << value("Cut Frequency", *f->GetCutFrequency());
    return values;
}

std::shared_ptr<LabBookEventWrittenNote> note(const QString &text, int channel, std::pair<double, QString> current,
                                              double voltage, const QString &voltageUnit)
{
    auto e = stamped<LabBookEventWrittenNote>();
    e->note = text;
    // The channel and both averages go through setAverages, so the written channel comes from here
    // and never from the note text.
    e->setAverages(channel, current.first, current.second, voltage, voltageUnit);
    return e;
}

} // namespace

class TestLabBookRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    // The type column is the marker type number the reader must assign, and values holds valuesOf
    // lines in its fixed order.
    void everyEntryKind_data()
    {
        QTest::addColumn<EventPtr>("event");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("values");

        // Micro as the views write it: the Greek letter mu from the prefix choice.
        const auto microAmps = scaled(1500, 'n', "A");
        // A failed check here fails the data function, so no row runs with a wrongly scaled unit.
        QCOMPARE(microAmps.second, QString(Mu) + "A");
        // 12500 fA is rescaled to 12.5 pA, stored as 12.5 with multiplier -12.
        const auto picoAmps = scaled(12500, 'f', "A");
        QCOMPARE(picoAmps.second, QString("pA"));

        // A placeholder reads back as type 0 with an empty note. 100 mV gives multiplier -3.
        auto placeholder = stamped<LabBookEventPlaceholder>();
        placeholder->setAverages(2, picoAmps.first, picoAmps.second, 100, "mV");
        QTest::newRow("placeholder") << EventPtr(placeholder) << 0 << 2 << ""
                                     << QStringList{"Mean Voltage|1|100|-3|0", "Mean Current|1|12.5|-12|1"};
        // Commas, quotes and a "Channel:" inside the note come back unchanged. The channel is 3
        // from setAverages, not the 9 in the text, and "uA" reads as -6.
        QTest::newRow("note with separators, quotes and a channel")
            << EventPtr(note("seal ok, it's 'fine', Channel: 9", 3, {0.5, "uA"}, -20, "mV")) << 0 << 3
            << "seal ok, it's 'fine', Channel: 9" << QStringList{"Mean Voltage|1|-20|-3|0", "Mean Current|1|0.5|-6|1"};
        // 0.05 V keeps multiplier 0. The temperature adds nothing to the marker's values.
        auto warm = note("warm", 1, microAmps, 0.05, "V");
        warm->hasTemperature = true;
        warm->temperature = 21.5;
        QTest::newRow("note with a temperature")
            << EventPtr(warm) << 0 << 1 << "warm" << QStringList{"Mean Voltage|1|0.05|0|0", "Mean Current|1|1.5|-6|1"};

        // A filter left off reads back as an absent cut frequency that still carries the frequency
        // unit, 7.
        auto off = stamped<LabBookEventDisplayFilter>();
        QTest::newRow("display filter off") << EventPtr(off) << 5 << 0 << "" << QStringList{"Cut Frequency|0|0|0|7"};
        auto on = stamped<LabBookEventDisplayFilter>();
        on->filterActive = true;
        on->cutFrequency = 5;
        on->frequencyUnit = "kHz";
        // 5 kHz reads back with multiplier 3.
        QTest::newRow("display filter on") << EventPtr(on) << 5 << 0 << "" << QStringList{"Cut Frequency|1|5|3|7"};

        auto monitor = stamped<LabBookEventMembraneMonitor>();
        monitor->channel = 4;
        // A membrane monitor carries only its channel, so its value list is empty.
        QTest::newRow("membrane monitor") << EventPtr(monitor) << 6 << 4 << "" << QStringList();

        auto noise = stamped<LabBookEventNoiseReport>();
        noise->channel = 2;
        std::tie(noise->meanCurrent, noise->meanCurrentUnit) = microAmps;
        // 0.05 pA is rescaled to 50 fA, multiplier -15.
        std::tie(noise->rmsCurrent, noise->rmsCurrentUnit) = scaled(0.05, 'p', "A");
        QTest::newRow("noise report") << EventPtr(noise) << 7 << 2 << ""
                                      << QStringList{"Mean Current|1|1.5|-6|1", "Current Rms|1|50|-15|1"};

        const QString ohm = QStringLiteral("\u03A9");
        auto rc = stamped<LabBookEventRCEstimation>();
        rc->channel = 1;
        // 51230 kΩ becomes 51.23 MΩ, multiplier 6. 33.2 pF needs no rescaling.
        std::tie(rc->resistance, rc->resistanceUnit) = scaled(51230, 'k', ohm);
        std::tie(rc->capacitance, rc->capacitanceUnit) = scaled(33.2, 'p', "F");
        QTest::newRow("rc estimation") << EventPtr(rc) << 3 << 1 << ""
                                       << QStringList{"Resistance|1|51.23|6|2", "Capacitance|1|33.2|-12|4"};
        auto none = stamped<LabBookEventRCEstimation>();
        none->channel = 2;
        // The value -1 marks a result not found. It reads back as absent with value 0 and
        // multiplier 0, while each keeps its unit.
        none->resistance = -1;
        none->resistanceUnit = ohm;
        none->capacitance = -1;
        none->capacitanceUnit = "F";
        QTest::newRow("rc estimation found nothing") << EventPtr(none) << 3 << 2 << ""
                                                     << QStringList{"Resistance|0|0|0|2", "Capacitance|0|0|0|4"};

        auto histogram = stamped<LabBookEventHistogram>();
        histogram->channel = 3;
        // The sign survives rescaling: -7500 fA becomes -7.5 pA.
        std::tie(histogram->peak, histogram->peakUnit) = scaled(-7500, 'f', "A");
        QTest::newRow("histogram") << EventPtr(histogram) << 8 << 3 << "" << QStringList{"Histogram Peak|1|-7.5|-12|1"};
        auto flat = stamped<LabBookEventHistogram>();
        flat->channel = 1;
        std::tie(flat->peak, flat->peakUnit) = scaled(0.0000001, 'p', "A"); // rounds to 0 with the blank
        QTest::newRow("histogram without prefix") << EventPtr(flat) << 8 << 1 << ""
                                                  << QStringList{"Histogram Peak|1|0|0|1"};

        // These values have no unit fields. The dwell and inter-event times read back in
        // milliseconds (-3) and the rate with multiplier 0.
        auto events = stamped<LabBookEventEventsDetection>();
        events->channel = 1;
        events->averageDwellTime = 1.5;
        events->averageInterEventTime = 20;
        events->eventsRate = 4.2;
        QTest::newRow("events detection")
            << EventPtr(events) << 4 << 1 << ""
            << QStringList{"Dwell Time|1|1.5|-3|5", "Inter|1|20|-3|5", "Rate|1|4.2|0|6"};

        // The reverse potential has a unit but no value, and only the offset and conductance
        // appear among the marker's values.
        auto iv = stamped<LabBookEventIVGraph>();
        iv->channel = 2;
        iv->conductance = 2.5;
        iv->conductanceUnit = "nS";
        iv->currentOffset = -3;
        iv->currentOffsetUnit = "pA";
        iv->reversePotentialUnit = "mV";
        QTest::newRow("iv graph") << EventPtr(iv) << 2 << 2 << ""
                                  << QStringList{"Current Offset|1|-3|-12|1", "Conductance|1|2.5|-9|3"};
    }

    void everyEntryKind()
    {
        QFETCH(EventPtr, event);
        QFETCH(int, type);
        QFETCH(int, channel);
        QFETCH(QString, note);
        QFETCH(QStringList, values);

        MarkerStore store;
        // buildString writes the entry's lab-book line, and ParseMark reads it into the store.
        // Exactly one marker must result.
        store.ParseMark(event->buildString());
        QCOMPARE(store.GetAllMarker().size(), 1);
        const Marker *marker = store.GetAllMarker().first();
        QCOMPARE(int(marker->GetType()), type);
        QCOMPARE(marker->GetChannel(), channel);
        QCOMPARE(marker->GetAbsoluteTime(), Absolute);
        QCOMPARE(marker->GetRelativeTime(), Relative);
        // Only markers with the note interface have their note text compared.
        if (auto *n = dynamic_cast<const IMarker_Note *>(marker))
            QCOMPARE(n->GetNote(), note);
        // Comparing the formatted lists checks presence, value, multiplier and unit of every value
        // in one step.
        QCOMPARE(valuesOf(marker), values);
    }
};

// The round trip only handles strings and markers, so no application object is created.
QTEST_APPLESS_MAIN(TestLabBookRoundTrip)
#include "tst_labbookroundtrip.moc"
