/*
 * Builds and runs the settings dock from the configuration the model holds. configure() makes the
 * controller, the trial manager, the custom protocol editor and the picture popup first, because
 * building the tabs connects controls to them. getDockedWidget() walks every tab and group of the
 * GUI description, and buildGroup() turns each group into a collapsible section of radio, value,
 * check or button controls. Each control is registered with the model as a mask object and is
 * wired to the controller unless its group is write-disabled. The voltage protocol tab goes in at
 * index 1, and the rule check runs last. The remaining slots forward requests as signals or act on
 * the trial tab, the error label and the current range.
 */
#include "acquisition/controls/dock/ConfigDialog.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/controls/dock/CustomProtocolTab.h"
#include "acquisition/controls/inputs/ButtonWidget.h"
#include "acquisition/controls/inputs/CheckWidget.h"
#include "acquisition/controls/inputs/ProtocolValues.h"
#include "acquisition/controls/inputs/RadioWidget.h"
#include "acquisition/controls/inputs/TrialSignAbsWidget.h"
#include "acquisition/controls/inputs/ValueWidget.h"
#include "acquisition/controls/inputs/VoffsetWidget.h"
#include "acquisition/controls/protocols/CustomProtocolEditor.h"
#include "acquisition/controls/protocols/TrialManager.h"
#include "acquisition/controls/widgets/ButtonWithImage.h"
#include "acquisition/controls/widgets/CollapsibleButtonSection.h"
#include "acquisition/controls/widgets/CollapsibleCheckboxSection.h"
#include "acquisition/controls/widgets/CollapsibleRadioSection.h"
#include "acquisition/controls/widgets/CollapsibleSection.h"
#include "acquisition/controls/widgets/CollapsibleValueSection.h"
#include "acquisition/controls/widgets/VerticalScrollArea.h"
#include "common/widgets/Seam.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

ConfigDialog::ConfigDialog(ConfigDialogModel *m)
    : QDockWidget(nullptr)
    , model(m)
{
    // These defaults hold until a range choice emits rangeChanged; configure() writes the same
    // values again.
    currentRange.max = 200.0f;
    currentRange.unit = QStringLiteral("pA");
    currentRange.index = 0;
}

// Everything the dock made is a child of it (widgets, controller, trial
// manager, popup) or of one of its controls (the tag logic objects), so it all
// goes with the dock; the model belongs to the main window.
ConfigDialog::~ConfigDialog()
{
    // The custom protocol editor is a window of its own; deleting it saves the last parameters.
    delete customProtocolManager;
}

void ConfigDialog::configure()
{
    configuration = model->getConfig();
    setWindowTitle(QStringLiteral("Settings"));

    // The dock is the controller's parent, so the controller goes when the dock does. It has to
    // exist before getDockedWidget(), because buildGroup() connects every control to it.
    controller = new ConfigDialogController(model, this);
    controller->setParent(this);
    connect(this, &ConfigDialog::onTrialParamsChanged, controller,
            &ConfigDialogController::onTrialParametersChanged);

    trialManager = new TrialManager(this, this);

    // This must come before getDockedWidget(): the hidden custom protocol page is built around
    // this editor.
    customProtocolManager = CustomProtocolTab::createEditor(*configuration);

    // The button and the label must exist before setUpPicturePopup(), which lays the label out and
    // connects the button.
    pictureButton = new ButtonWithImage;
    pictureLabel = new QLabel(QString());
    setUpPicturePopup();

    currentRange.max = 200.0f;
    currentRange.unit = QStringLiteral("pA");
    currentRange.index = 0;

    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    connect(this, &QDockWidget::dockLocationChanged, this, &ConfigDialog::dockLocationChanged);
    setMaximumWidth(350);

    // Builds every tab, which fills the mask objects, the range and sampling-rate choices and the
    // save-lock list.
    setWidget(getDockedWidget());

    addShortkeys();

    // Runs after the tabs exist. It checks the rules for protocol 0, shows protocol 0 and applies
    // it once, so the device starts on the shown protocol.
    trialsParamChange(0);
    changeImage(0);
    trialApplyClicked();
}

