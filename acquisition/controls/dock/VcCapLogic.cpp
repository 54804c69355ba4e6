#include "acquisition/controls/dock/VcCapLogic.h"

#include <QAbstractButton>

VcCapLogic::VcCapLogic(QAbstractButton *c, QObject *parent)
    : QObject(parent)
    , control(c)
{
}

void VcCapLogic::onOpenVcCap(bool flag)
{
    if (!control || control->isChecked() == flag)
        return;
    control->setChecked(flag);
    // As if the user had clicked: whatever listens to the click applies it.
    emit control->clicked(false);
}
