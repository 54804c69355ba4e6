/*
 * Runs the search-and-poll cycle for the temperature dock from a timer on the controller's own
 * thread. In state 0 each tick looks for the controller's port and opens it, reading back the set
 * point and the regulation switch. In state 1 each tick reads the temperature, with a sanity check
 * on every ChecksEvery-th tick. Any failed exchange drops the port and returns to state 0. The
 * dock is driven only through queued signals, and the user's edits return as slots that update
 * m_current and, when a port is present, forward it to the unit.
 */
#include "acquisition/device/TemperatureWidgetController.h"

#include "acquisition/device/TempControl.h"
#include "acquisition/device/TemperatureWidget.h"
#include "common/pipeline/SeamClock.h"

#include <QTimer>

namespace {
const int PollMs = 1000;
const int ChecksEvery = 10;
const int ClosePauseMs = 50;
}

TemperatureWidgetController::TemperatureWidgetController(TemperatureWidget *dock, int channels)
    : m_dock(dock)
{
    // There is always at least one channel record, so first() is valid.
    for (int i = 0; i < qMax(1, channels); ++i) {
        ChannelRecord r;
        r.channel = i;
        m_records.append(r);
    }
    // m_current is a copy; changing the channel replaces it with the stored record for that
    // channel.
    m_current = m_records.first();

    connect(this, SIGNAL(showTControlWidget(int)), m_dock, SLOT(makeVisible(int)));
    connect(this, SIGNAL(showTemperature(double)), m_dock, SLOT(onShowTemperature(double)));
    connect(this, SIGNAL(enableControl(double)), m_dock, SLOT(onEnableControl(double)));
    connect(this, SIGNAL(disableControl()), m_dock, SLOT(onDisableControl()));
    connect(this, SIGNAL(setViewTemperatureLimits(int, int)), m_dock, SLOT(onSetTemperatureLimits(int, int)));
    connect(this, SIGNAL(enableViewChange(bool)), m_dock, SLOT(onEnableViewChange(bool)));

    connect(m_dock, SIGNAL(channelChanged(int)), this, SLOT(onChannelChanged(int)));
    connect(m_dock, SIGNAL(setTemperatureChanged(double)), this, SLOT(onSetTemperatureChanged(double)));
    connect(m_dock, SIGNAL(temperatureControlStateChanged(bool)), this,
            SLOT(onTemperatureControlStateChanged(bool)));
}

TemperatureWidgetController::~TemperatureWidgetController()
{
    // Waits for any close running on the controller's thread to finish before deleting the port.
    std::lock_guard<std::mutex> lock(m_closing);
    delete m_port;
}

void TemperatureWidgetController::setTemperatureLimits(int min, int max)
{
    m_minTemperature = min;
    m_maxTemperature = max;
    emit setViewTemperatureLimits(min, max);
}

void TemperatureWidgetController::onStartDetecting()
{
    if (!m_timer) {
        // Made here so that it belongs to the controller's thread.
        m_timer = new QTimer(this);
        connect(m_timer, SIGNAL(timeout()), this, SLOT(onTimerUpdate()));
        m_timer->setInterval(PollMs);
    }
    m_polling = true;
    // Puts the next tick into the search branch.
    m_state = 0;
    m_timer->start();
}

void TemperatureWidgetController::onDisconnect()
{
    std::lock_guard<std::mutex> lock(m_closing);
    closeTControl();
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
}

void TemperatureWidgetController::onChannelChanged(int channel)
{
    if (channel >= 0 && channel < m_records.size())
        m_current = m_records.at(channel);
}

void TemperatureWidgetController::onSetTemperatureChanged(double temperature)
{
    m_current.setTemperature = temperature;
    // Without a port, the value is only kept in m_current for the next connection.
    if (m_portPresent)
        m_port->setTemperature(m_current.channel, temperature, m_current.regulation);
}

void TemperatureWidgetController::onTemperatureControlStateChanged(bool on)
{
    m_current.regulation = on;
    if (on) {
        emit enableControl(m_current.setTemperature);
    } else {
        emit disableControl();
        if (m_portPresent)
            m_port->setTemperature(m_current.channel, m_current.setTemperature, false);
    }
}

void TemperatureWidgetController::closeTControl()
{
    // Hides the dock (mode 0 also locks it), stops the ticks from polling, and pauses briefly
    // before talking to the unit.
    emit showTControlWidget(0);
    m_polling = false;
    SeamClock::instance().sleepMs(ClosePauseMs);
    if (m_portPresent && m_port->isOpen()) {
        // Saves the unit's defaults only when it was connected.
        if (m_state == 1) {
            m_port->saveStateDefault();
            SeamClock::instance().sleepMs(ClosePauseMs);
        }
        m_port->close();
    }
    // Deleted here, on the thread that made it, rather than after that thread has ended.
    dropPort();
}

void TemperatureWidgetController::onTimerUpdate()
{
    if (!m_polling)
        return;
    emit enableViewChange(true);

    if (m_state == 0) {
        m_port = TempControl::getTempControl();
        // No port found yet: the next tick tries again, about one second later.
        if (!m_port)
            return;
        m_portPresent = true;
        // Set before open so that a failed open goes through dropPort, which returns the state to
        // 0.
        m_state = 1;
        if (!m_port->open()) {
            emit showTControlWidget(2);
            dropPort();
            return;
        }
        bool regulation = false;
        double setTemperature = 0.0;
        if (!m_port->getSetTemperature(m_current.channel, &regulation, &setTemperature)) {
            lostController();
            return;
        }
        m_current.setTemperature = setTemperature;
        m_current.regulation = regulation;
        emit showTControlWidget(1);
        if (regulation)
            emit enableControl(setTemperature);
        else
            emit disableControl();
        return;
    }

    bool ok = true;
    // The counter is not reset when a connection is dropped, so the checks keep to a fixed cadence
    // of ticks: 0, 10, 20 and so on.
    if (m_checkCounter == 0)
        ok = m_port->sanityCheck(m_current.channel, m_current.regulation, m_current.setTemperature);
    double temperature = 0.0;
    if (ok && m_port->getTemperature(m_current.channel, &temperature)) {
        emit showTemperature(temperature);
        emit readTemperature(temperature);
    } else {
        lostController();
    }
    // Advanced after a failure too, even though m_port is gone by then.
    m_checkCounter = (m_checkCounter + 1) % ChecksEvery;
}

void TemperatureWidgetController::lostController()
{
    // Shows the not-connected text and goes back to searching on the next tick.
    emit showTControlWidget(2);
    m_port->close();
    dropPort();
}

void TemperatureWidgetController::dropPort()
{
    delete m_port;
    m_port = nullptr;
    m_portPresent = false;
    m_state = 0;
}
