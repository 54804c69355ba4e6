#include "acquisition/device/UsbLink.h"

#include "acquisition/device/SimulatedUsbBus.h"

#include <atomic>

namespace {
std::atomic<UsbLink *> installed{nullptr};
}

UsbLink &UsbLink::instance()
{
    UsbLink *l = installed.load();
    return l ? *l : SimulatedUsbBus::defaultBus();
}

void UsbLink::install(UsbLink *link)
{
    installed.store(link);
}
