#pragma once

#include <QWidget>

namespace Ui {
class Console;
}

// A window that mirrors every log message, one entry each, in arrival order.
// Messages reach it from any thread as queued calls of addLine.
class Console : public QWidget
{
    Q_OBJECT
public:
    explicit Console(QWidget *parent = nullptr);
    ~Console() override;

    QStringList lines() const;

public slots:
    void addLine(QString line);

private:
    Ui::Console *ui;
};
