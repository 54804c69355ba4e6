/*
 * Lets the user choose a merge's recordings and where it is written. Each project name fills the
 * available list as an item tagged with its project's index. A drop onto the "Current + Voltage"
 * list is watched so that the list holds at most one item, and OK is enabled only by such a drop.
 * On accept the tags are read back: one index for the voltage and one flag per project for
 * "Current Only". The save fields are handed to the base through takeForm and loaded from and
 * saved to the export settings group, while the split and stop controls stay hidden.
 */
#include "analysis/shell/MergeAndExportDialog.h"

#include "common/widgets/StoredSetting.h"
#include "ui_MergeAndExportDialog.h"

#include <QDir>
#include <QDropEvent>
#include <QPushButton>
#include <QSettings>

namespace pnq {

MergeAndExportDialog::MergeAndExportDialog(QStringList projectNames, QWidget *parent)
    : SaveDialogBase(QStringLiteral("PNQ - select directory"), parent)
    , ui(std::make_unique<Ui::MergeAndExportDialog>())
    , names(std::move(projectNames))
{
    ui->setupUi(this);
    // These fields go to the base dialog, with a PNQ folder in the home directory as the starting
    // folder.
    takeForm({ui->txtDirPath, ui->browseBtn, ui->txtName, ui->rbDatFormat, ui->rbCsvFormat, ui->rbAbfFormat,
              ui->chkSplit, ui->sbSplitMinutes, ui->chkStopAfter, ui->sbStopMinutes},
             QDir::homePath() + "/PNQ/");
    enableWithFormat({ui->chkSplit, ui->sbSplitMinutes});
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Saved on every OK, also when the dialog refuses to close.
    connect(ui->buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &MergeAndExportDialog::saveSettings);

    loadSettings();
    restrictName();
    hideStopControls();

    for (int i = 0; i < names.size(); ++i) {
        auto *item = new QListWidgetItem(names.at(i), ui->availableProjects);
        item->setData(ProjectIndexRole, i);
    }
    // One flag per name, so that it can be indexed by the ProjectIndexRole tag of any item.
    currOnly = QVector<bool>(names.size(), false);
    // Stays off until a first drop reaches the voltage list in eventFilter.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    // Drops are delivered to a list's viewport, not to the list itself.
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
    // A checked but disabled box, as after loadSettings turns it off, asks for no splitting.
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
        // Enabled only when the drop is let through; on_buttonBox_accepted checks the count again.
        ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
    }
    return SaveDialogBase::eventFilter(watched, event);
}

void MergeAndExportDialog::on_buttonBox_accepted()
{
    // If the list was emptied after the drop, OK is turned off again and the dialog stays open.
    if (ui->currVoltSelectedProj->count() != 1) {
        ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
        return;
    }
    currVoltIdx = ui->currVoltSelectedProj->item(0)->data(ProjectIndexRole).toInt();
    currOnly.fill(false);
    for (int i = 0; i < ui->currOnlySelectedProj->count(); ++i) {
        const int project = ui->currOnlySelectedProj->item(i)->data(ProjectIndexRole).toInt();
        // A tag outside the names' range sets no flag.
        if (project >= 0 && project < currOnly.size())
            currOnly[project] = true;
    }
    accept();
}

void MergeAndExportDialog::loadSettings()
{
    QSettings settings;
    settings.beginGroup(settingsGroup());
    ui->txtName->setText(storedsetting::text(settings, QStringLiteral("name"), ui->txtName->text()));
    ui->txtDirPath->setText(storedsetting::text(settings, QStringLiteral("dirPath"), ui->txtDirPath->text()));
    // When loadFormat reports format 2, the split controls are disabled, so requestSplitting
    // answers false.
    if (loadFormat(settings, 0) == 2) {
        ui->chkSplit->setEnabled(false);
        ui->sbSplitMinutes->setEnabled(false);
    }
    loadSplitAndStop(settings);
    // The stop minutes can be edited only while their box is checked.
    ui->sbStopMinutes->setEnabled(ui->chkStopAfter->isChecked());
    hideStopControls();
}

void MergeAndExportDialog::saveSettings()
{
    QSettings settings;
    settings.beginGroup(settingsGroup());
    saveFields(settings);
}

} // namespace pnq
