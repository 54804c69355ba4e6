#include "analysis/offline/FilterFIRDialog.h"

#include "ui_FilterFIRDialog.h"

namespace pnq {

FilterFIRDialog::FilterFIRDialog(QWidget *parent, QVector<double> cuts)
    : QDialog(parent), ui(new Ui::FilterFIRDialog), cutFrequencies(std::move(cuts))
{
    ui->setupUi(this);
    // Entry i stands for list position i + 1: the list opens with "no filter".
    for (int i = 1; i < cutFrequencies.size(); ++i)
        ui->cutComboBox->addItem(frequencyText(cutFrequencies[i]));
}

FilterFIRDialog::~FilterFIRDialog()
{
    delete ui;
}

QString FilterFIRDialog::frequencyText(double hz)
{
    if (hz >= 1000)
        return QStringLiteral("%1 kHz").arg(hz / 1000, 0, 'g', 6);
    return QStringLiteral("%1 Hz").arg(hz, 0, 'g', 6);
}

int FilterFIRDialog::getFilterCutFrequencyIdx() const
{
    return ui->cutComboBox->currentIndex() + 1;
}

double FilterFIRDialog::getFilterCutFrequency() const
{
    const int index = getFilterCutFrequencyIdx();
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
