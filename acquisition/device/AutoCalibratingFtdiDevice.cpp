#include "acquisition/device/AutoCalibratingFtdiDevice.h"

AutoCalibratingFtdiDevice::AutoCalibratingFtdiDevice(QString serial, Config *config, EEProm *eeprom)
    : FtdiDevice(std::move(serial), config, eeprom)
{
    autoCalibrating = true;
}
