#pragma once

#include "common/widgets/SaveDialogBase.h"

#include <QString>

class QPushButton;

namespace Ui {
class SaveDialog;
}

// The recording set-up: folder, name, data format, splitting and stopping by
// time. Shown before a recording, or only built for a quick save, where it
// just supplies the stored values. The values persist in the settings store.
class SaveDialog : public SaveDialogBase
{
    Q_OBJECT
public:
    explicit SaveDialog(QWidget *parent = nullptr);
    ~SaveDialog() override;

    // A recording name: letters, digits, underscores and blanks.
    static bool isValidName(const QString &name);

    QPushButton *startButton() const { return startBtn; }
    QPushButton *saveSettingsButton() const { return saveBtn; }
    QPushButton *cancelButton() const { return cancelBtn; }

public slots:
    void loadSettings();
    void saveSettings();

signals:
    void updateSavePath(QString path);

private:
    Ui::SaveDialog *ui;
    QPushButton *startBtn;
    QPushButton *saveBtn;
    QPushButton *cancelBtn;
};