void ConfigDialog::setUpPicturePopup()
{
    // A tool window owned by the dock; it stays hidden until the picture button asks for it.
    picturePopup = new QDialog(this, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    auto *layout = new QVBoxLayout(picturePopup);
    layout->addWidget(pictureLabel);
    auto *row = new QHBoxLayout;
    auto *filler = new QWidget;
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(filler);
    auto *close = new QPushButton(QStringLiteral("Close"));
    row->addWidget(close);
    layout->addLayout(row);
    pictureLabel->setBackgroundRole(QPalette::Light);

    // Hovering the button shows the popup and leaving it hides it; the button emits the visibility
    // itself.
    connect(pictureButton, &ButtonWithImage::onMouseOver, picturePopup, &QDialog::setVisible);
    // A click keeps the popup matched to the button's checked state, so a checked button keeps the
    // picture open after the mouse leaves.
    connect(pictureButton, &QAbstractButton::clicked, picturePopup, [this](bool checked) {
        if (checked)
            picturePopup->show();
        else
            picturePopup->hide();
    });
    // Closing also unchecks the button, so the next click opens the popup again instead of leaving
    // it closed.
    connect(close, &QAbstractButton::clicked, picturePopup, [this] {
        picturePopup->accept();
        pictureButton->setChecked(false);
    });
    // The popup is hidden as the dock starts going away.
    connect(this, &QObject::destroyed, picturePopup, &QWidget::hide);
}

QWidget *ConfigDialog::getDockedWidget()
{
    tabWidget = new QTabWidget;
    const GuiConfig *gui = configuration->getGuiConfig();
    // Without a GUI description there are no configured tabs; only the protocol tab gets built.
    const QList<TabConfig *> tabs = gui ? gui->tabs : QList<TabConfig *>();
    for (TabConfig *tab : tabs) {
        if (!tab)
            continue;
        // Parentless for now: addTab() or setParent() below gives the area its owner.
        auto *area = new VerticalScrollArea(nullptr);
        area->setBackgroundRole(QPalette::Light);
        auto *page = new QWidget;
        auto *tabLayout = new QVBoxLayout;
        tabLayout->setContentsMargins(1, 1, 1, 1);
        tabLayout->setSpacing(2);
        // Null groups are skipped. Each remaining group adds its section, or with "NONE" its bare
        // controls, to this page's layout.
        for (GroupConfig *group : tab->groups)
            if (group)
                buildGroup(group, tabLayout, page);
        // The expanding spacer at the bottom keeps the sections packed at the top of the page.
        tabLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::MinimumExpanding));
        page->setLayout(tabLayout);
        area->setWidget(page);
        if (tab->visible) {
            tabWidget->addTab(area, tab->name);
        } else {
            // Not shown, but its controls take part in every application. Hidden
            // before it gets a parent: shown without one it would be a window.
            area->hide();
            area->setParent(this);
        }
    }

    // Red text; checkProtocol() returns whatever rule violation is written here.
    errorLabel = new QLabel;
    QPalette palette = errorLabel->palette();
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::red, Qt::SolidPattern));
    errorLabel->setPalette(palette);

    trialTab = createTrialTab();
    // Index 1 puts the protocol tab after the first visible tab. With no visible tabs, QTabWidget
    // appends it, so it becomes the only tab.
    tabWidget->insertTab(1, trialTab, QStringLiteral("Voltage Protocols"));

    // This runs only after createTrialTab(), so the connections can reach the protocol tab's
    // controls.
    connectConstantTabs();

    // The hidden custom protocol page: its controls take part in the masks.
    const CustomProtocolDock customParts{model, controller, &customProtocolWidgets,
                                         [this](QWidget *w) { disabledWhileSaving.append(w); }};
    // createPage() may return null when the configuration has no custom protocol page. Otherwise
    // its hidden area becomes the dock's child, so its controls stay alive without a visible tab.
    if (QWidget *page = CustomProtocolTab::createPage(*configuration, customProtocolManager, customParts))
        CustomProtocolTab::hiddenArea(page)->setParent(this);

    // This runs after the protocol tab is built, because the rule check counts protocolParameters.
    checkConfiguration();
    return tabWidget;
}

