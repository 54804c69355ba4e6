#pragma once

#include "acquisition/config/Config.h"

#include <QObject>
#include <QString>

#include <vector>

class ConfigDialog;
class ConfigDialogModel;

// Decides when the dock's changes reach the amplifier: switch controls at
// once, numeric controls only while the shown protocol is the applied one and
// its parameters pass the rules, protocols after a rule check.
class ConfigDialogController : public QObject
{
    Q_OBJECT

public:
    // The dock is not kept.
    ConfigDialogController(ConfigDialogModel *model, ConfigDialog *dock);

    // The rule check of onTrialParametersChanged without changing anything.
    bool checkParameters(int protocol, std::vector<double> params);

    // Protocol files: one number per line, as a text stream writes doubles.
    // False when the file could not be written whole.
    bool saveTrial(std::vector<double> *values, QString path);
    // A new list owned by the caller; empty when the file cannot be read or
    // holds something that is not a number.
    std::vector<double> *loadTrial(QString path);

    int shownProtocol() const { return shown; }
    int appliedProtocol() const { return applied; }
    bool isSkippingNext() const { return skipNext; }
    bool parametersValid() const { return valid; }

signals:
    void trialError(QString message);

public slots:
    void onConfigChange();
    void onUncheckConfigChange(CONF_MASK mask);
    void onInfoChanged(QString text, int n);
    void onTrialParametersChanged(int protocol, std::vector<double> params);
    void onTrialParametersApply(std::vector<CONF_MASK> masks);
    void onFastModality(bool fast);
    void onRangeChanged(CurrentRange_t range);
    void onProtocolChanged(double value);
    void buttonTriggered(CONF_MASK mask);

private:
    // Throws TrialRuleException when the rules refuse the parameters.
    bool runRules(int protocol, const std::vector<double> &params);

    ConfigDialogModel *model;
    int shown = -1;
    int applied = -1;
    bool skipNext = false;
    bool valid = true;
};
