/*
 * Each constructor passes its own class's segment and pulse counts to CustomProtocolEditor, which
 * builds the boxes, previews and buttons from them.
 */
#include "acquisition/controls/protocols/HalvernCustomProtocolManager.h"

HalvernCustomProtocolManager::HalvernCustomProtocolManager(QWidget *parent)
    : CustomProtocolEditor(SegmentCount, PulseCount, parent)
{
}

HalvernCustomProtocolF20Manager::HalvernCustomProtocolF20Manager(QWidget *parent)
    : CustomProtocolEditor(SegmentCount, PulseCount, parent)
{
}

HalvernCustomProtocolReduxManager::HalvernCustomProtocolReduxManager(QWidget *parent)
    : CustomProtocolEditor(SegmentCount, PulseCount, parent)
{
}
