// The tag operations of the settings dock: what a tagged component's control
// does beyond its own register assignment.
#include "acquisition/controls/dock/ConfigDialog.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/dock/VcCapLogic.h"
#include "acquisition/controls/encodings/CompensatingLogic.h"
#include "acquisition/controls/encodings/OversamplingLogic.h"
#include "acquisition/controls/inputs/ValueWidget.h"
#include "acquisition/controls/protocols/TrialManager.h"

#include <QAbstractButton>
#include <QDebug>
#include <QPushButton>

namespace {

// The tag of a list: its first entry for the component.
template <typename T>
T *firstFor(QList<T> &list, int component)
{
    // Returns a pointer into the list itself, so writes through it change the group's entry; later
    // entries for the same component are ignored.
    for (T &item : list)
        if (item.component == component)
            return &item;
    return nullptr;
}

using TagOperation = void (ConfigDialog::*)(GroupConfig *, QWidget *, int);

// Every tag operation in the order it runs, and the kinds of switch whose
// controls run it: a check box has no constant-control or insertion-pulse tag.
struct TagStep {
    // Called as a member function pointer on the dock.
    TagOperation operation;
    // Whether check-box controls run this step.
    bool onCheck;
    // Whether button controls run this step.
    bool onButton;
};
// The steps run in this array's order for each control.
const TagStep TagSteps[] = {
    {&ConfigDialog::findConstantControlsByCtrl, false, true},
    {&ConfigDialog::findDelegatesByCtrl, true, true},
    {&ConfigDialog::findVcCapByCtrl, true, true},
    {&ConfigDialog::findOversamplingByCtrl, true, true},
    {&ConfigDialog::findCompensatingByCtrl, true, true},
    {&ConfigDialog::findCompensationResetByCtrl, true, true},
    {&ConfigDialog::findResetByCtrl, true, true},
    {&ConfigDialog::findInsertionByCtrl, false, true},
};

} // namespace

void ConfigDialog::runTagOperations(SwitchKind kind, GroupConfig *group, QWidget *control, int component)
{
    // For a check box the constant-control and insertion steps are skipped; a button runs all
    // eight.
    for (const TagStep &step : TagSteps)
        if (kind == SwitchKind::Check ? step.onCheck : step.onButton)
            (this->*step.operation)(group, control, component);
}

void ConfigDialog::findConstantControlsByCtrl(GroupConfig *group, QWidget *control, int component)
{
    GcfConstantItem_t *tag = firstFor(group->constantControls, component);
    if (!tag)
        return;
    // The control is stored in the tag so connectConstantTabs can connect it, which must therefore
    // run after the tags are found.
    tag->ctrl = control;
    constantControls.insert(tag->constantName, tag);
}

void ConfigDialog::findDelegatesByCtrl(GroupConfig *group, QWidget *control, int component)
{
    bool delegated = false;
    // Every delegate entry of the component gets the control, not just the first as with firstFor.
    for (int i = 0; i < group->delegates.size(); ++i) {
        GcfDelegateItem_t &d = group->delegates[i];
        if (d.component != uint64_t(component))
            continue;
        // Every entry gets the control, so no plot button is left without one
        // (one component may have buttons on several channels).
        for (int j = 0; j < i; ++j) {
            const GcfDelegateItem_t &e = group->delegates.at(j);
            if (e.kind == d.kind && e.component == d.component && e.channel == d.channel) {
                qCritical().noquote() << "Duplicate delegate in group" << group->name << "component" << component
                                      << "channel" << d.channel;
                // The break ends only the duplicate search; the duplicate still gets the control
                // below.
                break;
            }
        }
        d.ctrl = control;
        delegated = true;
    }
    // A delegated control is hidden, as its plot buttons stand for it.
    if (delegated)
        control->setVisible(false);
}

void ConfigDialog::findVcCapByCtrl(GroupConfig *group, QWidget *control, int component)
{
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (!button || !group->vcCapControls.contains(component))
        return;
    auto *logic = new VcCapLogic(button, control);
    connect(this, &ConfigDialog::openVcCap, logic, &VcCapLogic::onOpenVcCap);
}

