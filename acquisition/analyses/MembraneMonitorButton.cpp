/*
 * Shows a checkable channel switch in one of four looks, picked from two flags: whether the button
 * is checked (channel on) and whether monitoring is enabled. The clicked signal and onEnable both
 * lead into updateLook, so the icon and tooltip follow every user click and every start or stop of
 * monitoring.
 */
#include "acquisition/analyses/MembraneMonitorButton.h"

#include <QIcon>

namespace {

const char *const OffNote = "\nNOTE: when a recording starts switched off channels are not recorded,\n"
                            "so they cannot be switched back on until the end of the recording.";

} // namespace

MembraneMonitorButton::MembraneMonitorButton(QWidget *parent)
    : DelegatedButton(parent), powerOnPixmap(QStringLiteral(":/imgs/power on.png")),
      dataMonitorPixmap(QStringLiteral(":/imgs/data monitor.png")),
      warningPixmap(QStringLiteral(":/imgs/warning icon.png"))
{
    setCheckable(true);
    setIconSize(QSize(30, 30));
    setFixedSize(32, 32);
    // Starts checked with monitoring off, so the first look is the power-on icon; a later
    // onEnable(true) turns it into the monitor icon.
    setChecked(true);
    updateLook(true);
    connect(this, &QPushButton::clicked, this, &MembraneMonitorButton::updateLook);
}

void MembraneMonitorButton::onEnable(bool monitoring)
{
    monitoringEnabled = monitoring;
    updateLook(isChecked());
}

void MembraneMonitorButton::updateLook(bool checked)
{
    if (checked && monitoringEnabled) {
        setIcon(QIcon(dataMonitorPixmap));
        setToolTip(QStringLiteral("Monitoring for membrane rupture enabled.\nClick to switch channel off."));
    } else if (checked) {
        setIcon(QIcon(powerOnPixmap));
        setToolTip(QStringLiteral("Channel switched on.\nClick to switch channel off."));
    } else if (monitoringEnabled) {
        setIcon(QIcon(warningPixmap));
        setToolTip(QStringLiteral("Channel switched off. Click to restore monitoring.") + OffNote);
    } else {
        setIcon(QIcon(warningPixmap));
        setToolTip(QStringLiteral("Channel switched off. Click to switch channel on.") + OffNote);
    }
}
