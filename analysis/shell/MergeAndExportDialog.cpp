#include "analysis/shell/MergeAndExportDialog.h"

#include "ui_MergeAndExportDialog.h"

#include <QDir>
#include <QDropEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>

#include <cmath>

namespace pnq {

namespace {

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

MergeAndExportDialog::MergeAndExportDialog(QStringList projectNames, QWidget *parent)
    : SaveDialogBase(QStringLiteral("PNQ - select directory"), parent)
    , ui(std::make_unique<Ui::MergeAndExportDialog>())
    , names(std::move(projectNames))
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
    f.stop = ui->chkStopAfter;
    f.stopMinutes = ui->sbStopMinutes;
    setFields(f);

    connect(ui->chkSplit, &QCheckBox::clicked, ui->sbSplitMinutes, &QWidget::setEnabled);
    connect(ui->chkStopAfter, &QCheckBox::clicked, ui->sbStopMinutes, &QWidget::setEnabled);
    for (QRadioButton *rb : {ui->rbDatFormat, ui->rbCsvFormat}) {
        connect(rb, &QRadioButton::clicked, this, [this] {
            ui->chkSplit->setEnabled(true);
            ui->sbSplitMinutes->setEnabled(true);
        });
    }
    connect(ui->rbAbfFormat, &QRadioButton::clicked, this, [this] {
        ui->chkSplit->setEnabled(false);
        ui->sbSplitMinutes->setEnabled(false);
    });
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Saved on every OK, also when the dialog refuses to close.
    connect(ui->buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &MergeAndExportDialog::saveSettings);

    loadSettings();
    ui->txtName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[a-zA-Z0-9_ ]*$")), this));
    hideStopControls();

    for (int i = 0; i < names.size(); ++i) {
        auto *item = new QListWidgetItem(names.at(i), ui->availableProjects);
        item->setData(ProjectIndexRole, i);
    }
    currOnly = QVector<bool>(names.size(), false);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    ui->currVoltSelectedProj->viewport()->installEventFilter(this);
}

MergeAndExportDialog::~MergeAndExportDialog() = default;

void MergeAndExportDialog::hideStopControls()
{
    // Hidden, they keep their values: saved again, and the split still steers the writer.
    for (QWidget *w : std::initializer_list<QWidget *>{ui->chkSplit, ui->sbSplitMinutes, ui->label_3,
                                                       ui->sbStopMinutes, ui->chkStopAfter})
        w->hide();
}

bool MergeAndExportDialog::requestSplitting() const
{
    return ui->chkSplit->isEnabled() && ui->chkSplit->isChecked();
}

bool MergeAndExportDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->currVoltSelectedProj->viewport() && event->type() == QEvent::Drop) {
        // One recording gives the voltage: a second drop is refused.
        if (ui->currVoltSelectedProj->count() >= 1) {
            static_cast<QDropEvent *>(event)->setDropAction(Qt::IgnoreAction);
            event->ignore();
            return true;
        }
        ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
    }
    return SaveDialogBase::eventFilter(watched, event);
}

void MergeAndExportDialog::on_buttonBox_accepted()
{
    if (ui->currVoltSelectedProj->count() != 1) {
        ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
        return;
    }
    currVoltIdx = ui->currVoltSelectedProj->item(0)->data(ProjectIndexRole).toInt();
    currOnly.fill(false);
    for (int i = 0; i < ui->currOnlySelectedProj->count(); ++i) {
        const int project = ui->currOnlySelectedProj->item(i)->data(ProjectIndexRole).toInt();
        if (project >= 0 && project < currOnly.size())
            currOnly[project] = true;
    }
    accept();
}

void MergeAndExportDialog::loadSettings()
{
    QSettings settings;
    settings.beginGroup(settingsGroup());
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
        ui->chkSplit->setEnabled(false);
        ui->sbSplitMinutes->setEnabled(false);
        break;
    default:
        break;
    }
    ui->chkSplit->setChecked(settings.value(QStringLiteral("chkSplit"), ui->chkSplit->isChecked()).toBool());
    ui->chkStopAfter->setChecked(
        settings.value(QStringLiteral("chkStopAfter"), ui->chkStopAfter->isChecked()).toBool());
    loadMinutes(settings, QStringLiteral("sbSplitMinutes"), ui->sbSplitMinutes);
    loadMinutes(settings, QStringLiteral("sbStopMinutes"), ui->sbStopMinutes);
    ui->sbStopMinutes->setEnabled(ui->chkStopAfter->isChecked());
    hideStopControls();
}

void MergeAndExportDialog::saveSettings()
{
    QSettings settings;
    settings.beginGroup(settingsGroup());
    settings.setValue(QStringLiteral("name"), ui->txtName->text());
    settings.setValue(QStringLiteral("dirPath"), ui->txtDirPath->text());
    settings.setValue(QStringLiteral("format"), getFileType());
    settings.setValue(QStringLiteral("chkSplit"), ui->chkSplit->isChecked());
    settings.setValue(QStringLiteral("chkStopAfter"), ui->chkStopAfter->isChecked());
    settings.setValue(QStringLiteral("sbSplitMinutes"), ui->sbSplitMinutes->value());
    settings.setValue(QStringLiteral("sbStopMinutes"), ui->sbStopMinutes->value());
}

} // namespace pnq
