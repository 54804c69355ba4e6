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

class QMessageBox;

// A note that explains a feature: not modal, deleted when closed, one OK
// button, made wide enough for its long lines; shown without waiting.
QMessageBox *showWideNote(QWidget *parent, const QString &title, const QString &text);
// The guide behind "Offset correction" > "Instructions".
QString offsetsInstructionsText();
// The note behind the denoiser's "BETA version important note".
QString denoiserNoteText();
