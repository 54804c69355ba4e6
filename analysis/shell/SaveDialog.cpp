#include "analysis/shell/SaveDialog.h"

#include "ui_SaveDialog.h"

#include <QDir>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>

#include <cmath>

namespace pnq {

const char *const SaveDialog::SettingsGroup = "Export Preferences";

SaveDialog::SaveDialog(QWidget *parent)
    : SaveDialogBase(QStringLiteral("PNQ - select directory"), parent), ui(new Ui::SaveDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->txtDirPath->setText(QDir::homePath() + "/PNQ/");

    Fields f;
    f.dirPath = ui->txtDirPath;
    f.name = ui->txtName;
    f.dat = ui->rbDatFormat;
    f.csv = ui->rbCsvFormat;
    f.abf = ui->rbAbfFormat;
    f.split = ui->chkSplit;
    f.splitMinutes = ui->sbSplitMinutes;
    setFields(f);

    connect(ui->rbDatFormat, &QRadioButton::clicked, this, [this] { enableOptions(true); });
    connect(ui->rbCsvFormat, &QRadioButton::clicked, this, [this] { enableOptions(true); });
    connect(ui->rbAbfFormat, &QRadioButton::clicked, this, [this] { enableOptions(false); });
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SaveDialog::saveSettings);

    loadSettings();
    ui->txtName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[a-zA-Z0-9_ ]*$")), this));
    // Splitting is kept in the settings but not offered for exports.
    ui->chkSplit->hide();
    ui->sbSplitMinutes->hide();
    ui->splitUnitLbl->hide();
    ui->chkSplit->setEnabled(false);
    ui->sbSplitMinutes->setEnabled(false);
}

SaveDialog::~SaveDialog()
{
    delete ui;
}

void SaveDialog::enableOptions(bool on)
{
    ui->chkSplit->setEnabled(on);
    ui->sbSplitMinutes->setEnabled(on);
    ui->chkTimeStamp->setEnabled(on);
}

bool SaveDialog::requestSplitting() const
{
    return ui->chkSplit->isEnabled() && ui->chkSplit->isChecked();
}

bool SaveDialog::requestTimeStamp() const
{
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
    ui->txtName->setText(settings.value(QStringLiteral("name"), ui->txtName->text()).toString());
    ui->txtDirPath->setText(settings.value(QStringLiteral("dirPath"), ui->txtDirPath->text()).toString());
    switch (settings.value(QStringLiteral("format"), 0).toInt()) {
    case 0:
        ui->rbDatFormat->setChecked(true);
        break;
    case 1:
        ui->rbCsvFormat->setChecked(true);
        break;
    case 2:
        ui->rbAbfFormat->setChecked(true);
        ui->chkTimeStamp->setChecked(false);
        break;
    default:
        break;
    }
    ui->chkSplit->setChecked(settings.value(QStringLiteral("chkSplit"), false).toBool());
    ui->chkTimeStamp->setChecked(settings.value(QStringLiteral("chkTimeStamp"), false).toBool());
    bool ok = false;
    const double minutes = settings.value(QStringLiteral("sbSplitMinutes"), 1).toDouble(&ok);
    if (ok && std::isfinite(minutes))
        ui->sbSplitMinutes->setValue(int(qBound<double>(ui->sbSplitMinutes->minimum(), std::trunc(minutes),
                                                        ui->sbSplitMinutes->maximum())));
}

void SaveDialog::saveSettings()
{
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    settings.setValue(QStringLiteral("name"), ui->txtName->text());
    settings.setValue(QStringLiteral("dirPath"), ui->txtDirPath->text());
    settings.setValue(QStringLiteral("format"), getFileType());
    settings.setValue(QStringLiteral("chkSplit"), ui->chkSplit->isChecked());
    settings.setValue(QStringLiteral("chkTimeStamp"), ui->chkTimeStamp->isChecked());
    settings.setValue(QStringLiteral("sbSplitMinutes"), ui->sbSplitMinutes->value());
}

} // namespace pnq
