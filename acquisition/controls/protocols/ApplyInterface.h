#pragma once

#include <QString>

class ConfigDialog;

// How the voltage-protocol manager asks the settings dock to apply the shown
// protocol and whether its parameters pass the protocol's rules.
class ApplyInterface
{
public:
    virtual void trialApplyClicked() = 0;
    // The dock's protocol error text; empty when the parameters pass the rules.
    virtual QString checkProtocol() = 0;
    // The dock behind the interface, for whoever saves or loads its protocol
    // files; none for a stand-in.
    virtual ConfigDialog *settingsDock() { return nullptr; }

protected:
    ~ApplyInterface() = default;
};
