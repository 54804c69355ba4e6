/*
 * Shows the export dialog for an analysis result and keeps its folder and separator in QSettings
 * between uses. The constructor fills in the stored path (or the home folder with the program's
 * default folder), the stored separator and the default file name; the caller then reads
 * dirPath(), fileName() and getSeparator(). The separator is stored only when the dialog is
 * accepted. A chosen folder is stored as soon as the chooser returns it, even if the dialog is
 * cancelled afterwards.
 */
#include "common/analysis/AnalysisExportDialog.h"

#include "ui_AnalysisExportDialog.h"

#include "common/widgets/FolderChooser.h"
#include "common/widgets/StoredSetting.h"

#include <QDir>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>

namespace {
const char *const PathKey = "analysisPath";
const char *const SeparatorKey = "analysisSeparator";
}

AnalysisExportDialog::AnalysisExportDialog(const QString &defaultFileName, const QString &title,
                                           const QString &defaultFolder, const QString &chooserTitle,
                                           QWidget *parent)
    : QDialog(parent), ui(new Ui::AnalysisExportDialog), chooserTitle(chooserTitle)
{
    ui->setupUi(this);
    setWindowTitle(title);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QSettings settings;
    QString path = storedsetting::text(settings, PathKey, QString());
    if (path.isEmpty())
        path = QDir::homePath() + defaultFolder;
    ui->dirPath->setText(path);

    // Indices 0, 1 and 2 stand for comma, semicolon and tab, in the same order onSaveSettings
    // writes them.
    switch (storedsetting::integer(settings, SeparatorKey, 0, 0, 2)) {
    case 0:
        ui->rbComma->setChecked(true);
        break;
    case 1:
        ui->rbSemicolon->setChecked(true);
        break;
    case 2:
        ui->rbTab->setChecked(true);
        break;
    default:
        break;
    }

    ui->fileName->setText(defaultFileName);
    // Letters, digits, underscores and spaces only; an empty name also passes the validator.
    ui->fileName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[a-zA-Z0-9_ ]*$")), this));
    connect(this, &QDialog::accepted, this, &AnalysisExportDialog::onSaveSettings);
}

AnalysisExportDialog::~AnalysisExportDialog()
{
    delete ui;
}

QString AnalysisExportDialog::dirPath() const
{
    return ui->dirPath->text();
}

QString AnalysisExportDialog::fileName() const
{
    return ui->fileName->text();
}

QString AnalysisExportDialog::getSeparator() const
{
    if (ui->rbComma->isChecked())
        return QStringLiteral(",");
    if (ui->rbSemicolon->isChecked())
        return QStringLiteral(";");
    return QStringLiteral("\t");
}

void AnalysisExportDialog::onSaveSettings()
{
    // When neither of the first two buttons is checked, the separator counts as tab, as in
    // getSeparator().
    const int separator = ui->rbComma->isChecked() ? 0 : ui->rbSemicolon->isChecked() ? 1 : 2;
    QSettings().setValue(SeparatorKey, separator);
}

void AnalysisExportDialog::on_toolButton_clicked()
{
    // A cancelled choice keeps both the shown and the stored folder.
    if (utils::chooseFolderInto(this, ui->dirPath, chooserTitle))
        QSettings().setValue(PathKey, ui->dirPath->text());
}
