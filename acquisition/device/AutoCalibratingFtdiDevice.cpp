/*
 * Marks the amplifier as auto-calibrating. Its current conversion comes from the code minimum, the
 * scale for the range, and the negated sum of the open-input offset and the range maximum.
 */
#include "acquisition/device/AutoCalibratingFtdiDevice.h"

AutoCalibratingFtdiDevice::AutoCalibratingFtdiDevice(QString serial, Config *config, EEProm *eeprom)
    : FtdiDevice(std::move(serial), config, eeprom)
{
    autoCalibrating = true;
}

FrameDecoder::CurrentConversion AutoCalibratingFtdiDevice::currentConversion(const Parameters &p, int k) const
{
    FrameDecoder::CurrentConversion c;
    c.minus = static_cast<float>(info.minVal);
    c.scale = codeScale(p);
    // Example: with an offset of 1.5 and a range maximum of 200, plus is -201.5.
    c.plus = -(static_cast<float>(p.openInputOffset(k, currentChannels)) + p.rangeMax);
    return c;
}