void ConfigDialog::buildGroup(GroupConfig *group, QVBoxLayout *tabLayout, QWidget *page)
{
    // A group named "NONE" gets no section. Its value, check and button controls go straight into
    // the tab layout, while radio choices still go into groupLayout.
    const bool none = group->name == QLatin1String("NONE");
    auto *groupLayout = new QVBoxLayout;
    groupLayout->setContentsMargins(3, 3, 3, 3);
    groupLayout->setSpacing(3);
    QBoxLayout *target = none ? static_cast<QBoxLayout *>(tabLayout) : groupLayout;
    CollapsibleSection *section = nullptr;

    if (auto *radioGroup = dynamic_cast<RadioGroupConfig *>(group)) {
        // This is logged but not fatal: the choices are still built and end up hidden below.
        if (none)
            qCritical().noquote() << "Radio buttons need a group";
        auto *radioSection = new CollapsibleRadioSection(group->name, AnimationDuration, nullptr);
        section = radioSection;
        // The choices stay mutually exclusive wherever they sit, also when the
        // group has no section and its choices are not shown.
        auto *exclusive = new QButtonGroup(this);
        exclusive->setExclusive(true);
        bool first = true;
        for (int i = 0; i < group->componentNames.size(); ++i) {
            RadioWidget *choice = RadioWidget::fromGroup(radioGroup, i, configuration->samplingRates);
            choice->setText(group->componentNames.at(i));
            exclusive->addButton(choice);
            connect(choice, &RadioWidget::infoDataChanged, controller, &ConfigDialogController::onInfoChanged);
            // For a write-disabled group a click changes nothing on the device; the choice still
            // reports info changes.
            if (!group->disabledWrite)
                connect(choice, &QAbstractButton::clicked, controller, &ConfigDialogController::onConfigChange);
            if (choice->hasSamplingRate()) {
                samplingRateChoices.append(choice);
                connect(choice, &RadioWidget::samplingRateChanged, this, &ConfigDialog::samplingRateChanged);
                connect(choice, &RadioWidget::fastModality, controller, &ConfigDialogController::onFastModality);
                // ratePrimed is a member, so only the first sampling-rate choice in the whole dock
                // gets this one toggled(true), and only after its connections exist.
                if (!ratePrimed) {
                    emit choice->toggled(true);
                    ratePrimed = true;
                }
            }
            if (radioGroup->isRange) {
                rangeChoices.append(choice);
                connect(choice, &RadioWidget::rangeChanged, controller, &ConfigDialogController::onRangeChanged);
                connect(choice, &RadioWidget::rangeChanged, this, &ConfigDialog::onRangeChanged);
                // rangePrimed works the same way: one toggled(true) for the first range choice of
                // any range group, after its rangeChanged connections are made.
                if (!rangePrimed) {
                    emit choice->toggled(true);
                    rangePrimed = true;
                }
            }
            connect(choice, &RadioWidget::infoDataChanged, radioSection, &CollapsibleRadioSection::onInfoDataChanged);
            // The first choice of each group starts checked, and its name becomes the group's info
            // text.
            if (first) {
                choice->setChecked(true);
                model->setInfo(group->infoNumber, group->componentNames.at(i));
                first = false;
            }
            groupLayout->addWidget(choice);
            model->addMaskObject(choice);
        }
    } else if (auto *valueGroup = dynamic_cast<ValueGroupConfig *>(group)) {
        section = new CollapsibleValueSection(group->name, AnimationDuration, nullptr);
        for (int i = 0; i < group->componentNames.size(); ++i) {
            ValueWidget *control = nullptr;
            // Example: a channel of 2 with two stored offsets falls outside the list, so it is
            // logged and the widget starts from an offset of 0.0.
            if (valueGroup->isVOffsetSum()) {
                const int channel = valueGroup->getVOffsetChannel();
                double offset = 0.0;
                if (channel >= 0 && channel < configuration->vcOffsets.size()) {
                    offset = configuration->vcOffsets.at(channel);
                } else {
                    qCritical().noquote() << "Voltage offset channel outside the offsets list:" << group->name
                                          << channel;
                }
                control = new VoffsetWidget(model->getProtocolValues(), valueGroup, offset);
            } else {
                control = new TrialSignAbsWidget(model->getProtocolValues(), valueGroup);
            }
            // Value controls report through onMaskChanged and go to the controller's unchecked
            // config change, not to onConfigChange.
            if (!group->disabledWrite)
                connect(control, &ValueWidget::onMaskChanged, controller,
                        &ConfigDialogController::onUncheckConfigChange);
            auto *row = new QHBoxLayout;
            auto *label = new QLabel(group->componentNames.at(i));
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(label);
            row->addWidget(control);
            // For a "NONE" group, target is the tab layout, so the labelled row sits directly on
            // the page.
            target->addLayout(row);
            model->addMaskObject(control);
            if (group->disabledSave)
                disabledWhileSaving.append(control);
        }
    } else if (auto *checkGroup = dynamic_cast<CheckGroupConfig *>(group)) {
        section = new CollapsibleCheckboxSection(group->name, AnimationDuration, nullptr);
        for (int i = 0; i < group->componentNames.size(); ++i) {
            auto *control = new CheckWidget(checkGroup, i);
            if (!group->disabledWrite)
                connect(control, &QAbstractButton::clicked, controller, &ConfigDialogController::onConfigChange);
            target->addWidget(control);
            model->addMaskObject(control);
            if (group->disabledSave)
                disabledWhileSaving.append(control);
            // Tag operations run after the control is registered and, unless writes are disabled,
            // connected.
            runTagOperations(SwitchKind::Check, group, control, i);
        }
    } else if (auto *buttonGroup = dynamic_cast<ButtonGroupConfig *>(group)) {
        section = new CollapsibleButtonSection(group->name, AnimationDuration, nullptr);
        for (int i = 0; i < group->componentNames.size(); ++i) {
            ButtonWidget *control = ButtonWidget::fromGroup(buttonGroup, i);
            control->setText(group->componentNames.at(i));
            // Each button's info starts as "<name>: enabled" or "<name>: disabled", taken from its
            // initial checked state.
            model->setInfo(group->getInfoNumber(i), group->componentNames.at(i)
                                                        + (control->isChecked() ? QStringLiteral(": enabled")
                                                                                : QStringLiteral(": disabled")));
            connect(control, &ButtonWidget::infoDataChanged, controller, &ConfigDialogController::onInfoChanged);
            target->addWidget(control);
            model->addMaskObject(control);
            if (group->disabledSave)
                disabledWhileSaving.append(control);
            runTagOperations(SwitchKind::Button, group, control, i);
            // Only now: a reset pulse of a button during construction applies nothing.
            if (!group->insertionPulses.contains(i) && !group->disabledWrite)
                connect(control, &QAbstractButton::clicked, controller, &ConfigDialogController::onConfigChange);
        }
    } else {
        // Any other group kind gets an empty section.
        section = new CollapsibleSection(group->name, AnimationDuration, nullptr);
    }

    if (none) {
        // No section of its own. Choices that had to go into the group layout
        // (radio choices) stay in the dock, hidden, so they still count.
        delete section;
        // Only radio choices land in groupLayout for a "NONE" group. If there are any, a hidden
        // holder on the page keeps them alive and still registered. Otherwise the empty layout is
        // freed.
        if (groupLayout->count() > 0) {
            auto *holder = new QWidget(page);
            holder->setLayout(groupLayout);
            holder->hide();
        } else {
            delete groupLayout;
        }
        return;
    }
    // The whole section, not just its controls, is locked while a recording runs.
    if (group->disabledSave)
        disabledWhileSaving.append(section);
    // The order is kept as is: the section is in the tab before it takes the layout and before
    // finalize().
    tabLayout->addWidget(section);
    section->setContentLayout(*groupLayout);
    section->finalize();
}

