#pragma once

#include "acquisition/controls/inputs/MaskObject.h"

#include <QPushButton>

class ButtonGroupConfig;

// One button of a button group. "button" sends its mask once per click,
// "checkbutton" while it is on, "zapbutton" from one click until the next.
class ButtonWidget : public QPushButton, public MaskObject
{
    Q_OBJECT

public:
    enum Kind { Button = 0, CheckButton = 1, ZapButton = 2 };

    ButtonWidget(int informationNumber, int kind, bool initiallyOn, CONF_MASK mask);
    // Component `component` of `group` (its info number, kind, initial value and mask).
    static ButtonWidget *fromGroup(ButtonGroupConfig *group, int component);

    CONF_MASK getMask() override;
    // One record while pending; pending is cleared unless the kind latches.
    std::vector<CONF_MASK> getMasks() override;
    bool isAvailable() override;
    double getValue() override;

    bool isPending() const { return pending; }
    bool isLatched() const { return latched; }
    int getInfoNumber() const { return infoNumber; }

signals:
    void infoDataChanged(QString text, int informationNumber);

public slots:
    void onSelected();
    void onButtonClicked();

private:
    CONF_MASK mask;
    int infoNumber = -1;
    bool pending = false;
    bool latched = false;
};
