#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class Plot;

namespace pnq {

namespace Ui {
class DialogExport;
}

// Saves the two plots of one recording view (currents above, voltage below)
// as a PDF page or an SVG drawing, each plot with or without its legend and
// its cursors. Hidden, not deleted, after an export.
class DialogExport : public QDialog
{
    Q_OBJECT
public:
    // plots: the current plot, then the voltage plot; not owned.
    DialogExport(QWidget *parent, std::vector<Plot *> plots);
    ~DialogExport() override;

    QString getPath() const { return path; }
    QString getExtension() const { return extension; }

public slots:
    void exportGraphic();
    void pathSelector();
    void on_cancelButton_clicked();

private:
    std::unique_ptr<Ui::DialogExport> ui;
    std::vector<Plot *> plots;
    QString path;
    QString extension;
};

} // namespace pnq
