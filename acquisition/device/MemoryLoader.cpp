/*
 * Makes the memory object for a named memory kind; any kind it does not know gives nullptr.
 */
#include "acquisition/device/MemoryLoader.h"

#include "acquisition/device/EEProm.h"

EEProm *MemoryLoader::loadFromEEPromName(QString kind, QString serial)
{
    if (kind == QLatin1String("93C56"))
        return new FtdiEEProm56(serial);
    return nullptr;
}
