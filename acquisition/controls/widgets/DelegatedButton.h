#pragma once

#include <QPushButton>

// A push button on a plot that stands for a settings-dock control of one channel.
class DelegatedButton : public QPushButton
{
    Q_OBJECT
public:
    explicit DelegatedButton(QWidget *parent = nullptr);

    int channel = 0;
};
