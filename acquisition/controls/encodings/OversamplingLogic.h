#pragma once

#include <QObject>

// The oversampling factor in force while its switch is checked, 1 otherwise.
class OversamplingLogic : public QObject
{
    Q_OBJECT

public:
    explicit OversamplingLogic(double factor, QObject *parent = nullptr);

    double getFactor() const { return factor; }

signals:
    void oversamplingChanged(double factor);

public slots:
    void onOversamplingChecked(bool flag);

private:
    double factor;
};
