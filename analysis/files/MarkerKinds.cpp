/*
 * Builds the two text forms of each lab-book marker kind. ToString gives one tagged line: the base
 * marker's text, the kind's values and a closing '>'. ToStringBase gives rows of strings: the base
 * marker's rows first, then one row per value or per stored record. Note, noise and histogram
 * markers share helpers that join record lists, so their records format alike. Every measure is
 * dereferenced while formatting, except the cut frequency of an inactive display filter.
 */
#include "analysis/files/MarkerKinds.h"

namespace {

const QChar Quote('"');

template <typename Record>
QString recordTexts(const QList<Record *> &records)
{
    QString text;
    for (const Record *r : records)
        text += ", " + r->ToString();
    return text;
}

template <typename Record>
void appendRows(QList<QStringList> &rows, const QList<Record *> &records)
{
    for (const Record *r : records)
        rows.append(r->ToStringBase());
}

// Noise and histogram markers: the base and each current.
QString currentsText(const char *label, const Marker &marker, const ICurrent_Storer &storer)
{
    // Marker::ToString is called by its qualified name on purpose. A plain call would dispatch to
    // the derived override that called this helper and recurse without end. The same holds for
    // ToStringBase below.
    return QLatin1String(label) + marker.Marker::ToString() + recordTexts(*storer.GetCurrents()) + ">";
}

QList<QStringList> currentsRows(const Marker &marker, const ICurrent_Storer &storer)
{
    QList<QStringList> rows = marker.Marker::ToStringBase();
    appendRows(rows, *storer.GetCurrents());
    return rows;
}

QString noteText(const Marker &marker, const QString &note)
{
    // Leaves the entry open, with no closing '>', so callers can append record texts before
    // closing it.
    return "WRITTEN NOTE -< " + marker.Marker::ToString() + ", Note: " + Quote + note + Quote;
}

} // namespace

Marker_WrittenNoteWithValues::Marker_WrittenNoteWithValues(MarkerType type, QTime abs, QTime rel, int channel,
                                                           QString n, QList<IData_Voltage *> *voltages,
                                                           QList<IData_Current *> *currents)
    : Marker(type, abs, rel, channel)
    , IVStorer(voltages, currents)
    , note(std::move(n))
{
}

QString Marker_WrittenNoteWithValues::ToString() const
{
    // Voltages come before currents. For note x, one voltage V and no currents the result is the
    // note text, then ', Note: "x", V>'.
    return noteText(*this, note) + recordTexts(*GetVoltages()) + recordTexts(*GetCurrents()) + ">";
}

QList<QStringList> Marker_WrittenNoteWithValues::ToStringBase() const
{
    // Rows run as base rows, a one-cell note row, currents, then voltages: the reverse of the
    // order in the text form.
    QList<QStringList> rows = Marker::ToStringBase();
    rows.append({note});
    appendRows(rows, *GetCurrents());
    appendRows(rows, *GetVoltages());
    return rows;
}

Marker_WrittenNote::Marker_WrittenNote(MarkerType type, QTime abs, QTime rel, int channel, QString n)
    : Marker(type, abs, rel, channel)
    , note(std::move(n))
{
}

QString Marker_WrittenNote::ToString() const
{
    return noteText(*this, note) + ">";
}

QList<QStringList> Marker_WrittenNote::ToStringBase() const
{
    return Marker::ToStringBase() << QStringList{note};
}

Marker_IVGraph::Marker_IVGraph(MarkerType type, QTime abs, QTime rel, int channel, Measure *g,
                               QList<IData_Voltage *> *voltages, QList<IData_Current *> *currents)
    : Marker(type, abs, rel, channel)
    , IVStorer(voltages, currents)
    , conductance(g)
{
}

QString Marker_IVGraph::ToString() const
{
    // Only the conductance is printed; the voltage and current lists stay out of the text as they
    // stay out of the rows.
    return "IV GRAPH -< " + Marker::ToString() + " " + conductance->ToString() + ">";
}

QList<QStringList> Marker_IVGraph::ToStringBase() const
{
    // The lists are kept, not shown.
    return Marker::ToStringBase() << QStringList{conductance->ToStringBase()};
}

Marker_RCEstimation::Marker_RCEstimation(MarkerType type, QTime abs, QTime rel, int channel, Measure *r, Measure *c)
    : Marker(type, abs, rel, channel)
    , resistance(r)
    , capacitance(c)
{
}

