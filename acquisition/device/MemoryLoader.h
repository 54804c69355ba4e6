#pragma once

#include <QString>

class EEProm;

// Makes the memory object for a memory kind (utils::selectEeprom()).
class MemoryLoader
{
public:
    // A new FtdiEEProm56 for "93C56" (owned by the caller), else nullptr.
    static EEProm *loadFromEEPromName(QString kind, QString serial);
};
