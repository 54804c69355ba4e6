#pragma once

#include <QDialog>
#include <QString>
#include <QVector>

#include <limits>

class QComboBox;

namespace pnq {

namespace Ui {
class FilterFIRDialog;
}

// Asks for the cut frequency of a filtered copy, among the filter's cut
// frequencies; their first entry (no filtering) is not offered. Cuts that
// cannot low-pass a recording at its sampling rate are listed greyed, the
// reason in their tooltip.
class FilterFIRDialog : public QDialog
{
    Q_OBJECT

public:
    // cutFrequencies in Hz, a negative one meaning no filtering; without a
    // sampling rate every cut is offered.
    FilterFIRDialog(QWidget *parent, QVector<double> cutFrequencies,
                    double samplingRateHz = std::numeric_limits<double>::infinity());
    ~FilterFIRDialog() override;

    // Why a cut is not offered at that sampling rate.
    static QString notFilteringText(double samplingRateHz);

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
