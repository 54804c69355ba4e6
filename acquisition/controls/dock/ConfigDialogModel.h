#pragma once

#include "acquisition/config/Config.h"
#include "acquisition/controls/inputs/ProtocolValues.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <vector>

class MaskObject;

// What the settings dock produces: its controls, the register assignments of
// the last applied voltage protocol, the information texts of the recording
// header, the names of the protocol parameters and their values per protocol.
class ConfigDialogModel : public QObject
{
    Q_OBJECT

public:
    explicit ConfigDialogModel(Config *config);

    Config *getConfig() const { return config; }
    QVector<QString> getTrialLabels() const { return trialLabels; }
    // Entry n is the text of the header's information field n.
    QVector<QString> getInfos() const { return infos; }
    void addTrialLabel(QString label);
    // Ignored for a negative n; grows the list with empty texts as needed.
    void setInfo(int n, QString text);

    // Registration order decides precedence: the first registered control wins.
    void addMaskObject(MaskObject *control);
    // Records of all available controls, the last registered control first.
    std::vector<CONF_MASK> getMask();
    void setTrialMasks(std::vector<CONF_MASK> masks);
    std::vector<CONF_MASK> getTrialMasks() const { return trialMasks; }

    // [protocol masks][controls, last registered first][extra], applied to the
    // configuration's base bytes; later records win where they overlap.
    std::vector<CONF_MASK> buildMaskList(CONF_MASK extra);
    void loadMask();
    void loadMask(CONF_MASK extra);

    // Filled by the dock's protocol tab; its controls record into it.
    ProtocolValues *getProtocolValues() { return &protocolValues; }

private:
    Config *config;
    QVector<QString> trialLabels;
    QVector<QString> infos;
    std::vector<MaskObject *> controls;
    std::vector<CONF_MASK> trialMasks;
    ProtocolValues protocolValues;
};
