/*
 * Builds the settings dock's part of the custom waveform protocol from the configuration. kindOf
 * picks a single protocol kind from the config flags, and createEditor and createPage both switch
 * on it, so an editor and a page made from the same config agree in kind. createPage turns each
 * value group of that kind's table into a ValueSignAbsWidget and registers it with whichever dock
 * members and editor are present. It then lets the editor initialize once every control is linked.
 * apply sends the selector's records, then the controls' records, to the controller.
 */
#include "acquisition/controls/dock/CustomProtocolTab.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/controls/inputs/ValueSignAbsWidget.h"
#include "acquisition/controls/protocols/HalvernCustomProtocolManager.h"
#include "acquisition/controls/widgets/VerticalScrollArea.h"

#include <QDebug>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The selector value that selects the custom protocol.
constexpr uint32_t CustomProtocolPattern = 15;

// Adapts any table type with getValueIdx to the std::function the generic createPage takes; the
// table is captured by reference, so the function is valid only while that table lives, and
// createPage calls it only during its own run.
template <typename Table>
std::function<int(const GroupConfig *)> slotsOf(const Table &table)
{
    return [&table](const GroupConfig *group) { return table.getValueIdx(group); };
}
}

// Flags are tested in a fixed order and the first set one wins: a config with both the base and
// F20 flags yields BaseKind, and one with none yields NoKind.
CustomProtocolTab::Kind_t CustomProtocolTab::kindOf(const Config &config)
{
    if (config.hasCustomProtocolTab)
        return BaseKind;
    if (config.hasCustomProtocolF20Tab)
        return F20Kind;
    if (config.hasCustomProtocolReduxTab)
        return ReduxKind;
    return NoKind;
}

CustomProtocolEditor *CustomProtocolTab::createEditor(const Config &config)
{
    switch (kindOf(config)) {
    case BaseKind:
        return new HalvernCustomProtocolManager(nullptr);
    case F20Kind:
        return new HalvernCustomProtocolF20Manager(nullptr);
    case ReduxKind:
        return new HalvernCustomProtocolReduxManager(nullptr);
    case NoKind:
        break;
    }
    return nullptr;
}

// A set flag whose table getter returns null also gives null, just as NoKind does; the editor's
// kind is not checked against the table's.
QWidget *CustomProtocolTab::createPage(const Config &config, CustomProtocolEditor *editor,
                                       const CustomProtocolDock &dock)
{
    switch (kindOf(config)) {
    case BaseKind:
        if (auto *table = config.getCustomProtocolConfig())
            return createPage(*table, slotsOf(*table), editor, dock);
        break;
    case F20Kind:
        if (auto *table = config.getCustomProtocolF20Config())
            return createPage(*table, slotsOf(*table), editor, dock);
        break;
    case ReduxKind:
        if (auto *table = config.getCustomProtocolReduxConfig())
            return createPage(*table, slotsOf(*table), editor, dock);
        break;
    case NoKind:
        break;
    }
    return nullptr;
}

QWidget *CustomProtocolTab::createPage(const GuiConfig &table, const std::function<int(const GroupConfig *)> &valueIdx,
                                       CustomProtocolEditor *editor, const CustomProtocolDock &dock)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    for (const TabConfig *tab : table.tabs) {
        for (GroupConfig *group : tab->groups) {
            // Only value groups get a control and a slot in the editor; groups of any other type
            // are skipped without notice.
            auto *values = dynamic_cast<ValueGroupConfig *>(group);
            if (!values)
                continue;
            auto *control = new ValueSignAbsWidget(nullptr, values);
            // Each dock member is optional: a null pointer or an empty function just skips that
            // registration.
            if (dock.model)
                dock.model->addMaskObject(control);
            // Controls marked disabledWrite get no link to onConfigChange, so editing them writes
            // nothing by itself; their values go out only in applyList's records.
            if (!values->disabledWrite && dock.controller)
                QObject::connect(control, &QAbstractSpinBox::editingFinished, dock.controller,
                                 &ConfigDialogController::onConfigChange);
            if (dock.customProtocolWidgets)
                dock.customProtocolWidgets->append(control);
            layout->addWidget(control);
            if (values->disabledSave && dock.disableWhileSaving)
                dock.disableWhileSaving(control);
            // valueIdx may give -1 for a group without a slot; that value reaches the editor
            // unchanged.
            if (editor)
                editor->setValueWidget(valueIdx(group), control);
        }
    }
    // Called once, after every control has been handed to the editor, so initialization sees the
    // complete set.
    if (editor)
        editor->initializeParameters();
    // An expanding blank widget takes the spare height so the controls stay packed at the top.
    auto *filler = new QWidget;
    filler->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    layout->addWidget(filler);
    return page;
}

QPushButton *CustomProtocolTab::createToggleButton(CustomProtocolEditor *editor)
{
    auto *button = new QPushButton(QStringLiteral("Custom protocol controls"));
    button->setCheckable(true);
    // Never narrower than its label: the protocol tab gives it a row of its
    // own, where it squeezes no parameter value.
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    button->setToolTip(button->text());
    // clicked carries the checked state, so the editor shows while the button is checked;
    // setChecked from code emits no clicked and leaves the editor as it is.
    if (editor)
        QObject::connect(button, &QAbstractButton::clicked, editor, &QWidget::setVisible);
    return button;
}

VerticalScrollArea *CustomProtocolTab::hiddenArea(QWidget *page)
{
    auto *area = new VerticalScrollArea(nullptr);
    area->setBackgroundRole(QPalette::Light);
    area->hide();
    area->setWidget(page);
    return area;
}

// Selector records come first, then each non-null control's records in list order: two selector
// records and two controls of four records each give ten, the selector's two at the front. A null
// selector leaves only the controls' records.
std::vector<CONF_MASK> CustomProtocolTab::applyList(ValueWidget *selector,
                                                    const QVector<ValueSignAbsWidget *> &controls)
{
    std::vector<CONF_MASK> list;
    if (selector)
        list = selector->getMasksbyIndex(CustomProtocolPattern);
    for (ValueSignAbsWidget *control : controls) {
        if (!control)
            continue;
        const std::vector<CONF_MASK> masks = control->getMasks();
        list.insert(list.end(), masks.begin(), masks.end());
    }
    return list;
}

bool CustomProtocolTab::apply(ValueWidget *selector, const QVector<ValueSignAbsWidget *> &controls,
                              ConfigDialogController *controller)
{
    // Without the selector the amplifier would get the parameters but stay on
    // whatever protocol it runs: send nothing.
    if (!selector) {
        qCritical().noquote() << "Custom protocol not applied: the configuration has no protocol selector";
        return false;
    }
    // A null controller also refuses, but logs nothing.
    if (!controller)
        return false;
    controller->onTrialParametersApply(applyList(selector, controls));
    return true;
}
