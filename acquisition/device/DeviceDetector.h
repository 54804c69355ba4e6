#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>

class Config;
class Device;
class QThread;
class QTimer;

// Watches the USB bus for amplifiers. It lives in a thread of its own and is
// polled by a timer of the GUI thread. A base serial number seen in two polls
// in a row is identified from its on-board memory, its configuration is chosen
// from "configs.csv" and parsed, a device of the right kind is built and its
// link probed; the device is then announced. A known serial number that is no
// longer listed is announced as removed.
//
// A device announced by deviceDetected() owns its configuration and memory
// object (Qt children) and belongs to the detector's thread; the receiver takes it.
class DeviceDetector : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 500;
    static constexpr int RemovalPauseMs = 1000;
    // Subversion name looked up for an amplifier whose memory carries no identity:
    // the device table's rows keyed by serial prefix name it.
    static constexpr const char *UnidentifiedSubversionName = "b";
    // Whether a memory that reports this identity carries none: the amplifier
    // is then looked up by its serial number.
    static constexpr bool carriesNoIdentity(int version, int subversion, unsigned firmware)
    {
        return version == 0 && subversion == 0 && firmware == 0;
    }

    // Moves the detector to `thread`; the poll timer stays on the calling (GUI) thread.
    explicit DeviceDetector(QThread *thread);
    ~DeviceDetector() override;

    // GUI thread.
    void startDetecting();
    void stopDetecting();
    // At program end, before the detector's thread is stopped: stops polling
    // for good, and from then on nothing the detector does waits for the GUI
    // thread (its messages are logged instead) or pauses.
    void prepareExit();
    bool isExiting() const { return exiting.load(); }

    // Parses the file at the configuration path; the caller owns the result.
    Config *loadConfig();

    // Detector thread (or after it has stopped).
    QStringList knownSerials() const { return known; }
    QStringList pendingSerials() const { return pending; }
    QString configPath() const { return configurationPath; }
    QTimer *pollTimer() const { return timer; }

public slots:
    void detectDevices();
    // The poll timer's tick: a poll only while detection runs, so a tick
    // still queued when detection stopped (a device was connected) does nothing.
    void onPollTimer();
    // A probe writes nothing unless asked: the connect sends the configuration anyway.
    bool onOpenCloseDeviceConnection(Device *d, bool initialWriteFlag = false);

signals:
    void deviceDetected(Device *device);
    void deviceRemoved(QString serial);
    void waitForDriver();
    void onErrorMessage(QString message);
    void wrongConfigsCsv();
    void enableConnectBtn(bool enable);

private:
    void detectFtdiDevices();
    void identify(const QString &base, QStringList *present);
    // Tells the user, unless the program is ending (the shell's connection waits for the GUI thread).
    void report(const QString &message);

    QStringList known;
    QStringList pending;
    QString configurationPath;
    QTimer *timer = nullptr;
    std::atomic<bool> exiting{false};
    std::atomic<bool> detecting{false};
};