void ConfigDialog::checkConfiguration()
{
    const GuiConfig *gui = configuration->getGuiConfig();
    for (const TabConfig *tab : gui ? gui->tabs : QList<TabConfig *>()) {
        for (const GroupConfig *group : tab ? tab->groups : QList<GroupConfig *>()) {
            if (!group)
                continue;
            // A delegate with no control can never be triggered, so each one is logged with its
            // group and component.
            for (const GcfDelegateItem_t &d : group->delegates)
                if (!d.ctrl)
                    qCritical().noquote() << "Delegate without a control in group" << group->name
                                          << "component" << d.component;
        }
    }

    // A rule naming a parameter the tab does not have can never hold.
    const TrialConfig *trial = configuration->getTrialConfig();
    if (!trial)
        return;
    // A rule names parameter n as "p<n>". For "in" rules only the left side is searched, otherwise
    // both sides.
    static const QRegularExpression parameter(QStringLiteral("p(\\d+)"));
    const int count = protocolParameters.size();
    for (int slot = 0; slot < TrialConfig::SlotCount; ++slot) {
        const TrialRules &rules = trial->rules[size_t(slot)];
        for (int r = 0; r < rules.count(); ++r) {
            const Rule *rule = rules.at(r);
            const QString text = rule->op == QLatin1String("in") ? rule->left : rule->left + QLatin1Char(' ') + rule->right;
            auto it = parameter.globalMatch(text);
            while (it.hasNext()) {
                // Example: with 3 parameters, "p3" gives n = 3 ≥ 3 and is logged. The break keeps
                // it to one message per rule.
                const int n = it.next().captured(1).toInt();
                if (n >= count) {
                    qCritical().noquote() << "Rule of protocol" << slot << "names a parameter that does not exist:"
                                          << rule->leftText + rule->op + rule->rightText;
                    break;
                }
            }
        }
    }
}

