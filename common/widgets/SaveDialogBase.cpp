#include "common/widgets/SaveDialogBase.h"

#include "common/widgets/FolderChooser.h"
#include "common/widgets/Seam.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

SaveDialogBase::SaveDialogBase(const QString &title, QWidget *parent)
    : QDialog(parent)
    , chooserTitle(title)
{
}

SaveDialogBase::~SaveDialogBase() = default;

void SaveDialogBase::setFields(const Fields &f)
{
    fields = f;
}

bool SaveDialogBase::show()
{
    return Seam::instance().execDialog(this) == QDialog::Accepted;
}

QString SaveDialogBase::getDirPath() const
{
    return fields.dirPath ? fields.dirPath->text() : QString();
}

QString SaveDialogBase::getFileName() const
{
    const QString name = fields.name ? fields.name->text() : QString();
    return name.trimmed().isEmpty() ? defaultFileName() : name;
}

int SaveDialogBase::getFileType() const
{
    if (fields.dat && fields.dat->isChecked())
        return 0;
    if (fields.csv && fields.csv->isChecked())
        return 1;
    return 2;
}

bool SaveDialogBase::requestSplitting() const
{
    return fields.split && fields.split->isChecked();
}

bool SaveDialogBase::requestStopping() const
{
    return fields.stop && fields.stop->isChecked();
}

int SaveDialogBase::splitMinutes() const
{
    return fields.splitMinutes ? fields.splitMinutes->value() : 0;
}

int SaveDialogBase::stopMinutes() const
{
    return fields.stopMinutes ? fields.stopMinutes->value() : 0;
}

void SaveDialogBase::on_browseBtn_clicked()
{
    if (fields.dirPath)
        utils::chooseFolderInto(this, fields.dirPath, chooserTitle);
}
