#pragma once

#include "acquisition/config/Config.h"

#include <vector>

// A control that stands for configuration bits: it tells which register
// assignments its present state stands for. Controls inherit it second,
// after their Qt widget class.
class MaskObject
{
public:
    virtual ~MaskObject() = default;

    // The neutral record: changes no byte and switches no protocol.
    virtual CONF_MASK getMask();
    virtual std::vector<CONF_MASK> getMasks();
    virtual bool isAvailable();
    virtual void setClosestValue(double value);
    virtual double getValue();

    static CONF_MASK neutralMask();
};