QString Marker_RCEstimation::ToString() const
{
    return "RC ESTIMATION -< " + Marker::ToString() + " resistance: " + resistance->ToString()
        + " capacitance: " + capacitance->ToString() + ">";
}

QList<QStringList> Marker_RCEstimation::ToStringBase() const
{
    // Each measure gets a two-cell row: a label, then its display form. A capacitance of value 33,
    // multiplier -12, unit farad gives 'Capacitance', '33 [pF]'.
    return Marker::ToStringBase() << QStringList{QStringLiteral("Resistance"), resistance->ToStringBase()}
                                  << QStringList{QStringLiteral("Capacitance"), capacitance->ToStringBase()};
}

Marker_EventsDetection::Marker_EventsDetection(MarkerType type, QTime abs, QTime rel, int channel, Data_Second *dwell,
                                               Data_Second *inter, Measure *rate)
    : Marker(type, abs, rel, channel)
    , averageDwellTime(dwell)
    , averageInterEventTime(inter)
    , eventsRate(rate)
{
}

QString Marker_EventsDetection::ToString() const
{
    return "EVENTS DETECTION -< " + Marker::ToString() + " " + averageDwellTime->ToString()
        + averageInterEventTime->ToString() + ", Events rate: " + eventsRate->ToString() + ">";
}

QList<QStringList> Marker_EventsDetection::ToStringBase() const
{
    // The two time values add whatever their own ToStringBase yields, while the rate is wrapped as
    // a one-cell row.
    return Marker::ToStringBase() << averageDwellTime->ToStringBase() << averageInterEventTime->ToStringBase()
                                  << QStringList{eventsRate->ToStringBase()};
}

Marker_DisplayFilter::Marker_DisplayFilter(MarkerType type, QTime abs, QTime rel, int channel, bool active,
                                           Measure *frequency)
    : Marker(type, abs, rel, channel)
    , filterActive(active)
    , cutFrequency(frequency)
{
}

QString Marker_DisplayFilter::ToString() const
{
    // In both methods the cut frequency is read only when filterActive is true, so an inactive
    // filter never touches that pointer here.
    return "DISPLAY_FILTER -< " + Marker::ToString()
        + (filterActive ? ", Cut Frequency: " + cutFrequency->ToString() : QStringLiteral(", No filter")) + ">";
}

QList<QStringList> Marker_DisplayFilter::ToStringBase() const
{
    // An active filter of value 1, multiplier 3, unit frequency gives the row '1 [kHz]'; an
    // inactive one gives 'No filter'.
    return Marker::ToStringBase()
        << QStringList{filterActive ? cutFrequency->ToStringBase() : QStringLiteral("No filter")};
}

// The kind is fixed here instead of passed in; with no ToStringBase of its own, this marker's rows
// are the base marker's.
Marker_MembraneMonitor::Marker_MembraneMonitor(QTime abs, QTime rel, int channel)
    : Marker(MARKER_MEMBRANE_MONITOR, abs, rel, channel)
{
}

QString Marker_MembraneMonitor::ToString() const
{
    return "MEMBRANEMONITOR -< " + Marker::ToString() + ">";
}

Marker_NoiseReport::Marker_NoiseReport(MarkerType type, QTime abs, QTime rel, int channel,
                                       QList<IData_Current *> *currents)
    : Marker(type, abs, rel, channel)
    , CurrentStorer(currents)
{
}

QString Marker_NoiseReport::ToString() const
{
    // The same object is passed both as the marker and as the current storer. The helper prints
    // the label, the base text, each current, then '>'.
    return currentsText("NOISEREPORT -< ", *this, *this);
}

QList<QStringList> Marker_NoiseReport::ToStringBase() const
{
    return currentsRows(*this, *this);
}

Marker_Histogram::Marker_Histogram(MarkerType type, QTime abs, QTime rel, int channel,
                                   QList<IData_Current *> *currents)
    : Marker(type, abs, rel, channel)
    , CurrentStorer(currents)
{
}

QString Marker_Histogram::ToString() const
{
    // Same layout as the noise report, differing only in the label.
    return currentsText("HISTOGRAM -< ", *this, *this);
}

QList<QStringList> Marker_Histogram::ToStringBase() const
{
    return currentsRows(*this, *this);
}
