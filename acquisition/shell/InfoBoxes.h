#pragma once

#include "common/widgets/About.h"

#include <QString>

class QWidget;

// The acquisition program's About box: version from the settings value
// "version", centred on the screen, its own title, no context-help button.
class AcquisitionAbout : public About
{
    Q_OBJECT
public:
    explicit AcquisitionAbout(QWidget *parent = nullptr);
};

// The text of the information box that lists the keyboard shortcuts.
QString shortcutsText();
// Shows that box, modal, over parent.
void showShortcutsBox(QWidget *parent);
