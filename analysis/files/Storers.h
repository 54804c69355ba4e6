#pragma once

#include "analysis/files/NamedValue.h"

#include <QList>

#include <memory>

// Holders of a marker's lists of named values. Each storer owns its list and
// every record in it; callers only read the list.
class ICurrent_Storer
{
public:
    virtual ~ICurrent_Storer() = default;
    virtual QList<IData_Current *> *GetCurrents() const = 0;
};

class IVoltage_Storer
{
public:
    virtual ~IVoltage_Storer() = default;
    virtual QList<IData_Voltage *> *GetVoltages() const = 0;
};

// Takes the list and its records; a null list reads as an empty one.
template <typename Record>
class OwnedList
{
public:
    explicit OwnedList(QList<Record *> *handed)
        : list(handed ? handed : new QList<Record *>)
    {
    }
    ~OwnedList() { qDeleteAll(*list); }
    OwnedList(const OwnedList &) = delete;
    OwnedList &operator=(const OwnedList &) = delete;

    QList<Record *> *get() const { return list.get(); }

private:
    const std::unique_ptr<QList<Record *>> list;
};

class CurrentStorer : public ICurrent_Storer
{
public:
    explicit CurrentStorer(QList<IData_Current *> *list)
        : currents(list)
    {
    }
    QList<IData_Current *> *GetCurrents() const override { return currents.get(); }

private:
    OwnedList<IData_Current> currents;
};

class VoltageStorer : public IVoltage_Storer
{
public:
    explicit VoltageStorer(QList<IData_Voltage *> *list)
        : voltages(list)
    {
    }
    QList<IData_Voltage *> *GetVoltages() const override { return voltages.get(); }

private:
    OwnedList<IData_Voltage> voltages;
};

class IVStorer : public VoltageStorer, public CurrentStorer
{
public:
    IVStorer(QList<IData_Voltage *> *voltages, QList<IData_Current *> *currents)
        : VoltageStorer(voltages)
        , CurrentStorer(currents)
    {
    }
};
