#pragma once

#include <QDialog>
#include <QString>
#include <QVector>

class QComboBox;

namespace pnq {

namespace Ui {
class FilterFIRDialog;
}

// Asks for the cut frequency of a filtered copy, among the filter's cut
// frequencies; their first entry (no filtering) is not offered.
class FilterFIRDialog : public QDialog
{
    Q_OBJECT

public:
    // cutFrequencies in Hz, a negative one meaning no filtering.
    FilterFIRDialog(QWidget *parent, QVector<double> cutFrequencies);
    ~FilterFIRDialog() override;

    // "500 Hz", "1 kHz", "2.5 kHz".
    static QString frequencyText(double hz);

    double getFilterCutFrequency() const;
    // Position in the list given to the constructor.
    int getFilterCutFrequencyIdx() const;
    QString getFilterString() const;

    QComboBox *comboBox() const;

private:
    Ui::FilterFIRDialog *ui;
    const QVector<double> cutFrequencies;
};

} // namespace pnq
