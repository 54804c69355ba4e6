/*
 * Chooses which UsbLink backend the device code talks to. A link installed explicitly wins over
 * the program's default maker, and with neither present a static link that reports no interfaces
 * is used. Both choices are held in atomics, so install and setDefault can run on any thread.
 */
#include "acquisition/device/UsbLink.h"

#include <atomic>

namespace {

std::atomic<UsbLink *> installed{nullptr};
std::atomic<UsbLink::Maker> programLink{nullptr};

// No backend chosen: no amplifier is ever found.
class NothingAttached : public UsbLink
{
public:
    Status interfaceCount(quint32 *count) override
    {
        *count = 0;
        return Ok;
    }
    // Every call that needs a handle reports InvalidHandle, and the out-counts are zeroed so
    // callers never read garbage.
    Status interfaceSerial(int, QByteArray *) override { return NotFound; }
    Status openBySerial(const QByteArray &, Handle *) override { return NotFound; }
    Status setLatencyTimer(Handle, quint8) override { return InvalidHandle; }
    Status setTransferSizes(Handle, quint32, quint32) override { return InvalidHandle; }
    Status purge(Handle, quint32) override { return InvalidHandle; }
    Status queueStatus(Handle, quint32 *) override { return InvalidHandle; }
    Status read(Handle, char *, quint32, quint32 *got) override
    {
        *got = 0;
        return InvalidHandle;
    }
    Status write(Handle, const char *, quint32, quint32 *written) override
    {
        *written = 0;
        return InvalidHandle;
    }
    Status status(Handle, quint32 *, quint32 *, quint32 *) override { return InvalidHandle; }
    Status close(Handle) override { return InvalidHandle; }
    Status readMemoryWord(Handle, quint32, quint16 *) override { return InvalidHandle; }
};

} // namespace

UsbLink &UsbLink::instance()
{
    if (UsbLink *l = installed.load())
        return *l;
    // The maker is called on every lookup; keeping its link alive is left to the maker.
    if (Maker make = programLink.load())
        return make();
    // A function-local static, built once on first use.
    static NothingAttached nothing;
    return nothing;
}

void UsbLink::install(UsbLink *link)
{
    installed.store(link);
}

void UsbLink::setDefault(Maker make)
{
    programLink.store(make);
}
