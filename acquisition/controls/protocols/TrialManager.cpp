/*
 * Keeps a name-to-control table for the protocol parameters and passes apply, check and
 * settings-dock requests to an ApplyInterface; each of these does nothing when there is none.
 * Names are normalised both when they are registered and when they are looked up, and names and
 * widgets stay parallel by index. stopApplication finds its two controls through their config
 * flags, not through their names.
 */
#include "acquisition/controls/protocols/TrialManager.h"

#include "acquisition/controls/inputs/ProtocolValues.h"
#include "acquisition/controls/inputs/ValueWidget.h"
#include "acquisition/controls/protocols/ApplyInterface.h"

#include <QDebug>

#include <cmath>

TrialManager::TrialManager(ApplyInterface *a, QObject *parent)
    : QObject(parent)
    , applyInterface(a)
    , rcComponents(RoleCount, nullptr)
    , rcLabels(RoleCount)
{
}

int TrialManager::indexOf(const QString &name) const
{
    return names.indexOf(normalised(name));
}

void TrialManager::addControl(QString name, ValueWidget *control, GcfRcTag_t role)
{
    if (role != GCF_RC_NONE) {
        // Roles 1..RoleCount go to slots 0..RoleCount-1; for example, role 3 fills rcComponents[2]
        // and rcLabels[2]. A role outside that range is logged, and the control is still
        // registered by name.
        if (int(role) >= 1 && int(role) <= RoleCount) {
            rcComponents[int(role) - 1] = control;
            rcLabels[int(role) - 1] = name;
        } else {
            qCritical().noquote() << "Unknown RC-estimation role of protocol parameter" << name + ":" << int(role);
        }
    }
    const int i = indexOf(name);
    // Registering a name again replaces its control in place, so names and widgets keep the same
    // length.
    if (i >= 0) {
        widgets[i] = control;
        return;
    }
    names.append(normalised(name));
    widgets.append(control);
}

void TrialManager::setValue(QString name, double value)
{
    if (ValueWidget *w = getWidget(name))
        w->setClosestValue(value);
}

void TrialManager::setValueAndEmit(QString name, double value)
{
    ValueWidget *w = getWidget(name);
    if (!w)
        return;
    w->setClosestValue(value);
    emit w->editingFinished();
}

double TrialManager::getValue(QString name) const
{
    const ValueWidget *w = getWidget(name);
    return w ? w->value() : 0.0;
}

ValueWidget *TrialManager::getWidget(QString name) const
{
    const int i = indexOf(name);
    return i >= 0 ? widgets.at(i) : nullptr;
}

ConfigDialog *TrialManager::getConfigDialog() const
{
    // Also without a protocol selector, when nothing may be registered.
    return applyInterface ? applyInterface->settingsDock() : nullptr;
}

QString TrialManager::checkProtocol()
{
    return applyInterface ? applyInterface->checkProtocol() : QString();
}

void TrialManager::apply()
{
    if (applyInterface)
        applyInterface->trialApplyClicked();
}

void TrialManager::changeVHoldSign()
{
    if (!getWidget("vhold")) {
        qCritical().noquote() << "No protocol parameter named vhold: its sign cannot be changed";
        return;
    }
    // The negated value goes through setValueAndEmit so that the control commits the new sign
    // before apply sends it.
    setValueAndEmit("vhold", -getValue("vhold"));
    apply();
}

ValueWidget *TrialManager::firstWhere(bool (*test)(const ValueWidget *)) const
{
    for (ValueWidget *w : widgets)
        if (w && test(w))
            return w;
    return nullptr;
}

void TrialManager::resetToDefault()
{
    for (ValueWidget *w : qAsConst(widgets))
        if (w && !(w->getConfig() && w->getConfig()->isMainTrialParam))
            w->setDefaultValue();
}

void TrialManager::stopApplication()
{
    ValueWidget *selector = firstWhere([](const ValueWidget *w) {
        return w->getConfig() && w->getConfig()->isMainTrialParam;
    });
    // The selector's value is truncated to a whole protocol number; without a selector, protocol 0
    // is used.
    const int p = selector ? int(std::trunc(selector->value())) : 0;
    ValueWidget *h = firstWhere([](const ValueWidget *w) { return w->getConfig() && w->getConfig()->isVc; });
    if (!h)
        return;
    const ProtocolValues *stored = h->getProtocolValues();
    // s is the stored holding value for the current protocol and z the one for protocol 0; without
    // stored values, both fall back to the value shown.
    const double s = stored ? stored->get(h, p) : h->value();
    const double z = stored ? stored->get(h, 0) : h->value();

    if (selector)
        selector->setClosestValue(0.0);
    h->setClosestValue(0.0);
    apply();

    // Restores z while the selector is still at 0, then moves the selector back to p, then sets s,
    // so that h ends on the value it showed before.
    h->setClosestValue(z);
    if (selector)
        selector->setClosestValue(p);
    h->setClosestValue(s);
}
