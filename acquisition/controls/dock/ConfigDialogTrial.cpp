// The settings dock's voltage-protocol tab: building it, showing a protocol,
// checking and applying it, and its protocol and holding-voltage commands.
#include "acquisition/controls/dock/ConfigDialog.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/controls/dock/CustomProtocolTab.h"
#include "acquisition/controls/dock/TrialTab.h"
#include "acquisition/controls/inputs/ProtocolValues.h"
#include "acquisition/controls/inputs/TrialOffsetBinaryWidget.h"
#include "acquisition/controls/inputs/TrialSignAbsWidget.h"
#include "acquisition/controls/protocols/CustomProtocolEditor.h"
#include "acquisition/controls/protocols/TrialManager.h"
#include "acquisition/controls/widgets/ButtonWithImage.h"
#include "common/widgets/Seam.h"
#include "common/widgets/StoredSetting.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Resource path prefix; the protocol's picture name is appended to it.
const QString PicturePrefix = QStringLiteral(":imgs/trial/");
// Settings key whose true value means locked; a missing key counts as locked.
const QString LockSetting = QStringLiteral("vholdLock");
// Caps the scaled picture's width; its height follows at 9/16.
constexpr int MaxPictureWidth = 600;

QWidget *filler(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
{
    // An empty widget whose size policy takes up spare space in a layout.
    auto *w = new QWidget;
    w->setSizePolicy(horizontal, vertical);
    return w;
}

} // namespace

