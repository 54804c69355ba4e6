#include "acquisition/recording/SaveDialog.h"

#include "ui_SaveDialog.h"

#include <QDir>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <cmath>

namespace {

const QString namePattern = QStringLiteral("^[a-zA-Z0-9_ ]*$");

// Whole minutes within the box's range; an unreadable value keeps the box's own.
void loadMinutes(QSettings &settings, const QString &key, QSpinBox *box)
{
    bool ok = false;
    const double stored = settings.value(key, box->value()).toDouble(&ok);
    if (!ok || std::isnan(stored))
        return;
    box->setValue(int(qBound<double>(box->minimum(), std::trunc(stored), box->maximum())));
}

} // namespace

SaveDialog::SaveDialog(QWidget *parent)
    : SaveDialogBase(QStringLiteral("TWK - select directory"), parent)
    , ui(new Ui::SaveDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // CSV recordings are no longer offered; a stored choice still selects it.
    ui->rbCsvFormat->setVisible(false);
    ui->rbCsvFormat->setEnabled(false);
    ui->txtDirPath->setText(QDir::homePath() + "/TWK/");

    Fields f;
    f.dirPath = ui->txtDirPath;
    f.name = ui->txtName;
    f.dat = ui->rbDatFormat;
    f.csv = ui->rbCsvFormat;
    f.abf = ui->rbAbfFormat;
    f.split = ui->chkSplit;
    f.splitMinutes = ui->sbSplitMinutes;
    f.stop = ui->chkStopAfter;
    f.stopMinutes = ui->sbStopMinutes;
    setFields(f);

    startBtn = ui->buttonBox->addButton(QStringLiteral("Start rec."), QDialogButtonBox::AcceptRole);
    saveBtn = ui->buttonBox->addButton(QStringLiteral("Save settings"), QDialogButtonBox::RejectRole);
    cancelBtn = ui->buttonBox->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(startBtn, &QPushButton::clicked, this, &SaveDialog::saveSettings);
    connect(saveBtn, &QPushButton::clicked, this, &SaveDialog::saveSettings);
    connect(ui->chkSplit, &QCheckBox::clicked, ui->sbSplitMinutes, &QWidget::setEnabled);
    connect(ui->chkStopAfter, &QCheckBox::clicked, ui->sbStopMinutes, &QWidget::setEnabled);

    loadSettings();
    ui->txtName->setValidator(new QRegularExpressionValidator(QRegularExpression(namePattern), this));
}

SaveDialog::~SaveDialog()
{
    delete ui;
}

bool SaveDialog::isValidName(const QString &name)
{
    static const QRegularExpression pattern(namePattern);
    return !name.trimmed().isEmpty() && pattern.match(name).hasMatch();
}

void SaveDialog::loadSettings()
{
    QSettings settings;
    // A quick save uses the stored name unseen: one that is not a plain name
    // could place the recording elsewhere or hide its files.
    const QString name = settings.value(QStringLiteral("name"), ui->txtName->text()).toString();
    ui->txtName->setText(isValidName(name) ? name : defaultFileName());
    ui->txtDirPath->setText(settings.value(QStringLiteral("dirPath"), ui->txtDirPath->text()).toString());
    switch (settings.value(QStringLiteral("format"), getFileType()).toInt()) {
    case 1:
        ui->rbCsvFormat->setChecked(true);
        break;
    case 2:
        ui->rbAbfFormat->setChecked(true);
        break;
    default:
        ui->rbDatFormat->setChecked(true);
        break;
    }
    ui->chkSplit->setChecked(settings.value(QStringLiteral("chkSplit"), ui->chkSplit->isChecked()).toBool());
    ui->chkStopAfter->setChecked(
        settings.value(QStringLiteral("chkStopAfter"), ui->chkStopAfter->isChecked()).toBool());
    loadMinutes(settings, QStringLiteral("sbSplitMinutes"), ui->sbSplitMinutes);
    loadMinutes(settings, QStringLiteral("sbStopMinutes"), ui->sbStopMinutes);
    ui->sbSplitMinutes->setEnabled(ui->chkSplit->isChecked());
    ui->sbStopMinutes->setEnabled(ui->chkStopAfter->isChecked());
}

void SaveDialog::saveSettings()
{
    QSettings settings;
    settings.setValue(QStringLiteral("name"), ui->txtName->text());
    settings.setValue(QStringLiteral("dirPath"), ui->txtDirPath->text());
    settings.setValue(QStringLiteral("format"), getFileType());
    settings.setValue(QStringLiteral("chkSplit"), ui->chkSplit->isChecked());
    settings.setValue(QStringLiteral("chkStopAfter"), ui->chkStopAfter->isChecked());
    settings.setValue(QStringLiteral("sbSplitMinutes"), ui->sbSplitMinutes->value());
    settings.setValue(QStringLiteral("sbStopMinutes"), ui->sbStopMinutes->value());
    if (sender() == saveBtn)
        emit updateSavePath(getDirPath() + getFileName());
}
