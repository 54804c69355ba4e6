/*
 * Maps the switch state to a factor: the stored factor while checked and 1.0 otherwise, sent as
 * oversamplingChanged.
 */
#include "acquisition/controls/encodings/OversamplingLogic.h"

OversamplingLogic::OversamplingLogic(double f, QObject *parent)
    : QObject(parent)
    , factor(f)
{
}

void OversamplingLogic::onOversamplingChecked(bool flag)
{
    emit oversamplingChanged(flag ? factor : 1.0);
}
