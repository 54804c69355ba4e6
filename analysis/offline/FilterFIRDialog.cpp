/*
 * Builds the list of cut frequencies that a filtered copy can use, leaving out the no-filter
 * entry, and reports which cut the user picked. The constructor fills the combo box and greys
 * every cut for which FirTable::lowPasses is false. The getters map the combo index back to the
 * constructor's list by adding one.
 */
#include "analysis/offline/FilterFIRDialog.h"

#include "analysis/files/export/FirFilter.h"
#include "ui_FilterFIRDialog.h"

#include <QStandardItemModel>

namespace pnq {

FilterFIRDialog::FilterFIRDialog(QWidget *parent, QVector<double> cuts, double samplingRateHz)
    : QDialog(parent), ui(new Ui::FilterFIRDialog), cutFrequencies(std::move(cuts))
{
    ui->setupUi(this);
    // The model is taken so that single entries can be greyed below.
    auto *model = qobject_cast<QStandardItemModel *>(ui->cutComboBox->model());
    int firstOffered = -1;
    // Entry i stands for list position i + 1: the list opens with "no filter".
    for (int i = 1; i < cutFrequencies.size(); ++i) {
        ui->cutComboBox->addItem(FirTable::cutText(cutFrequencies[i]));
        const int entry = ui->cutComboBox->count() - 1;
        if (FirTable::lowPasses(cutFrequencies[i], samplingRateHz)) {
            if (firstOffered < 0)
                firstOffered = entry;
            continue;
        }
        // Listed greyed rather than left out, so that the user sees why.
        QStandardItem *item = model->item(entry);
        item->setEnabled(false);
        item->setToolTip(notFilteringText(samplingRateHz));
    }
    // When no cut is offered the index is -1, so no entry shows and apply stays off.
    ui->cutComboBox->setCurrentIndex(firstOffered);
    ui->applyBtn->setEnabled(firstOffered >= 0);
}

FilterFIRDialog::~FilterFIRDialog()
{
    delete ui;
}

QString FilterFIRDialog::notFilteringText(double samplingRateHz)
{
    return QStringLiteral("At or above half the sampling rate (%1): the copy would not be filtered.")
        .arg(FirTable::cutText(FirTable::lowPassLimit(samplingRateHz)));
}

int FilterFIRDialog::getFilterCutFrequencyIdx() const
{
    return ui->cutComboBox->currentIndex() + 1;
}

double FilterFIRDialog::getFilterCutFrequency() const
{
    const int index = getFilterCutFrequencyIdx();
    // An empty selection gives index 0, for example when every cut was greyed. That maps to -1
    // here, the same as the no-filter entry.
    return index > 0 && index < cutFrequencies.size() ? cutFrequencies[index] : -1;
}

QString FilterFIRDialog::getFilterString() const
{
    return ui->cutComboBox->currentText();
}

QComboBox *FilterFIRDialog::comboBox() const
{
    return ui->cutComboBox;
}

} // namespace pnq
