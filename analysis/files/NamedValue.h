#pragma once

#include "analysis/files/Measure.h"

#include <QString>
#include <QStringList>

#include <memory>

// A value with a name ("Mean Current", "Dwell Time"), one row of a marker's display.
class IData_MultipleType
{
public:
    virtual ~IData_MultipleType() = default;
    virtual QString GetType() const = 0;
    virtual Measure GetMeasure() const = 0;
    virtual QString ToString() const = 0;
    // The name and the measure's display text.
    virtual QStringList ToStringBase() const = 0;
};

// Kept apart so that currents, times and voltages never share a list.
class IData_Current : public IData_MultipleType
{
};
class IData_Second : public IData_MultipleType
{
};
class IData_Voltage : public IData_MultipleType
{
};

// The three records differ only in the kind they are and the word of their one-line text.
template <typename Kind>
class NamedValue : public Kind
{
public:
    QString GetType() const override { return name; }
    Measure GetMeasure() const override { return *measure; }
    QString ToString() const override
    {
        return QLatin1String(label) + " -< Type: " + name + ", " + measure->ToString() + "> ";
    }
    QStringList ToStringBase() const override { return {name, measure->ToStringBase()}; }

protected:
    // Takes ownership of the measure.
    NamedValue(const char *kindLabel, QString valueName, Measure *value)
        : name(std::move(valueName))
        , measure(value)
        , label(kindLabel)
    {
    }

private:
    const QString name;
    const std::unique_ptr<Measure> measure;
    const char *const label;
};

class Data_Current : public NamedValue<IData_Current>
{
public:
    Data_Current(QString name, Measure *measure)
        : NamedValue("DATA CURRENT", std::move(name), measure)
    {
    }
};

class Data_Second : public NamedValue<IData_Second>
{
public:
    Data_Second(QString name, Measure *measure)
        : NamedValue("DATA SECOND", std::move(name), measure)
    {
    }
};

class Data_Voltage : public NamedValue<IData_Voltage>
{
public:
    Data_Voltage(QString name, Measure *measure)
        : NamedValue("DATA VOLTAGE", std::move(name), measure)
    {
    }
};