double ConfigDialog::getParamStatus(ValueWidget *w, int protocol) const
{
    // The value lives in the model's protocol values, not in the widget, so each protocol keeps
    // its own.
    return model->getProtocolValues()->get(w, protocol);
}

void ConfigDialog::setParamStatus(ValueWidget *w, int protocol, double value)
{
    model->getProtocolValues()->set(w, protocol, value);
}

QString ConfigDialog::checkProtocol()
{
    // Before the tabs are built there is no label, which reads as no violation.
    return errorLabel ? errorLabel->text() : QString();
}

void ConfigDialog::onOpenVcCap(bool value)
{
    emit openVcCap(value);
}

void ConfigDialog::setTriggerRequest()
{
    // The trigger level is the trial manager's current "vhold" value.
    emit setTrigger(trialManager->getValue(QStringLiteral("vhold")));
}

void ConfigDialog::hideOffedChannelsRequest()
{
    emit hideOffedChannels();
}

void ConfigDialog::insertionPulseRequest()
{
    // The request is dropped unless insertionPulse is set.
    if (insertionPulse)
        emit insertionPulseClicked();
}

void ConfigDialog::onButtonDelegateRequest(QPushButton *button)
{
    if (!button) {
        qCritical().noquote() << "Delegate button without a control";
        return;
    }
    // click() emits clicked() just as a user click would, so the control's own connections act on
    // it.
    button->click();
}

void ConfigDialog::onEnableTrialTab()
{
    if (trialTab)
        trialTab->setEnabled(true);
}

void ConfigDialog::onDisableTrialTab(QString msg)
{
    // The reason is kept even without a tab, for trialTabDisabledMsgBox() to show later.
    trialTabDisabledReason = msg;
    if (trialTab)
        trialTab->setEnabled(false);
}

bool ConfigDialog::trialTabDisabled() const
{
    // Before the tab exists this counts as not disabled.
    return trialTab && !trialTab->isEnabled();
}

void ConfigDialog::trialTabDisabledMsgBox()
{
    // QPointer goes null if the box is destroyed with its parent while the dialog runs, which
    // makes the delete below a no-op.
    QPointer<QMessageBox> box = new QMessageBox(this);
    box->setWindowTitle(QStringLiteral("Voltage protocol tab disabled"));
    box->setText(QStringLiteral("Protocol can't be applied for the following reason:"));
    box->setInformativeText(trialTabDisabledReason);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    Seam::instance().execDialog(box);
    delete box;
}

void ConfigDialog::onRangeChanged(CurrentRange_t range)
{
    // This keeps the last range any range choice reported; getCurrentRange() returns it.
    currentRange = range;
}

// Connected in configure(); moving the dock changes nothing.
void ConfigDialog::dockLocationChanged(Qt::DockWidgetArea)
{
}
