#pragma once

#include <QObject>

class QAbstractButton;

// Opens or closes the capacitance compensation from outside its switch: the
// switch only changes (and applies the configuration) when it differs.
class VcCapLogic : public QObject
{
    Q_OBJECT

public:
    explicit VcCapLogic(QAbstractButton *control, QObject *parent = nullptr);

    QAbstractButton *getControl() const { return control; }

public slots:
    void onOpenVcCap(bool flag);

private:
    QAbstractButton *control;
};