QWidget *ConfigDialog::createTrialTab()
{
    auto *tab = new TrialTab;
    // applyRequested goes through applyTrial, which checks whether the tab is disabled first.
    connect(tab, &TrialTab::applyRequested, this, &ConfigDialog::applyTrial);
    auto *tabLayout = new QVBoxLayout(tab);
    tabLayout->setContentsMargins(1, 1, 1, 1);
    tabLayout->setSpacing(2);
    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(2);
    tabLayout->addLayout(columns);
    auto *left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(2);
    auto *parameterColumn = new QVBoxLayout;
    parameterColumn->setContentsMargins(0, 0, 0, 0);
    parameterColumn->setSpacing(2);
    columns->addLayout(left);
    columns->addLayout(parameterColumn);

    const TrialConfig *trial = configuration->getTrialConfig();
    // Without a ValueGroupConfig as main trial parameter the tab works with protocol 0 only.
    auto *selectorGroup = trial ? dynamic_cast<ValueGroupConfig *>(trial->mainTrialParam) : nullptr;
    int protocolCount = 1;
    if (selectorGroup) {
        auto *selector = new TrialSignAbsWidget(model->getProtocolValues(), selectorGroup);
        protocolSelector = selector;
        // The protocol number indexes tables of 128 slots.
        if (selector->minimum() < 0)
            selector->setMinimum(0);
        if (selector->maximum() > TrialConfig::SlotCount - 1) {
            qCritical().noquote() << "The protocol selector reaches beyond protocol 127:" << selector->maximum();
            selector->setMaximum(TrialConfig::SlotCount - 1);
        }
        trialManager->addControl(QStringLiteral("protocol"), selector, GCF_RC_NONE);
        // Connection order is call order: the controller sets its skip flag before changeImage
        // recalls stored values, whose own change announcements the flag is meant to absorb.
        connect(selector, qOverload<double>(&QDoubleSpinBox::valueChanged), controller,
                &ConfigDialogController::onProtocolChanged);
        connect(selector, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ConfigDialog::changeImage);
        connect(selector, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ConfigDialog::trialsParamChange);
        left->addWidget(new QLabel(QStringLiteral("Protocol: ")));
        left->addWidget(selector);
        // A maximum of 9.0 gives 10 protocols; never fewer than 1.
        protocolCount = std::max(1, int(std::trunc(selector->maximum())) + 1);
    } else {
        qCritical().noquote() << "The voltage-protocol tab has no protocol selector: protocol 0 only";
    }

    // The empty string stands for a spacer, not a button.
    for (const QString &text : {QStringLiteral("Apply"), QStringLiteral("Clear"), QString(), QStringLiteral("Load"),
                                QStringLiteral("Save"), QStringLiteral("Default")}) {
        if (text.isEmpty()) {
            left->addWidget(filler(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));
            continue;
        }
        auto *button = new QPushButton(text);
        // Buttons are kept by their text, and the connects below look them up by the same text.
        trialButtons.insert(text, button);
        left->addWidget(button);
    }
    connect(trialButtons.value("Apply"), &QAbstractButton::clicked, this, &ConfigDialog::trialApplyClicked);
    connect(trialButtons.value("Clear"), &QAbstractButton::clicked, this, &ConfigDialog::onClearBtnClick);
    connect(trialButtons.value("Load"), &QAbstractButton::clicked, this, qOverload<>(&ConfigDialog::loadTrial));
    connect(trialButtons.value("Save"), &QAbstractButton::clicked, this, qOverload<>(&ConfigDialog::saveTrial));
    connect(trialButtons.value("Default"), &QAbstractButton::clicked, this, &ConfigDialog::onDefaultBtnClick);

    if (customProtocolManager) {
        // A row of its own under the two columns: its long label widens
        // neither, and shows whole in a dock of the tab's least width.
        tabLayout->addWidget(CustomProtocolTab::createToggleButton(customProtocolManager), 0, Qt::AlignLeft);
        connect(customProtocolManager, &CustomProtocolEditor::applyProtocol, this,
                &ConfigDialog::customProtocolApplyClicked);
    }

    left->addWidget(filler(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));
    // The store is reset before the rows below add their parameters to it.
    model->getProtocolValues()->reset(protocolSelector, protocolCount);

    // Counts constant rows so each is inserted above the others, in creation order.
    int constantRows = 0;
    const QList<TabConfig *> sections = trial ? trial->tabs : QList<TabConfig *>();
    // Every tab's value groups become rows here, not just the first tab's.
    for (const TabConfig *section : sections) {
        for (GroupConfig *group : section ? section->groups : QList<GroupConfig *>()) {
            if (!group || group == trial->mainTrialParam)
                continue;
            if (auto *valueGroup = dynamic_cast<ValueGroupConfig *>(group))
                buildTrialRow(valueGroup, parameterColumn, &constantRows);
        }
    }
    // Pushes the parameter rows to the top of their column.
    parameterColumn->addWidget(filler(QSizePolicy::Fixed, QSizePolicy::Expanding));
    if (!holdingVoltage)
        qCritical().noquote() << "The voltage-protocol tab has no holding-voltage control";

    const QPixmap picture(PicturePrefix + (trial ? trial->images[0] : QString()));
    pictureButton->setPixmap(picture);
    // A null picture has width 0, so the label shrinks to nothing.
    const int width = std::min(picture.width(), MaxPictureWidth);
    pictureLabel->setPixmap(picture.isNull() ? picture : picture.scaledToWidth(width, Qt::SmoothTransformation));
    pictureLabel->setFixedWidth(width);
    // A width of 600 gives a height of 337, by integer division.
    pictureLabel->setFixedHeight(width * 9 / 16);
    tabLayout->addWidget(pictureButton, 0, Qt::AlignHCenter | Qt::AlignBottom);
    auto *hint = new QLabel(QStringLiteral("Click to enlarge"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: rgb(160, 160, 160);"));
    tabLayout->addWidget(hint);
    tabLayout->addWidget(errorLabel);

    // The rule messages of onTrialParametersChanged land here; an empty message clears the label.
    connect(controller, &ConfigDialogController::trialError, errorLabel, &QLabel::setText);
    return tab;
}

void ConfigDialog::buildTrialRow(ValueGroupConfig *group, QVBoxLayout *parameterColumn, int *constantRows)
{
    ValueWidget *control = nullptr;
    // The holding-voltage row picks its encoding from vholdSignAbs, and its mask changes go
    // through the controller's gate on shown, applied and valid.
    if (group->isVc) {
        if (configuration->vholdSignAbs)
            control = new TrialSignAbsWidget(model->getProtocolValues(), group);
        else
            control = new TrialOffsetBinaryWidget(model->getProtocolValues(), group);
        connect(control, &ValueWidget::onMaskChanged, controller, &ConfigDialogController::onUncheckConfigChange);
        model->addMaskObject(control);
        // If several groups are VC, the last one built becomes the holding voltage.
        holdingVoltage = control;
    } else {
        control = new TrialSignAbsWidget(model->getProtocolValues(), group);
    }
    control->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    if (!group->disabledWrite)
        model->addMaskObject(control);
    // The trial manager finds the control by group name; stepHoldingVoltage relies on the name
    // vhold.
    trialManager->addControl(group->name, control, group->rcTag);
    connect(control, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ConfigDialog::trialsParamChange);
    // The position in this list is the parameter index used by the flag bits, the rule check and
    // the batch in trialApplyClicked.
    protocolParameters.append(control);
    model->getProtocolValues()->add(control, control->getDefaultValue());

    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(2);
    auto *name = new QLabel(group->name);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    name->setMinimumWidth(70);
    rowLayout->addWidget(name);
    // Only the holding-voltage row gets the lock and sign buttons.
    if (group->isVc) {
        holdingVoltageLock = new QPushButton;
        setUpLock(holdingVoltageLock);
        rowLayout->addWidget(holdingVoltageLock);
        auto *sign = new QPushButton(QStringLiteral("±"));
        sign->setFixedSize(20, 20);
        connect(sign, &QAbstractButton::clicked, trialManager, &TrialManager::changeVHoldSign);
        rowLayout->addWidget(sign);
    } else if (group->isConstant) {
        // Constant rows cannot be edited; constantControlStep sets their values.
        row->setEnabled(false);
        constantParameters.insert(group->constantName, control);
    }
    rowLayout->addWidget(control);
    if (group->componentNames.isEmpty())
        qCritical().noquote() << "Protocol parameter without a unit name:" << group->name;
    // A group without unit names gets an empty unit label.
    auto *unit = new QLabel(group->componentNames.value(0));
    unit->setMinimumWidth(25);
    rowLayout->addWidget(unit);

    // The first constant row goes to position 0, the next to 1, so they stay above the rest in
    // creation order.
    if (group->isConstant)
        parameterColumn->insertWidget((*constantRows)++, row);
    else
        parameterColumn->addWidget(row);
}

void ConfigDialog::setUpLock(QPushButton *lock)
{
    lock->setCheckable(true);
    lock->setIconSize(QSize(16, 16));
    lock->setFixedSize(20, 20);
    lock->setToolTip(QStringLiteral("If locked the vhold stays the same for all protocols.\n"
                                    "If unlocked each protocol saves and restores its own vhold value when selected."));
    lockOpen = QPixmap(QStringLiteral(":/imgs/lock open.png"));
    lockClosed = QPixmap(QStringLiteral(":/imgs/lock closed.png"));
    // Defaults to locked when the setting is absent.
    const bool locked = storedsetting::flag(QSettings(), LockSetting, true);
    // The button's checked state means unlocked, the inverse of the stored flag.
    lock->setChecked(!locked);
    showLockPicture(!locked);
    connect(lock, &QAbstractButton::clicked, this, [this](bool checked) {
        // Stored inverted, so a checked (open) lock saves false.
        QSettings().setValue(LockSetting, !checked);
        showLockPicture(checked);
    });
}

void ConfigDialog::showLockPicture(bool open)
{
    // Does nothing before the lock button exists.
    if (holdingVoltageLock)
        holdingVoltageLock->setIcon(QIcon(open ? lockOpen : lockClosed));
}

int ConfigDialog::shownProtocol() const
{
    // Without a selector only protocol 0 exists.
    if (!protocolSelector)
        return 0;
    const int p = int(std::trunc(protocolSelector->value()));
    if (p < 0 || p >= TrialConfig::SlotCount) {
        qCritical().noquote() << "Protocol number outside the protocol table:" << p;
        // -1 tells every caller to stop before indexing any table.
        return -1;
    }
    return p;
}

void ConfigDialog::trialsParamChange(double)
{
    const int p = shownProtocol();
    if (p < 0)
        return;
    // Values are gathered in protocolParameters order; the changed value passed in is not used.
    std::vector<double> values;
    values.reserve(size_t(protocolParameters.size()));
    for (ValueWidget *c : qAsConst(protocolParameters))
        values.push_back(c->value());
    controller->onTrialParametersChanged(p, values);
}

void ConfigDialog::changeImage(double value)
{
    const int p = int(std::trunc(value));
    const TrialConfig *trial = configuration->getTrialConfig();
    if (!trial || p < 0 || p >= TrialConfig::SlotCount) {
        qCritical().noquote() << "Protocol number outside the protocol table:" << p;
        return;
    }

    const QString name = trial->images[size_t(p)];
    const QPixmap picture(PicturePrefix + name);
    // Protocols without a picture name are not reported.
    if (picture.isNull() && !name.isEmpty())
        qInfo().noquote() << "No protocol picture" << name;
    pictureButton->setPixmap(picture);
    pictureLabel->setPixmap(picture.isNull()
                                ? picture
                                : picture.scaledToWidth(std::min(picture.width(), MaxPictureWidth),
                                                        Qt::SmoothTransformation));

    // Bit k of the protocol's flags shows parameter k: flags 0b101 show parameters 0 and 2;
    // parameters 32 and up stay hidden.
    const uint32_t flags = uint32_t(trial->parameterFlags[size_t(p)]);
    for (int k = 0; k < protocolParameters.size(); ++k) {
        const bool used = k < 32 && ((flags >> k) & 1u);
        ValueWidget *c = protocolParameters.at(k);
        c->setEnabled(used);
        // The parent is the parameter's row, so its label and unit hide with it.
        if (c->parentWidget())
            c->parentWidget()->setVisible(used);
    }

    // Locked means the lock button is not checked.
    const bool vholdLocked = holdingVoltageLock && !holdingVoltageLock->isChecked();
    const QList<ValueWidget *> constants = constantParameters.values();
    const ProtocolValues *stored = model->getProtocolValues();
    for (ValueWidget *c : qAsConst(protocolParameters)) {
        // The selector, a locked hold and constant parameters keep their current values; the
        // others take this protocol's stored value if one exists.
        if (c == protocolSelector || (c == holdingVoltage && vholdLocked) || constants.contains(c))
            continue;
        if (stored->contains(c, p))
            c->setClosestValue(stored->get(c, p));
    }
}

void ConfigDialog::trialApplyClicked()
{
    const int p = shownProtocol();
    const TrialConfig *trial = configuration->getTrialConfig();
    if (p < 0 || !trial)
        return;
    // Bit i of these flags decides whether parameter i's masks go with the batch.
    const uint32_t flags = uint32_t(trial->parameterFlags[size_t(p)]);

    std::vector<double> values;
    for (ValueWidget *c : qAsConst(protocolParameters)) {
        const double v = c->value();
        values.push_back(v);
        // Values are stored for the protocol even when the check below refuses them.
        setParamStatus(c, p, v);
    }
    if (!controller->checkParameters(p, values)) {
        refuseProtocol();
        return;
    }

    std::vector<CONF_MASK> batch;
    if (protocolSelector) {
        const std::vector<CONF_MASK> selector = protocolSelector->getMasks();
        batch.insert(batch.end(), selector.begin(), selector.end());
        // The selector's records come first, then its own mask.
        batch.push_back(protocolSelector->getMask());
    } else {
        // A neutral record stands in for the selector's.
        batch.push_back(MaskObject::neutralMask());
    }
    // Parameter 0 never goes with the batch, whatever bit 0 says.
    for (int i = 1; i < protocolParameters.size() && i < 32; ++i) {
        if (!((flags >> i) & 1u))
            continue;
        const std::vector<CONF_MASK> masks = protocolParameters.at(i)->getMasks();
        batch.insert(batch.end(), masks.begin(), masks.end());
    }
    // The batch becomes the model's protocol masks, placed in front of every control's records.
    controller->onTrialParametersApply(batch);
}

void ConfigDialog::refuseProtocol()
{
    // Guards against a second box while the first is still open.
    if (refusalShown) {
        // An apply from a timer or an analysis while the box waits for the user.
        qCritical().noquote() << "Protocol refused again while its refusal is shown:" << checkProtocol();
        return;
    }
    refusalShown = true;
    // The label names the rule the values break.
    trialsParamChange(0);
    Seam::instance().message(this, QMessageBox::Critical, QStringLiteral("Corvida Data Reader"),
                             QStringLiteral("Error: invalid parameters\n\nRule:\n") + checkProtocol(),
                             QMessageBox::Ok);
    // Cleared once the message call returns, so the next refusal shows a box again.
    refusalShown = false;
}

void ConfigDialog::applyTrial()
{
    if (trialTabDisabled()) {
        trialTabDisabledMsgBox();
        return;
    }
    trialApplyClicked();
}

void ConfigDialog::protocolShortkey(int k)
{
    if (trialTabDisabled()) {
        trialTabDisabledMsgBox();
        return;
    }
    // A protocol the selector cannot show is not replaced by another one.
    if (protocolSelector ? k > protocolSelector->maximum() : k != 0) {
        qInfo().noquote() << "No protocol" << k << "to apply";
        return;
    }
    if (protocolSelector)
        protocolSelector->setClosestValue(k);
    trialApplyClicked();
}

// Each shortcut slot applies one fixed protocol number.
void ConfigDialog::protocol0_Shortkey() { protocolShortkey(0); }
void ConfigDialog::protocol1_Shortkey() { protocolShortkey(1); }
void ConfigDialog::protocol2_Shortkey() { protocolShortkey(2); }
void ConfigDialog::protocol3_Shortkey() { protocolShortkey(3); }
void ConfigDialog::protocol4_Shortkey() { protocolShortkey(4); }
void ConfigDialog::protocol5_Shortkey() { protocolShortkey(5); }
void ConfigDialog::protocol6_Shortkey() { protocolShortkey(6); }
void ConfigDialog::protocol7_Shortkey() { protocolShortkey(7); }
void ConfigDialog::protocol8_Shortkey() { protocolShortkey(8); }
void ConfigDialog::protocol9_Shortkey() { protocolShortkey(9); }

void ConfigDialog::stepHoldingVoltage(double delta)
{
    if (trialTabDisabled()) {
        trialTabDisabledMsgBox();
        return;
    }
    const QString vhold = QStringLiteral("vhold");
    if (!trialManager->getWidget(vhold)) {
        qCritical().noquote() << "No protocol parameter named vhold to step";
        return;
    }
    // The holding voltage is stepped from its current value and applied at once: a delta of 10
    // raises it by 10.
    trialManager->setValue(vhold, trialManager->getValue(vhold) + delta);
    trialApplyClicked();
}

void ConfigDialog::vholdIncBy10()
{
    stepHoldingVoltage(10.0);
}

void ConfigDialog::vholdDecBy10()
{
    stepHoldingVoltage(-10.0);
}

void ConfigDialog::customProtocolApplyClicked()
{
    // The custom protocol is applied through the selector, the custom widgets and the controller.
    CustomProtocolTab::apply(protocolSelector, customProtocolWidgets, controller);
}
