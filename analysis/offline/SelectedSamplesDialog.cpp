/*
 * Shows the start, end and sample count of the range an analysis will cover, and returns that
 * range in seconds. The checkbox switches between the cursor range and the whole recording. The
 * getters read the checkbox when they are called, so they follow its state at accept, not at the
 * last relabel.
 */
#include "analysis/offline/SelectedSamplesDialog.h"

#include "ui_SelectedSamplesDialog.h"

#include "analysis/files/IMultiFileReader.h"

#include <cmath>

namespace pnq {

namespace {

QString seconds(double value)
{
    return QString::number(value, 'g', 6) + " s";
}

} // namespace

SelectedSamplesDialog::SelectedSamplesDialog(QWidget *parent, IMultiFileReader *reader, double cursor1,
                                             double cursor2)
    : QDialog(parent), ui(new Ui::SelectedSamplesDialog), reader(reader), cursor1(cursor1), cursor2(cursor2)
{
    ui->setupUi(this);
    // Removes the help button from the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->allBox, &QCheckBox::clicked, this, &SelectedSamplesDialog::onCheckAll);
    connect(ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Starts on the cursor range, filling the labels before the dialog is shown.
    onCheckAll(false);
}

SelectedSamplesDialog::~SelectedSamplesDialog()
{
    delete ui;
}

double SelectedSamplesDialog::recordingSeconds() const
{
    // Seconds are the sample count divided by the rate: 1,000,000 samples at 10000 Hz give 100 s.
    return double(reader->getSize()) / reader->getHeader().samplingRateHz;
}

void SelectedSamplesDialog::onCheckAll(bool all)
{
    if (all) {
        ui->startLabel->setText(seconds(0));
        ui->finishLabel->setText(seconds(recordingSeconds()));
        ui->samplesLabel->setText(QString::number(reader->getSize()));
    } else {
        const double rate = reader->getHeader().samplingRateHz;
        ui->startLabel->setText(seconds(cursor1));
        ui->finishLabel->setText(seconds(cursor2));
        // The sample count between the cursors is rounded to the nearest whole sample: 0.5 s at
        // 10000 Hz gives 5000.
        ui->samplesLabel->setText(QString::number(qint64(std::llround((cursor2 - cursor1) * rate))));
    }
}

double SelectedSamplesDialog::getStartTime() const
{
    return ui->allBox->isChecked() ? 0.0 : cursor1;
}

double SelectedSamplesDialog::getEndTime() const
{
    return ui->allBox->isChecked() ? recordingSeconds() : cursor2;
}

} // namespace pnq
