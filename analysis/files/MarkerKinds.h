/*
 * Declares one marker class per lab-book entry kind: each is a Marker that adds the values its
 * kind records and overrides the text and row forms. Values shared across kinds (note,
 * conductance, resistance, capacitance) are exposed through their interfaces, and record lists
 * through the IVStorer or CurrentStorer bases. Measures and times sit in const unique_ptr members,
 * so they live and die with the marker.
 */
#pragma once

#include "analysis/files/Marker.h"
#include "analysis/files/Measure.h"
#include "analysis/files/Storers.h"

#include <memory>

// The marker of each lab-book entry kind. Every pointer handed to a
// constructor (measures, records, lists) is owned by the marker from then on.

class Marker_WrittenNoteWithValues : public Marker, public IMarker_Note, public IVStorer
{
public:
    Marker_WrittenNoteWithValues(MarkerType type, QTime absoluteTime, QTime relativeTime, int channel, QString note,
                                 QList<IData_Voltage *> *voltages, QList<IData_Current *> *currents);
    QString ToString() const override;
    QList<QStringList> ToStringBase() const override;
    QString GetNote() const override { return note; }

private:
    // Fixed at construction; being const, it makes the class impossible to assign.
    const QString note;
};

class Marker_WrittenNote : public Marker, public IMarker_Note
{
public:
    Marker_WrittenNote(MarkerType type, QTime absoluteTime, QTime relativeTime, int channel, QString note);
    QString ToString() const override;
    QList<QStringList> ToStringBase() const override;
    QString GetNote() const override { return note; }

private:
    const QString note;
};

class Marker_IVGraph : public Marker, public IMarker_Conduttance, public IVStorer
{
public:
    Marker_IVGraph(MarkerType type, QTime absoluteTime, QTime relativeTime, int channel, Measure *conductance,
                   QList<IData_Voltage *> *voltages, QList<IData_Current *> *currents);
    QString ToString() const override;
    QList<QStringList> ToStringBase() const override;
    // The marker keeps ownership; the returned pointer is valid only while the marker lives.
    Measure *GetConduttance() const override { return conductance.get(); }

private:
    // Being a const unique_ptr, the measure can never be replaced or released, and the marker
    // cannot be copied.
    const std::unique_ptr<Measure> conductance;
};

class Marker_RCEstimation : public Marker, public IMarker_Resistance, public IMarker_Capacitance
{
public:
    Marker_RCEstimation(MarkerType type, QTime absoluteTime, QTime relativeTime, int channel, Measure *resistance,
                        Measure *capacitance);
    QString ToString() const override;
    QList<QStringList> ToStringBase() const override;
    // Both getters hand out pointers the marker still owns and deletes.
    Measure *GetResistance() const override { return resistance.get(); }
    Measure *GetCapacitance() const override { return capacitance.get(); }

private:
    const std::unique_ptr<Measure> resistance;
    const std::unique_ptr<Measure> capacitance;
};

class Marker_EventsDetection : public Marker
{
public:
    Marker_EventsDetection(MarkerType type, QTime absoluteTime, QTime relativeTime, int channel,
                           Data_Second *averageDwellTime, Data_Second *averageInterEventTime, Measure *eventsRate);
    QString ToString() const override;
    QList<QStringList> ToStringBase() const override;
    Data_Second *GetAverageDwellTime() const { return averageDwellTime.get(); }
    Data_Second *GetAverageInterEventTime() const { return averageInterEventTime.get(); }
    Measure *GetEventsRate() const { return eventsRate.get(); }

private:
    const std::unique_ptr<Data_Second> averageDwellTime;
    const std::unique_ptr<Data_Second> averageInterEventTime;
    const std::unique_ptr<Measure> eventsRate;
};

class Marker_DisplayFilter : public Marker
{
public:
    Marker_DisplayFilter(MarkerType type, QTime absoluteTime, QTime relativeTime, int channel, bool filterActive,
                         Measure *cutFrequency);
    QString ToString() const override;
    QList<QStringList> ToStringBase() const override;
    bool GetFilterActive() const { return filterActive; }
    Measure *GetCutFrequency() const { return cutFrequency.get(); }

private:
    // Decides whether the cut frequency is shown or 'No filter' is printed instead.
    const bool filterActive;
    const std::unique_ptr<Measure> cutFrequency;
};

class Marker_MembraneMonitor : public Marker
{
public:
    // The channel that was switched off.
    Marker_MembraneMonitor(QTime absoluteTime, QTime relativeTime, int channel);
    // Only the text form is overridden; the row form is the base marker's.
    QString ToString() const override;
};

class Marker_NoiseReport : public Marker, public CurrentStorer
{
public:
    // The current list goes to CurrentStorer, and this marker owns it and its records from then
    // on.
    Marker_NoiseReport(MarkerType type, QTime absoluteTime, QTime relativeTime, int channel,
                       QList<IData_Current *> *currents);
    QString ToString() const override;
    QList<QStringList> ToStringBase() const override;
};

class Marker_Histogram : public Marker, public CurrentStorer
{
public:
    Marker_Histogram(MarkerType type, QTime absoluteTime, QTime relativeTime, int channel,
                     QList<IData_Current *> *currents);
    QString ToString() const override;
    QList<QStringList> ToStringBase() const override;
};
