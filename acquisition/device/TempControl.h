#pragma once

#include "acquisition/device/SerialLink.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <string>

// One open port to the serial temperature controller: frames, replies and
// their timing, nothing more. Whoever uses it decides when to poll and when
// to give up. Created, used and deleted on one thread; its calls block it.
class TempControl : public QObject
{
    Q_OBJECT
public:
    // The exact description (letter case counts) of the controller's port.
    static const QString PortDescription;

    // Port name of the first listed port described as the controller; null when none.
    static QString getTempControlSerial();
    // A new, unopened controller on that port (owned by the caller), or nullptr.
    static TempControl *getTempControl();

    explicit TempControl(QString portName);
    ~TempControl() override;

    bool open();
    void close();
    bool isOpen() const;

    // Sends the status command; the frame as sent is left in *command.
    QByteArray getStatus(QByteArray *command);
    bool getTemperature(int channel, double *temperature);
    bool getSetTemperature(int channel, bool *control, double *temperature);
    // Clears resettable errors and brings the regulation back to what the program holds.
    bool sanityCheck(int channel, bool control, double temperature);
    bool resetError();
    void saveStateDefault();

    // Wire format helpers, shared with the simulated unit.
    static QString checksum(const QByteArray &data);
    static QString convertAscii(const QByteArray &data, int start, int count);
    static int hexStringToInt(const std::string &text, bool flag);
    // body + checksum + carriage return
    static QByteArray frame(const QByteArray &body);
    // Four hex digits of the temperature in tenths of a degree, 16-bit two's complement.
    static QByteArray temperatureField(double temperature);
    static double temperatureFromField(const QString &field);

public slots:
    void setTemperature(int channel, double temperature, bool control);

private:
    QByteArray manageTxRx(const QByteArray &command);
    QByteArray readData();

    std::unique_ptr<SerialLink> m_port;
    bool m_open = false;
};
