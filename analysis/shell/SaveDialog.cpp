/*
 * Runs the export dialog on top of SaveDialogBase. The constructor hands the shared fields to the
 * base, ties the time-stamp and split boxes to the format choice, restores stored values, and then
 * hides splitting. Values are read once, at construction. They are written only when the button
 * box is accepted, under SettingsGroup.
 */
#include "analysis/shell/SaveDialog.h"

#include "common/widgets/StoredSetting.h"
#include "ui_SaveDialog.h"

#include <QDir>
#include <QSettings>

namespace pnq {

const char *const SaveDialog::SettingsGroup = "Export Preferences";

SaveDialog::SaveDialog(QWidget *parent)
    : SaveDialogBase(QStringLiteral("PNQ - select directory"), parent), ui(new Ui::SaveDialog)
{
    ui->setupUi(this);
    // No stop controls in this form.
    takeForm({ui->txtDirPath, ui->browseBtn, ui->txtName, ui->rbDatFormat, ui->rbCsvFormat, ui->rbAbfFormat,
              ui->chkSplit, ui->sbSplitMinutes},
             QDir::homePath() + "/PNQ/");
    enableWithFormat({ui->chkSplit, ui->sbSplitMinutes, ui->chkTimeStamp});
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SaveDialog::saveSettings);

    loadSettings();
    restrictName();
    // Splitting is kept in the settings but not offered for exports.
    ui->chkSplit->hide();
    ui->sbSplitMinutes->hide();
    ui->splitUnitLbl->hide();
    ui->chkSplit->setEnabled(false);
    ui->sbSplitMinutes->setEnabled(false);
}

SaveDialog::~SaveDialog()
{
    // The generated form is owned here and freed with the dialog.
    delete ui;
}

bool SaveDialog::requestSplitting() const
{
    return ui->chkSplit->isEnabled() && ui->chkSplit->isChecked();
}

bool SaveDialog::requestTimeStamp() const
{
    // All three must hold: the box is enabled, it is checked, and ABF is not the chosen format.
    return ui->chkTimeStamp->isEnabled() && ui->chkTimeStamp->isChecked() && !ui->rbAbfFormat->isChecked();
}

QCheckBox *SaveDialog::timeStampBox() const
{
    return ui->chkTimeStamp;
}

void SaveDialog::loadSettings()
{
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    ui->txtName->setText(storedsetting::text(settings, QStringLiteral("name"), ui->txtName->text()));
    ui->txtDirPath->setText(storedsetting::text(settings, QStringLiteral("dirPath"), ui->txtDirPath->text()));
    if (loadFormat(settings, 0) == 2)
        ui->chkTimeStamp->setChecked(false);
    ui->chkSplit->setChecked(storedsetting::flag(settings, QStringLiteral("chkSplit"), false));
    // A missing key leaves the box unchecked.
    ui->chkTimeStamp->setChecked(storedsetting::flag(settings, QStringLiteral("chkTimeStamp"), false));
    // When nothing is stored, the minutes box gets 1.
    loadMinutes(settings, QStringLiteral("sbSplitMinutes"), ui->sbSplitMinutes, 1);
}

void SaveDialog::saveSettings()
{
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    // The time-stamp box is not among the fields given to the base, so it is written separately on
    // the next line.
    saveFields(settings);
    settings.setValue(QStringLiteral("chkTimeStamp"), ui->chkTimeStamp->isChecked());
}

} // namespace pnq
