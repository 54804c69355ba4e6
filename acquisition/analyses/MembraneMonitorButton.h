#pragma once

#include "acquisition/controls/widgets/DelegatedButton.h"

#include <QPixmap>

// A channel's on/off switch on the membrane rupture monitor: checked is on.
// Its look says whether the channel is on and whether the monitor watches it.
class MembraneMonitorButton : public DelegatedButton
{
    Q_OBJECT

public:
    explicit MembraneMonitorButton(QWidget *parent = nullptr);

    bool isMonitoring() const { return monitoringEnabled; }

public slots:
    void onEnable(bool monitoring);

private:
    void updateLook(bool checked);

    QPixmap powerOnPixmap;
    QPixmap dataMonitorPixmap;
    QPixmap warningPixmap;
    bool monitoringEnabled = false;
};
