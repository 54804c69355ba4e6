#pragma once

#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFolder.h"
#include "acquisition/device/UsbLink.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <exception>
#include <vector>

// A memory word could not be read: the link's status and the word address.
class EEPromException : public std::exception
{
public:
    EEPromException(quint32 status, quint32 address);
    const char *what() const noexcept override;
    QString message() const { return text; }

    quint32 status;
    quint32 address;

private:
    QString text;
    QByteArray utf8;
};

// The on-board memory of one amplifier: identity and calibration. Made by the
// detector, handed to the device, which keeps it and reads its channel list.
class EEProm : public QObject
{
    Q_OBJECT

public:
    explicit EEProm(const QString &serial);
    ~EEProm() override;

    QString getSerial() const { return serial; }
    std::vector<Channel> *getChannels() { return &channels; }
    int getChannelCount() const { return channelCount; }
    unsigned int getFirmwareVersion() const { return firmwareVersion; }
    DviDeviceVersion_t getDeviceVersion() const { return deviceVersion; }
    DviDeviceSubversion_t getDeviceSubversion() const { return deviceSubversion; }
    void setDeviceVersion(DviDeviceVersion_t v) { deviceVersion = v; }
    void setDeviceSubversion(DviDeviceSubversion_t s) { deviceSubversion = s; }

    virtual bool loadData() = 0;
    virtual bool loadGainAndOffsetFromFile() = 0;
    virtual bool loadGainAndOffset(int groups, int pairsPerGroup, bool fromFile) = 0;
    virtual void loadFirmwareAndVersion() = 0;

    // Channel count from the serial's model name (case counts): Mira 1, Tessa 4, Zenob 16, else 4.
    static int channelCountForSerial(const QString &serial);
    // A base serial ends up in file names: only ASCII letters and digits are accepted.
    static bool isSafeSerial(const QString &serial);

signals:
    void onErrorMessage(QString message);

protected:
    QString serial;
    std::vector<Channel> channels;
    int channelCount;
    unsigned int firmwareVersion = 0;
    DviDeviceVersion_t deviceVersion = DviOldDevice;
    DviDeviceSubversion_t deviceSubversion = DviDeviceSubversion_t(0);
};

// Memory reached through the USB link's interface A.
class FtdiEEProm : public EEProm
{
    Q_OBJECT

public:
    explicit FtdiEEProm(const QString &serial);
    ~FtdiEEProm() override;

    bool openConnection(QChar letter);
    bool closeConnection();
    // Throws EEPromException when the link fails; logs and leaves *value alone when not open.
    void readEE(unsigned int address, unsigned short *value);

    bool isOpen() const { return open; }
    QString getInterfaceSerial() const { return interfaceSerial; }

protected:
    QString interfaceSerial;
    UsbLink::Handle handle = 0;
    bool open = false;
};

// The 93C56 layout: 128 words, calibration of up to four channels.
class FtdiEEProm56 : public FtdiEEProm
{
    Q_OBJECT

public:
    explicit FtdiEEProm56(const QString &serial);

    bool loadData() override;
    bool loadGainAndOffsetFromFile() override;
    bool loadGainAndOffset(int groups, int pairsPerGroup, bool fromFile) override;
    void loadFirmwareAndVersion() override;

    // Parses a calibration file's contents into `out` (channelCount channels,
    // groups of pairs). Returns an empty text on success, else why it was refused.
    static QString parseCalibration(const QByteArray &contents, int groups, int channelCount,
                                    std::vector<Channel> *out);

private:
    bool loadFromMemory(int groups, int pairsPerGroup);
    bool loadFromFile(int groups);
};
