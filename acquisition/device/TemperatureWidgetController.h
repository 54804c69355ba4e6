#pragma once

#include <QObject>
#include <QVector>

#include <mutex>

class QTimer;
class TempControl;
class TemperatureWidget;

// Drives the temperature dock from a thread of its own: looks for the
// controller every second, polls it once found, checks its state on every
// tenth poll and falls back to looking whenever an exchange fails.
class TemperatureWidgetController : public QObject
{
    Q_OBJECT
public:
    struct ChannelRecord {
        int channel = 0;
        double setTemperature = 0.0;
        bool regulation = false;
    };

    TemperatureWidgetController(TemperatureWidget *dock, int channels);
    ~TemperatureWidgetController() override;

    // The configuration's set-point limits; call before moving to the thread.
    void setTemperatureLimits(int min, int max);

    // State, for whoever shows or tests it: 0 looking, 1 connected.
    int connectionState() const { return m_state; }
    bool portPresent() const { return m_portPresent; }
    bool polling() const { return m_polling; }
    ChannelRecord currentRecord() const { return m_current; }
    int checkCounter() const { return m_checkCounter; }

signals:
    void enableViewChange(bool on);
    void showTemperature(double temperature);
    void enableControl(double temperature);
    void disableControl();
    void showTControlWidget(int mode);
    void readTemperature(double temperature);
    void setViewTemperatureLimits(int min, int max);

public slots:
    void onStartDetecting();
    void onDisconnect();
    void onChannelChanged(int channel);
    void onSetTemperatureChanged(double temperature);
    void onTemperatureControlStateChanged(bool on);
    void closeTControl();
    void onTimerUpdate();

private:
    void dropPort();
    void lostController();

    TemperatureWidget *m_dock;
    TempControl *m_port = nullptr;
    bool m_portPresent = false;
    int m_state = 0;
    bool m_polling = false;
    QTimer *m_timer = nullptr;
    ChannelRecord m_current;
    QVector<ChannelRecord> m_records;
    int m_checkCounter = 0;
    int m_minTemperature = -10;
    int m_maxTemperature = 50;
    // Held while the controller's thread closes the port and by the destructor,
    // which runs on the GUI thread after that thread has ended: the order the
    // blocking disconnect gives is then visible to thread checks.
    std::mutex m_closing;
};
