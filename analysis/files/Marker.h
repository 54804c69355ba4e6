#pragma once

#include "analysis/files/MarkerType.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

class Measure;

// One timed entry of a recording's lab book. Built by the parser, owned by the
// marker store, never changed once the store holds it.
class Marker
{
public:
    Marker(MarkerType type, QTime absoluteTime, QTime relativeTime, int channel);
    virtual ~Marker() = default;
    Marker(const Marker &) = delete;
    Marker &operator=(const Marker &) = delete;

    // "abs time: ..., rel time ..., type N, channel: N"; subclasses wrap it.
    virtual QString ToString() const;
    // The display rows: times, type word (when it has one), channel (when named).
    virtual QList<QStringList> ToStringBase() const;

    MarkerType GetType() const { return type; }
    QTime GetAbsoluteTime() const { return absoluteTime; }
    // As written: the lab book's clock starts again at midnight every 24 hours.
    QTime GetRelativeTime() const { return relativeTime; }
    // Counted from 1; 0 when the entry names no channel.
    int GetChannel() const { return channel; }

    // Whole days the relative time's clock wrapped before this entry.
    int GetRelativeDays() const { return relativeDays; }
    // Seconds since the recording started, wrapped days included; 0 without a relative time.
    double GetRelativeSeconds() const;
    // The time into the recording as the marker list shows it: "hh:mm:ss",
    // after the whole days before it once there are any ("1 d 00:30:00");
    // empty without a relative time.
    QString GetRelativeTimeText() const;

    // "hh:mm:ss.zzz", empty for an invalid time.
    static QString timeText(const QTime &time);

private:
    friend class MarkerStore;

    const MarkerType type;
    const QTime absoluteTime;
    const QTime relativeTime;
    const int channel;
    int relativeDays = 0;
};

class IMarker_Note
{
public:
    virtual ~IMarker_Note() = default;
    virtual QString GetNote() const = 0;
};

class IMarker_Conduttance
{
public:
    virtual ~IMarker_Conduttance() = default;
    virtual Measure *GetConduttance() const = 0;
};

class IMarker_Resistance
{
public:
    virtual ~IMarker_Resistance() = default;
    virtual Measure *GetResistance() const = 0;
};

class IMarker_Capacitance
{
public:
    virtual ~IMarker_Capacitance() = default;
    virtual Measure *GetCapacitance() const = 0;
};
