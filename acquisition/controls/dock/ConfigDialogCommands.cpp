// The settings dock's commands from outside its controls: keyboard shortcuts,
// range stepping, the reset pulse, the recording lock, the protocol tab's
// Default and Clear, and the protocol files.
#include "acquisition/controls/dock/ConfigDialog.h"

#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/controls/inputs/ProtocolValues.h"
#include "acquisition/controls/inputs/ValueWidget.h"
#include "acquisition/controls/protocols/TrialManager.h"
#include "acquisition/controls/widgets/ShortKeys.h"
#include "common/widgets/Seam.h"
#include "common/widgets/StoredSetting.h"

#include <QAbstractButton>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QSettings>
#include <QShortcut>

#include <cmath>
#include <memory>

namespace {

const QString TrialPathKey = QStringLiteral("trialPath");
const QString TrialSuffix = QStringLiteral(".trial");
const QString TrialFilter = QStringLiteral("*.trial");

QString trialFolder()
{
    return storedsetting::text(QSettings(), TrialPathKey, QDir::homePath() + QStringLiteral("/TWK/Trials/"));
}

void rememberTrialFolder(const QString &file)
{
    QSettings().setValue(TrialPathKey, QFileInfo(file).absolutePath());
}

} // namespace

void ConfigDialog::addShortkeys()
{
    ShortKeys &keys = ShortKeys::getInstance();
    if (!keys.getMainWindow()) {
        // A dock built without the program's window (tools, tests) has no
        // window to take the keys; parentless shortcuts would never fire.
        qInfo().noquote() << "No window for the settings dock's shortcuts";
        return;
    }

    using Command = void (ConfigDialog::*)();
    struct Entry {
        int key;
        Command command;
    };
    // Return and Enter are not here: the protocol page takes them itself
    // while the focus is inside it (TrialTab).
    const Entry table[] = {
        {Qt::CTRL + Qt::Key_0, &ConfigDialog::protocol0_Shortkey},
        {Qt::CTRL + Qt::Key_1, &ConfigDialog::protocol1_Shortkey},
        {Qt::CTRL + Qt::Key_2, &ConfigDialog::protocol2_Shortkey},
        {Qt::CTRL + Qt::Key_3, &ConfigDialog::protocol3_Shortkey},
        {Qt::CTRL + Qt::Key_4, &ConfigDialog::protocol4_Shortkey},
        {Qt::CTRL + Qt::Key_5, &ConfigDialog::protocol5_Shortkey},
        {Qt::CTRL + Qt::Key_6, &ConfigDialog::protocol6_Shortkey},
        {Qt::CTRL + Qt::Key_7, &ConfigDialog::protocol7_Shortkey},
        {Qt::CTRL + Qt::Key_8, &ConfigDialog::protocol8_Shortkey},
        {Qt::CTRL + Qt::Key_9, &ConfigDialog::protocol9_Shortkey},
        {Qt::CTRL + Qt::Key_Left, &ConfigDialog::rangeDecrease_ShortKey},
        {Qt::CTRL + Qt::Key_Right, &ConfigDialog::rangeIncrease_ShortKey},
        {Qt::ALT + Qt::Key_L, qOverload<>(&ConfigDialog::loadTrial)},
        {Qt::CTRL + Qt::Key_P, &ConfigDialog::insertionPulseRequest},
        {Qt::ALT + Qt::Key_S, qOverload<>(&ConfigDialog::saveTrial)},
        {Qt::CTRL + Qt::Key_T, &ConfigDialog::setTriggerRequest},
        {Qt::CTRL + Qt::Key_H, &ConfigDialog::hideOffedChannelsRequest},
        {Qt::ALT + Qt::Key_Z, &ConfigDialog::zapRequest},
        {Qt::CTRL + Qt::Key_Up, &ConfigDialog::vholdIncBy10},
        {Qt::CTRL + Qt::Key_Down, &ConfigDialog::vholdDecBy10},
    };
    for (const Entry &entry : table)
        connect(keys.addShortKey(QKeySequence(entry.key)), &QShortcut::activated, this, entry.command);
}

void ConfigDialog::stepRange(int from, int to)
{
    // A range locked for a recording stays as it is, as its choices do.
    if (!rangeChoices.at(from)->isEnabled() || !rangeChoices.at(to)->isEnabled()) {
        qInfo().noquote() << "The current range is locked while recording";
        return;
    }
    rangeChoices.at(to)->setChecked(true);
    // Checking from the program emits no clicked(): apply explicitly.
    controller->onConfigChange();
}

void ConfigDialog::rangeDecrease_ShortKey()
{
    if (rangeChoices.size() < 2)
        return;
    for (int k = 1; k < rangeChoices.size(); ++k) {
        if (rangeChoices.at(k)->isChecked()) {
            stepRange(k, k - 1);
            return;
        }
    }
}

