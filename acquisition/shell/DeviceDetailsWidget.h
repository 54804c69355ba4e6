#pragma once

#include <QDialog>

class Device;

namespace Ui {
class DeviceDetailsWidget;
}

// The "Device Information" dialog: serial number, model, version, firmware
// and configuration file of one amplifier, filled once at construction.
class DeviceDetailsWidget : public QDialog
{
    Q_OBJECT
public:
    DeviceDetailsWidget(Device *device, QString configPath, QWidget *parent = nullptr);
    ~DeviceDetailsWidget() override;

    // The file name shown for a configuration path: the folder and everything
    // from the first dot of the file name on are dropped.
    static QString configFileName(const QString &configPath);

    // The shown values, in form order.
    QStringList values() const;

private:
    Ui::DeviceDetailsWidget *ui;
};
