#pragma once

#include "acquisition/device/FtdiDevice.h"

// An amplifier whose configuration asks for no memory calibration: current
// codes are scaled from the code range and the present current range alone,
// (x - minval) x scale - (open-input offset + range maximum).
class AutoCalibratingFtdiDevice : public FtdiDevice
{
    Q_OBJECT

public:
    AutoCalibratingFtdiDevice(QString serial, Config *config, EEProm *eeprom);

protected:
    FrameDecoder::CurrentConversion currentConversion(const Parameters &p, int k) const override;
};