void ConfigDialog::rangeIncrease_ShortKey()
{
    for (int k = 0; k + 1 < rangeChoices.size(); ++k) {
        if (rangeChoices.at(k)->isChecked()) {
            stepRange(k, k + 1);
            return;
        }
    }
}

void ConfigDialog::onResetCycle()
{
    if (!resetControl)
        return;
    // The amplifier's reset is a pulse of the control's bits.
    if (!resetControl->isChecked()) {
        resetControl->click();
        SeamClock::instance().sleepMs(ResetPulseMs);
    }
    resetControl->click();
}

void ConfigDialog::disableForSaving(bool disableFlag)
{
    for (QWidget *w : qAsConst(disabledWhileSaving))
        w->setEnabled(!disableFlag);
}

void ConfigDialog::disableForSaving()
{
    disableForSaving(true);
}

void ConfigDialog::onDefaultBtnClick()
{
    ProtocolValues *stored = model->getProtocolValues();
    for (ValueWidget *parameter : stored->parameters())
        stored->fill(parameter, parameter->getDefaultValue());
    trialManager->resetToDefault();
}

void ConfigDialog::onClearBtnClick()
{
    trialManager->stopApplication();
}

bool ConfigDialog::saveTrial(QString path)
{
    std::vector<double> values;
    values.reserve(size_t(protocolParameters.size()) + 1);
    values.push_back(protocolSelector ? protocolSelector->value() : 0.0);
    for (ValueWidget *c : qAsConst(protocolParameters))
        values.push_back(c->value());
    return controller->saveTrial(&values, path);
}

bool ConfigDialog::loadTrial(QString path)
{
    // Everything is checked before anything is shown: a file that does not
    // fit leaves the tab as it was.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaxTrialFileBytes) {
        qInfo().noquote() << "Protocol file refused, not a protocol file:" << path;
        return false;
    }
    const std::unique_ptr<std::vector<double>> values(controller->loadTrial(path));
    if (int(values->size()) != protocolParameters.size() + 1) {
        qInfo().noquote() << QStringLiteral("Protocol file refused, %1 numbers instead of %2:")
                                 .arg(values->size())
                                 .arg(protocolParameters.size() + 1)
                          << path;
        return false;
    }
    for (double v : *values) {
        if (!std::isfinite(v)) {
            qInfo().noquote() << "Protocol file refused, a value is not finite:" << path;
            return false;
        }
    }
    const double protocol = values->front();
    const double lowest = protocolSelector ? protocolSelector->minimum() : 0.0;
    const double highest = protocolSelector ? protocolSelector->maximum() : 0.0;
    if (protocol < lowest || protocol > highest) {
        qInfo().noquote() << "Protocol file refused, no protocol" << protocol << "on this device:" << path;
        return false;
    }

    // The selector first: it shows the protocol's stored values, which the
    // file's values then replace. Nothing is applied.
    if (protocolSelector)
        protocolSelector->setClosestValue(protocol);
    for (int i = 0; i < protocolParameters.size(); ++i)
        protocolParameters.at(i)->setClosestValue(values->at(size_t(i) + 1));
    return true;
}

void ConfigDialog::saveTrial()
{
    const QString title = QStringLiteral("TWK - Save trial");
    QString name = Seam::instance().saveFileName(this, title, trialFolder(), TrialFilter);
    if (name.isEmpty())
        return;
    rememberTrialFolder(name);
    if (!name.endsWith(TrialSuffix, Qt::CaseSensitive)) {
        name += TrialSuffix;
        // The dialog confirmed the name as typed, not this one.
        const QFileInfo info(name);
        if (info.exists()
            && Seam::instance().message(this, QMessageBox::Warning, title,
                                        QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                            .arg(info.fileName()),
                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            return;
    }
    // A protocol the user believes saved must be: say so when it is not.
    if (!saveTrial(name))
        Seam::instance().message(this, QMessageBox::Warning, title,
                                 QStringLiteral("The protocol could not be saved to\n%1").arg(name), QMessageBox::Ok);
}

void ConfigDialog::loadTrial()
{
    const QString name = Seam::instance().openFileName(this, QStringLiteral("TWK - Load trial"), trialFolder(),
                                                       TrialFilter);
    if (name.isEmpty())
        return;
    rememberTrialFolder(name);
    if (!loadTrial(name))
        Seam::instance().message(nullptr, QMessageBox::Warning, QStringLiteral("Protocol load error"),
                                 QStringLiteral("This file has been saved for a different device\nor using an old "
                                                "software version and is no more compatible."),
                                 QMessageBox::Ok);
}
