/*
 * Implements the part shared by the recording set-up dialogs. A subclass builds its form and hands
 * the widget pointers to takeForm, then adds its own wiring with enableWithFormat and
 * restrictName. It fills the fields from QSettings with loadFormat and loadSplitAndStop, and
 * saveFields writes the same keys back. Getters and savers check each field for null, so a form
 * without a widget reads as unchecked, 0 or empty, and a missing format button reads as ABF. show
 * runs the dialog through the Seam in force, so a test can answer it from a script.
 */
#include "common/widgets/SaveDialogBase.h"

#include "common/widgets/FolderChooser.h"
#include "common/widgets/Seam.h"
#include "common/widgets/StoredSetting.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSpinBox>

#include <cmath>

SaveDialogBase::SaveDialogBase(const QString &title, QWidget *parent)
    : QDialog(parent)
    , chooserTitle(title)
{
}

SaveDialogBase::~SaveDialogBase() = default;

void SaveDialogBase::takeForm(const Fields &form, const QString &folder)
{
    fields = form;
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    if (fields.dirPath)
        fields.dirPath->setText(folder);
    if (fields.browse) {
        // The form may have wired the slot by its name already: one chooser per click.
        disconnect(fields.browse, &QPushButton::clicked, this, nullptr);
        connect(fields.browse, &QPushButton::clicked, this, &SaveDialogBase::on_browseBtn_clicked);
    }
    if (fields.split && fields.splitMinutes)
        connect(fields.split, &QCheckBox::clicked, fields.splitMinutes, &QWidget::setEnabled);
    if (fields.stop && fields.stopMinutes)
        connect(fields.stop, &QCheckBox::clicked, fields.stopMinutes, &QWidget::setEnabled);
}

void SaveDialogBase::enableWithFormat(std::initializer_list<QWidget *> options)
{
    // The list is copied into a vector that the lambda captures by value, because the
    // initializer_list's backing array ends with this call while the connections outlive it.
    const QVector<QWidget *> widgets(options);
    const auto enable = [widgets](bool on) {
        for (QWidget *w : widgets)
            w->setEnabled(on);
    };
    // Like the check boxes, only clicks act here, so a format checked by loadFormat leaves the
    // options' enabled state as it was.
    for (QRadioButton *rb : {fields.dat, fields.csv}) {
        if (rb)
            connect(rb, &QRadioButton::clicked, this, [enable] { enable(true); });
    }
    if (fields.abf)
        connect(fields.abf, &QRadioButton::clicked, this, [enable] { enable(false); });
}

void SaveDialogBase::restrictName()
{
    if (fields.name)
        fields.name->setValidator(new QRegularExpressionValidator(QRegularExpression(namePattern()), this));
}

int SaveDialogBase::loadFormat(QSettings &settings, int absent)
{
    const int format = storedsetting::integer(settings, QStringLiteral("format"), absent, 0, 2);
    QRadioButton *const buttons[] = {fields.dat, fields.csv, fields.abf};
    // The range is checked again because `absent` need not be 0..2. For example, absent -1 with no
    // stored key checks no button and returns -1.
    if (format >= 0 && format <= 2 && buttons[format])
        buttons[format]->setChecked(true);
    return format;
}

void SaveDialogBase::loadMinutes(QSettings &settings, const QString &key, QSpinBox *box)
{
    // The box's current value is the fallback, so an absent key leaves the box as it is.
    loadMinutes(settings, key, box, box->value());
}

void SaveDialogBase::loadMinutes(QSettings &settings, const QString &key, QSpinBox *box, double absent)
{
    // Beyond the box's range it shows its nearest end.
    const double stored = storedsetting::number(settings, key, absent, -HUGE_VAL, HUGE_VAL);
    // Truncation comes first, then clamping in double, so a huge stored value cannot overflow the
    // int conversion. In a 1..60 box, 12.9 gives 12, 500 gives 60 and -3.7 gives 1.
    box->setValue(int(qBound<double>(box->minimum(), std::trunc(stored), box->maximum())));
}

void SaveDialogBase::loadSplitAndStop(QSettings &settings)
{
    // Each check box's current state is its fallback when the key is absent.
    if (fields.split)
        fields.split->setChecked(storedsetting::flag(settings, QStringLiteral("chkSplit"), fields.split->isChecked()));
    if (fields.stop)
        fields.stop->setChecked(storedsetting::flag(settings, QStringLiteral("chkStopAfter"), fields.stop->isChecked()));
    if (fields.splitMinutes)
        loadMinutes(settings, QStringLiteral("sbSplitMinutes"), fields.splitMinutes);
    if (fields.stopMinutes)
        loadMinutes(settings, QStringLiteral("sbStopMinutes"), fields.stopMinutes);
}

void SaveDialogBase::saveFields(QSettings &settings) const
{
    settings.setValue(QStringLiteral("name"), fields.name ? fields.name->text() : QString());
    settings.setValue(QStringLiteral("dirPath"), getDirPath());
    // getFileType gives 2 when neither DAT nor CSV is checked, so a form without format buttons
    // stores 2.
    settings.setValue(QStringLiteral("format"), getFileType());
    if (fields.split)
        settings.setValue(QStringLiteral("chkSplit"), fields.split->isChecked());
    if (fields.stop)
        settings.setValue(QStringLiteral("chkStopAfter"), fields.stop->isChecked());
    if (fields.splitMinutes)
        settings.setValue(QStringLiteral("sbSplitMinutes"), fields.splitMinutes->value());
    if (fields.stopMinutes)
        settings.setValue(QStringLiteral("sbStopMinutes"), fields.stopMinutes->value());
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
    // Only a blank name falls back: "  " gives "Data", while "run " is returned untrimmed.
    return name.trimmed().isEmpty() ? defaultFileName() : name;
}

int SaveDialogBase::getFileType() const
{
    if (fields.dat && fields.dat->isChecked())
        return 0;
    if (fields.csv && fields.csv->isChecked())
        return 1;
    // ABF is the fall-through, so it is also the answer when no format button is checked or the
    // form has none.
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
    // Without a path field there is nothing to fill, so no chooser opens.
    if (fields.dirPath)
        utils::chooseFolderInto(this, fields.dirPath, chooserTitle);
}
