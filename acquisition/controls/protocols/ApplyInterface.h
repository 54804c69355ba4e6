#pragma once

#include <QString>

// How the voltage-protocol manager asks the settings dock to apply the shown
// protocol and whether its parameters pass the protocol's rules.
class ApplyInterface
{
public:
    virtual void trialApplyClicked() = 0;
    // The dock's protocol error text; empty when the parameters pass the rules.
    virtual QString checkProtocol() = 0;

protected:
    ~ApplyInterface() = default;
};
