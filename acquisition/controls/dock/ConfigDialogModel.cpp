/*
 * Builds the list of mask records that the configuration applies and keeps the dock's side data.
 * Each registered control contributes its records, the stored protocol masks go in front, and one
 * extra record goes last; loadMask passes the result to the configuration's applyMask. The
 * constructor names the protocol parameters after the first tab's value groups, skipping the
 * selector. Information texts are kept by field number.
 */
#include "acquisition/controls/dock/ConfigDialogModel.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "acquisition/controls/inputs/MaskObject.h"

ConfigDialogModel::ConfigDialogModel(Config *c)
    : config(c)
{
    const TrialConfig *trial = config ? config->getTrialConfig() : nullptr;
    if (!trial || trial->tabs.isEmpty() || !trial->tabs.first())
        return;
    // Parameter i is the i-th value group of the protocol tab, the selector not counted.
    for (GroupConfig *group : trial->tabs.first()->groups) {
        // The selector is left out, so label i matches parameter i.
        if (!group || group == trial->mainTrialParam)
            continue;
        if (dynamic_cast<ValueGroupConfig *>(group))
            trialLabels.append(group->name);
    }
}

void ConfigDialogModel::addTrialLabel(QString label)
{
    trialLabels.append(label);
}

void ConfigDialogModel::setInfo(int n, QString text)
{
    if (n < 0)
        return;
    // setInfo(3, "x") on an empty list adds four entries, the first three empty.
    while (infos.size() <= n)
        infos.append(QString());
    infos[n] = text;
}

void ConfigDialogModel::addMaskObject(MaskObject *control)
{
    controls.push_back(control);
}

std::vector<CONF_MASK> ConfigDialogModel::getMask()
{
    std::vector<CONF_MASK> list;
    for (MaskObject *control : controls) {
        // Unavailable controls contribute nothing.
        if (!control->isAvailable())
            continue;
        const std::vector<CONF_MASK> records = control->getMasks();
        // Inserting at the front reverses control order: A then B registered gives B's records
        // before A's, each control's own records keeping their order.
        list.insert(list.begin(), records.begin(), records.end());
    }
    return list;
}

void ConfigDialogModel::setTrialMasks(std::vector<CONF_MASK> masks)
{
    trialMasks = std::move(masks);
}

std::vector<CONF_MASK> ConfigDialogModel::buildMaskList(CONF_MASK extra)
{
    std::vector<CONF_MASK> list = getMask();
    list.push_back(extra);
    // Protocol masks go first, so controls and the extra record override them.
    list.insert(list.begin(), trialMasks.begin(), trialMasks.end());
    return list;
}

void ConfigDialogModel::loadMask()
{
    loadMask(MaskObject::neutralMask());
}

void ConfigDialogModel::loadMask(CONF_MASK extra)
{
    config->applyMask(buildMaskList(extra));
}
