#pragma once

#include <QDockWidget>

namespace Ui {
class TemperatureWidget;
}

// The temperature dock: the measured temperature, the set point and the
// regulation switch, or a help text while no controller answers. It only
// shows what its controller (on another thread) tells it and passes the
// user's changes on as signals.
class TemperatureWidget : public QDockWidget
{
    Q_OBJECT
public:
    explicit TemperatureWidget(QWidget *parent = nullptr);
    ~TemperatureWidget() override;

    // 0 hidden, 1 working area, 2 not-connected text.
    int displayMode() const;
    bool viewChangeEnabled() const;

signals:
    void channelChanged(int channel);
    void setTemperatureChanged(double temperature);
    void temperatureControlStateChanged(bool on);

public slots:
    void makeVisible(int mode);
    void onShowTemperature(double temperature);
    void onEnableControl(double temperature);
    void onDisableControl();
    void onSetTemperatureLimits(int min, int max);
    void onEnableViewChange(bool on);

private:
    Ui::TemperatureWidget *ui;
    bool m_viewChange = true;
    int m_mode = 2;
};
