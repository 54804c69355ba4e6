#pragma once

// Told by a packet manager when it stops. It is called on the stopping thread
// while the manager holds its consumer-list lock: nothing done from here may
// add or remove consumers or listeners of that manager.
class ManagerListener
{
public:
    virtual ~ManagerListener() = default;
    virtual void onManagerDisconnect() = 0;
};
