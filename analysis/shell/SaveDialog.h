#pragma once

#include "common/widgets/SaveDialogBase.h"

class QCheckBox;

namespace pnq {

namespace Ui {
class SaveDialog;
}

// Where and how an export is written: folder, name, data format, and (raw
// and CSV data) a time column. Its values persist under "Export Preferences/".
class SaveDialog : public SaveDialogBase
{
    Q_OBJECT
public:
    static const char *const SettingsGroup;

    explicit SaveDialog(QWidget *parent = nullptr);
    ~SaveDialog() override;

    // Only while the split controls are enabled (a click on DAT or CSV).
    bool requestSplitting() const override;
    // ABF has no time column: never with ABF chosen.
    bool requestTimeStamp() const;

    QCheckBox *timeStampBox() const;

public slots:
    void loadSettings();
    void saveSettings();

private:
    Ui::SaveDialog *ui;
};

} // namespace pnq
