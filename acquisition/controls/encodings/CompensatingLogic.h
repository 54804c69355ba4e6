#pragma once

#include <QObject>

// Reports a compensation control's code (a channel number counted from 1) on a click.
class CompensatingLogic : public QObject
{
    Q_OBJECT

public:
    explicit CompensatingLogic(int code, QObject *parent = nullptr);

    int getCode() const { return code; }

signals:
    void compensationChecked(int code);

public slots:
    void onCompensationChecked();

private:
    int code;
};