void ConfigDialog::findOversamplingByCtrl(GroupConfig *group, QWidget *control, int component)
{
    auto *button = qobject_cast<QAbstractButton *>(control);
    const GcfOversamplingItem_t *tag = firstFor(group->oversamplingItems, component);
    if (!button || !tag)
        return;
    // The logic object takes the tag's factor.
    auto *logic = new OversamplingLogic(tag->factor, control);
    connect(button, &QAbstractButton::clicked, logic, &OversamplingLogic::onOversamplingChecked);
    connect(logic, &OversamplingLogic::oversamplingChanged, this, &ConfigDialog::oversamplingChanged);
    // Brings the logic in line with the button's check state at build time, before any click.
    logic->onOversamplingChecked(button->isChecked());
}

void ConfigDialog::findCompensatingByCtrl(GroupConfig *group, QWidget *control, int component)
{
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (!button)
        return;
    // Each matching tag gets its own logic object, so one button can drive several compensation
    // codes.
    for (const GcfCompensatingItem_t &tag : qAsConst(group->compensatingItems)) {
        if (tag.component != component)
            continue;
        auto *logic = new CompensatingLogic(tag.code, control);
        connect(button, &QAbstractButton::clicked, logic, &CompensatingLogic::onCompensationChecked);
        connect(logic, &CompensatingLogic::compensationChecked, this, &ConfigDialog::compensationChecked);
    }
}

void ConfigDialog::findCompensationResetByCtrl(GroupConfig *group, QWidget *control, int component)
{
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (button && group->compensationResets.contains(component))
        connect(button, &QAbstractButton::clicked, this, &ConfigDialog::compensationResetChecked);
}

void ConfigDialog::findResetByCtrl(GroupConfig *group, QWidget *control, int component)
{
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (!button || !group->resets.contains(component))
        return;
    // A later reset button replaces an earlier one; onResetCycle then runs with the new button.
    resetControl = button;
    onResetCycle();
}

void ConfigDialog::findInsertionByCtrl(GroupConfig *group, QWidget *control, int component)
{
    // Only push buttons qualify; a check box is a QAbstractButton but not a QPushButton.
    auto *button = qobject_cast<QPushButton *>(control);
    if (!button || !group->insertionPulses.contains(component))
        return;
    insertionPulse = true;
    // The signal clicks the button, and that click reaches runInsertionPulse below, so both routes
    // first change the button's own state.
    connect(this, &ConfigDialog::insertionPulseClicked, button, &QAbstractButton::click);
    connect(button, &QAbstractButton::clicked, this, &ConfigDialog::runInsertionPulse);
}

void ConfigDialog::connectConstantTabs()
{
    for (auto it = constantControls.cbegin(); it != constantControls.cend(); ++it) {
        GcfConstantItem_t *tag = it.value();
        auto *button = qobject_cast<QAbstractButton *>(tag->ctrl);
        if (!button)
            continue;
        // The lambda keeps a pointer into the group's tag list, which must stay unchanged while
        // the connection lives.
        connect(button, &QAbstractButton::clicked, this,
                [this, tag](bool checked) { constantControlStep(tag, checked); });
    }
}

void ConfigDialog::constantControlStep(GcfConstantItem_t *tag, bool checked)
{
    // With no parameter of that name only the application is stopped; otherwise checked picks
    // onValue, unchecked offValue.
    if (ValueWidget *parameter = constantParameters.value(tag->constantName))
        parameter->setClosestValue(checked ? tag->onValue : tag->offValue);
    trialManager->stopApplication();
}

// Protocol 0 at the present holding voltage, together with the button's own
// assignment (its click made it pending); then the tab shows what it showed.
void ConfigDialog::runInsertionPulse()
{
    // The shown protocol, the present hold and protocol 0's stored hold are saved before anything
    // changes.
    const double shown = protocolSelector ? protocolSelector->value() : 0.0;
    const double hold = holdingVoltage ? holdingVoltage->value() : 0.0;
    const double storedHold = getParamStatus(holdingVoltage, 0);

    if (protocolSelector)
        protocolSelector->setClosestValue(0.0);
    // Selecting protocol 0 may recall its stored values through changeImage, replacing the hold;
    // setting it back applies the present hold.
    if (holdingVoltage)
        holdingVoltage->setClosestValue(hold);
    trialApplyClicked();

    // Returning to the shown protocol recalls its stored values again through changeImage.
    if (protocolSelector)
        protocolSelector->setClosestValue(shown);
    setParamStatus(holdingVoltage, 0, storedHold);
}
