#pragma once

#include <QDialog>
#include <QStringList>
#include <QVector>

#include <vector>

class QLineEdit;

namespace pnq {

namespace Ui {
class FittingDialog;
}

// Asks how to start a fit: the number of terms, and automatic or typed start
// values (written with a decimal comma and four decimals).
class FittingDialog : public QDialog
{
    Q_OBJECT

public:
    enum Kind { Gaussian = 0, Exponential = 1, Linear = 2 };

    FittingDialog(QWidget *parent, int kind);
    ~FittingDialog() override;

    bool isAutomatic() const;
    int getNumTerms() const;
    // Empty unless "Manual" is checked: the enabled term fields row by row,
    // then the constant. A field that does not read as a number gives NaN,
    // which the fit refuses with a message.
    std::vector<double> getInitialParams() const;

    // The names a kind's parameters are shown under; the last is the constant's.
    static QStringList parameterNames(int kind);
    // The picture of the kind's formula, in the program's resources.
    static QString formulaPicture(int kind);

public slots:
    // Enables the fields the chosen start and number of terms use.
    void onManualChanged();

private:
    Ui::FittingDialog *ui;
    int termColumns;
    QVector<QLineEdit *> termFields; // row 1 left to right, row 2, ...
    QLineEdit *constantField;
};

} // namespace pnq
