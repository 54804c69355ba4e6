/*
 * A dock widget that only reflects what its controller sends it. The set-point spin box and the
 * regulation check box are forwarded as the widget's own signals, and makeVisible switches between
 * hidden, the working area and the not-connected text. Once mode 0 has hidden it, makeVisible does
 * nothing more until onEnableViewChange(true) allows view changes again.
 */
#include "acquisition/device/TemperatureWidget.h"

#include "ui_TemperatureWidget.h"

TemperatureWidget::TemperatureWidget(QWidget *parent)
    : QDockWidget(parent)
    , ui(new Ui::TemperatureWidget)
{
    ui->setupUi(this);
    // Wide until the configuration's limits arrive; a value counts once editing is finished.
    ui->temperatureSetSpin->setRange(-100.0, 500.0);
    ui->temperatureSetSpin->setDecimals(1);
    ui->temperatureSetSpin->setKeyboardTracking(false);

    // With keyboard tracking off, the spin box emits valueChanged only when the user finishes
    // editing or the value is set in code, not on every keystroke.
    connect(ui->temperatureSetSpin, SIGNAL(valueChanged(double)), this, SIGNAL(setTemperatureChanged(double)));
    connect(ui->tempControlCheck, SIGNAL(toggled(bool)), this, SIGNAL(temperatureControlStateChanged(bool)));

    m_viewChange = true;
    // Starts on the not-connected text.
    makeVisible(2);
}

TemperatureWidget::~TemperatureWidget()
{
    delete ui;
}

int TemperatureWidget::displayMode() const
{
    return m_mode;
}

bool TemperatureWidget::viewChangeEnabled() const
{
    return m_viewChange;
}

void TemperatureWidget::makeVisible(int mode)
{
    // While view changes are disabled, the mode is left as it was and the request is dropped.
    if (!m_viewChange)
        return;
    m_mode = mode;
    switch (mode) {
    case 0:
        hide();
        // Closed for good: late requests from the controller's thread must not show it again.
        m_viewChange = false;
        break;
    case 1:
        ui->errorLabel->hide();
        ui->workingWidget->show();
        show();
        break;
    case 2:
        ui->workingWidget->hide();
        ui->errorLabel->show();
        show();
        break;
    default:
        break;
    }
}

void TemperatureWidget::onShowTemperature(double temperature)
{
    ui->currentTempLabel->setText(QString::number(temperature, 'g', 6) + QStringLiteral("°C"));
}

void TemperatureWidget::onEnableControl(double temperature)
{
    ui->temperatureSetSpin->setEnabled(true);
    ui->temperatureSetSpin->setValue(temperature);
    ui->tempControlCheck->setChecked(true);
    // setValue emits valueChanged only when the value differs, so this makes sure the controller
    // always gets the set point, possibly twice.
    emit setTemperatureChanged(temperature);
    repaint();
}

void TemperatureWidget::onDisableControl()
{
    ui->temperatureSetSpin->setEnabled(false);
    ui->tempControlCheck->setChecked(false);
}

void TemperatureWidget::onSetTemperatureLimits(int min, int max)
{
    ui->temperatureSetSpin->setRange(min, max);
}

void TemperatureWidget::onEnableViewChange(bool on)
{
    m_viewChange = on;
}
