/*
 * A dialog showing a device's serial name, version, subversion, firmware version and configuration
 * file name. values() returns these label texts in that order.
 */
#include "acquisition/shell/DeviceDetailsWidget.h"

#include "acquisition/config/ConfigFolder.h"
#include "acquisition/device/Device.h"
#include "ui_DeviceDetailsWidget.h"

DeviceDetailsWidget::DeviceDetailsWidget(Device *device, QString configPath, QWidget *parent)
    : QDialog(parent), ui(new Ui::DeviceDetailsWidget)
{
    ui->setupUi(this);
    // Without a device, the labels keep the texts the form gave them.
    if (!device)
        return;
    ui->serialNumberLabel->setText(device->getName());
    ui->deviceLabel->setText(utils::DeviceVersionToString(device->getDeviceVersion()));
    ui->versionLabel->setText(QString::number(static_cast<int>(device->getDeviceSubversion())));
    ui->firmwareLabel->setText(QString::number(device->getFirmwareVersion()));
    ui->configLabel->setText(configFileName(configPath));
}

DeviceDetailsWidget::~DeviceDetailsWidget()
{
    delete ui;
}

QString DeviceDetailsWidget::configFileName(const QString &configPath)
{
    // Keeps the part of the last path segment before its first dot: "/cfg/setup.v2.ccf2" gives
    // "setup".
    return configPath.split('/').last().split('.').first();
}

QStringList DeviceDetailsWidget::values() const
{
    return {ui->serialNumberLabel->text(), ui->deviceLabel->text(), ui->versionLabel->text(),
            ui->firmwareLabel->text(), ui->configLabel->text()};
}
