#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class AnalysisExportDialog;
}

// Asks where an analysis result goes (folder, file name without extension)
// and with which separator. The folder and the separator persist in the
// settings store ("analysisPath", "analysisSeparator"); each program passes
// its own window title, default folder below the home folder and folder
// chooser title.
class AnalysisExportDialog : public QDialog
{
    Q_OBJECT

public:
    AnalysisExportDialog(const QString &defaultFileName, const QString &title, const QString &defaultFolder,
                         const QString &chooserTitle, QWidget *parent = nullptr);
    ~AnalysisExportDialog() override;

    QString dirPath() const;
    QString fileName() const;
    // ",", ";" or a tab.
    QString getSeparator() const;

public slots:
    void onSaveSettings();
    void on_toolButton_clicked();

private:
    Ui::AnalysisExportDialog *ui;
    const QString chooserTitle;
};
