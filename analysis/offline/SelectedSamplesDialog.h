#pragma once

#include <QDialog>

class IMultiFileReader;

namespace pnq {

namespace Ui {
class SelectedSamplesDialog;
}

// Asks for the time range an analysis or an export covers: the range between
// the recording view's two cursors, or the whole recording.
class SelectedSamplesDialog : public QDialog
{
    Q_OBJECT

public:
    // Cursors in seconds from the start of the recording.
    SelectedSamplesDialog(QWidget *parent, IMultiFileReader *reader, double cursor1, double cursor2);
    ~SelectedSamplesDialog() override;

    // The range chosen, in seconds.
    double getStartTime() const;
    double getEndTime() const;

public slots:
    void onCheckAll(bool all);

private:
    double recordingSeconds() const;

    Ui::SelectedSamplesDialog *ui;
    IMultiFileReader *const reader;
    const double cursor1;
    const double cursor2;
};

} // namespace pnq
