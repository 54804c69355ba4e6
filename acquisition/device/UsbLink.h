#pragma once

#include <QByteArray>
#include <QtGlobal>

// The USB link to the amplifiers' interface chips, reduced to the calls the
// device code makes. Every call returns a numeric status (0 = success), which
// the callers log as it is. Backends implement it; the program's start-up
// chooses the one in force (setDefault).
class UsbLink
{
public:
    using Handle = quintptr;                 // 0 is never a valid handle
    using Status = quint32;

    enum : Status {
        Ok = 0,
        NotFound = 1,          // no interface with that serial is attached
        NotReady = 2,          // attached but refused to open (driver busy, just plugged, ...)
        InvalidHandle = 3,     // not open, closed, or its chip was unplugged
        IoError = 4,           // the transfer failed
        InvalidArgument = 5,
        NotSupported = 6,      // e.g. memory read through an interface without memory access
        AlreadyOpen = 7,
        MemoryReadError = 8
    };

    // Purge selectors, combinable.
    enum : quint32 { PurgeRx = 1, PurgeTx = 2 };

    // Size of the buffer a listed serial number must fit in (with its terminator).
    static constexpr int SerialBufferSize = 64;
    // What an amplifier stores while nobody reads it; beyond, it drops samples.
    static constexpr qint64 AmplifierBufferBytes = 8 * 1024 * 1024;

    virtual ~UsbLink() = default;

    // Number of attached interfaces (each amplifier shows two: base + "A", base + "B").
    virtual Status interfaceCount(quint32 *count) = 0;
    // Serial number of the interface at index (in listing order).
    virtual Status interfaceSerial(int index, QByteArray *serial) = 0;
    virtual Status openBySerial(const QByteArray &serial, Handle *handle) = 0;
    virtual Status setLatencyTimer(Handle handle, quint8 ms) = 0;
    virtual Status setTransferSizes(Handle handle, quint32 inBytes, quint32 outBytes) = 0;
    virtual Status purge(Handle handle, quint32 what) = 0;
    // Bytes received and waiting to be read.
    virtual Status queueStatus(Handle handle, quint32 *bytes) = 0;
    // Never waits: copies at most the bytes already queued.
    virtual Status read(Handle handle, char *buffer, quint32 toRead, quint32 *got) = 0;
    virtual Status write(Handle handle, const char *buffer, quint32 toWrite, quint32 *written) = 0;
    virtual Status status(Handle handle, quint32 *rxBytes, quint32 *txBytes, quint32 *events) = 0;
    virtual Status close(Handle handle) = 0;
    // One 16-bit word of the on-board memory; only interface A reaches it.
    virtual Status readMemoryWord(Handle handle, quint32 address, quint16 *value) = 0;
    // What the amplifier behind the handle stores while nobody reads it.
    virtual qint64 bufferBytes(Handle handle) const
    {
        Q_UNUSED(handle);
        return AmplifierBufferBytes;
    }

    // The link in force: the installed one, else the program's default, else a
    // link to which nothing is attached.
    static UsbLink &instance();
    // Replaces the link in force (nullptr restores the default). Not owned.
    static void install(UsbLink *link);
    // The program's default link, made by `make` when first asked for and kept
    // for the life of the process.
    using Maker = UsbLink &(*)();
    static void setDefault(Maker make);
};

// Installs a link for the life of the guard (tests, tools).
class ScopedUsbLink
{
public:
    explicit ScopedUsbLink(UsbLink *link) { UsbLink::install(link); }
    ~ScopedUsbLink() { UsbLink::install(nullptr); }
    ScopedUsbLink(const ScopedUsbLink &) = delete;
    ScopedUsbLink &operator=(const ScopedUsbLink &) = delete;
};
