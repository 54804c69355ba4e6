/*
 * Builds the recording set-up dialog on a base that takes over the form's fields with a default
 * folder under the home directory, then fills the fields from QSettings. Stored values are checked
 * on the way in: a stored name that is not a valid name is replaced by the default file name.
 * Start and Save settings both store the fields. Only Save settings announces the resulting folder
 * and file through updateSavePath. Save settings and Cancel both close the dialog as rejected.
 */
#include "acquisition/recording/SaveDialog.h"

#include "common/widgets/StoredSetting.h"
#include "ui_SaveDialog.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>

SaveDialog::SaveDialog(QWidget *parent)
    : SaveDialogBase(QStringLiteral("TWK - select directory"), parent)
    , ui(new Ui::SaveDialog)
{
    ui->setupUi(this);
    takeForm({ui->txtDirPath, ui->browseBtn, ui->txtName, ui->rbDatFormat, ui->rbCsvFormat, ui->rbAbfFormat,
              ui->chkSplit, ui->sbSplitMinutes, ui->chkStopAfter, ui->sbStopMinutes},
             QDir::homePath() + "/TWK/");
    // CSV recordings are no longer offered; a stored choice still selects it.
    ui->rbCsvFormat->setVisible(false);
    ui->rbCsvFormat->setEnabled(false);

    startBtn = ui->buttonBox->addButton(QStringLiteral("Start rec."), QDialogButtonBox::AcceptRole);
    // Save settings and Cancel share RejectRole, so both reach reject through the box; only Start
    // accepts.
    saveBtn = ui->buttonBox->addButton(QStringLiteral("Save settings"), QDialogButtonBox::RejectRole);
    cancelBtn = ui->buttonBox->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Start stores the fields as well, so the values shown are kept for the recording it begins.
    connect(startBtn, &QPushButton::clicked, this, &SaveDialog::saveSettings);
    connect(saveBtn, &QPushButton::clicked, this, &SaveDialog::saveSettings);

    loadSettings();
    restrictName();
}

SaveDialog::~SaveDialog()
{
    delete ui;
}

bool SaveDialog::isValidName(const QString &name)
{
    static const QRegularExpression pattern(namePattern());
    // A name of blanks only is refused before the pattern is tried; the pattern is built once, on
    // the first call.
    return !name.trimmed().isEmpty() && pattern.match(name).hasMatch();
}

void SaveDialog::loadSettings()
{
    QSettings settings;
    // A quick save uses the stored name unseen: one that is not a plain name
    // could place the recording elsewhere or hide its files.
    const auto plainName = [](const QVariant &v) {
        // A reason from textWhy stands as it is; a text it accepts is still refused when it is not
        // a valid name, quoting at most its first 40 characters.
        const QString why = storedsetting::textWhy(v);
        if (!why.isEmpty() || isValidName(v.toString()))
            return why;
        return QStringLiteral("no plain name (\"%1\")").arg(v.toString().left(40));
    };
    const QString name = storedsetting::value(settings, QStringLiteral("name"), ui->txtName->text(), plainName).toString();
    // Checked again because the fallback is the field's current text, which may be empty; an empty
    // or invalid result becomes defaultFileName().
    ui->txtName->setText(isValidName(name) ? name : defaultFileName());
    ui->txtDirPath->setText(storedsetting::text(settings, QStringLiteral("dirPath"), ui->txtDirPath->text()));
    const int format = loadFormat(settings, getFileType());
    // Only 1 and 2 are kept as loaded; any other value, such as 0 or an unknown 7, checks the DAT
    // format.
    if (format != 1 && format != 2)
        ui->rbDatFormat->setChecked(true);
    loadSplitAndStop(settings);
    // The minute boxes follow their check boxes once the stored states are in place.
    ui->sbSplitMinutes->setEnabled(ui->chkSplit->isChecked());
    ui->sbStopMinutes->setEnabled(ui->chkStopAfter->isChecked());
}

void SaveDialog::saveSettings()
{
    QSettings settings;
    saveFields(settings);
    // Start shares this slot but emits nothing; only Save settings reports the new path.
    if (sender() == saveBtn)
        emit updateSavePath(getDirPath() + getFileName());
}
