#pragma once

#include "common/widgets/SaveDialogBase.h"

#include <QStringList>
#include <QVector>

#include <memory>

namespace pnq {

namespace Ui {
class MergeAndExportDialog;
}

// Chooses the recordings of a merge and where it goes: the user drags the
// opened recordings' names into "Current Only" and exactly one into
// "Current + Voltage". Each item carries the index of its project, so that
// recordings of the same name stay apart.
class MergeAndExportDialog : public SaveDialogBase
{
    Q_OBJECT
public:
    static constexpr int ProjectIndexRole = Qt::UserRole;

    MergeAndExportDialog(QStringList names, QWidget *parent);
    ~MergeAndExportDialog() override;

    // The settings keys shared with the export dialog.
    static QString settingsGroup() { return QStringLiteral("Export Preferences/"); }

    bool requestSplitting() const override;
    // The project of the "Current + Voltage" item; -1 until accepted.
    int getCurrVoltSelectedIdx() const { return currVoltIdx; }
    // One flag per project: chosen as "Current Only".
    QVector<bool> getCurrOnlySelectedIdx() const { return currOnly; }

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void on_buttonBox_accepted();
    void loadSettings();
    void saveSettings();

private:
    void hideStopControls();

    std::unique_ptr<Ui::MergeAndExportDialog> ui;
    QStringList names;
    int currVoltIdx = -1;
    QVector<bool> currOnly;
};

} // namespace pnq
