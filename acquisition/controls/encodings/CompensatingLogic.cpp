#include "acquisition/controls/encodings/CompensatingLogic.h"

CompensatingLogic::CompensatingLogic(int c, QObject *parent)
    : QObject(parent)
    , code(c)
{
}

void CompensatingLogic::onCompensationChecked()
{
    emit compensationChecked(code);
}
