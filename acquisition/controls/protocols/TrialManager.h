#pragma once

#include "acquisition/config/GuiConfig.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class ApplyInterface;
class ConfigDialog;
class ValueWidget;

// Named access to the voltage-protocol parameters of the settings dock, for
// the dock's own buttons and for the real-time analyses: set values by name,
// apply the shown protocol, stop the running one. Names are compared trimmed
// and in lower case. It does not own the controls.
class TrialManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int RoleCount = 9;

    explicit TrialManager(ApplyInterface *applyInterface, QObject *parent = nullptr);

    // A name registered already gets the new control; role t (1..8) also makes
    // the control entry t - 1 of the RC-estimation roles.
    void addControl(QString name, ValueWidget *control, GcfRcTag_t role);
    // As setValue, then the control commits (editingFinished()).
    void setValueAndEmit(QString name, double value);
    // The control's spin-box value; 0 for an unknown name.
    double getValue(QString name) const;
    ValueWidget *getWidget(QString name) const;

    QVector<ValueWidget *> getRcComponents() const { return rcComponents; }
    QVector<QString> getRcLabels() const { return rcLabels; }
    QStringList getNames() const { return names; }
    // The dock that applies the protocols (the one the controls belong to).
    ConfigDialog *getConfigDialog() const;

    // The dock's protocol error text; empty when the parameters are valid.
    virtual QString checkProtocol();

public slots:
    // Shows the value (and re-runs the rule check) without applying it.
    // Virtual, like apply(), so that a test can record what a view asks.
    virtual void setValue(QString name, double value);
    virtual void apply();
    void changeVHoldSign();
    void resetToDefault();
    // Applies protocol 0 at 0 mV, then shows again what was shown.
    void stopApplication();

private:
    static QString normalised(const QString &name) { return name.trimmed().toLower(); }
    int indexOf(const QString &name) const;
    ValueWidget *firstWhere(bool (*test)(const ValueWidget *)) const;

    QStringList names;
    QList<ValueWidget *> widgets;
    ApplyInterface *applyInterface;
    QVector<ValueWidget *> rcComponents;
    QVector<QString> rcLabels;
};
