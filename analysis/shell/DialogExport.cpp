/*
 * Exports the two plots through a chosen path. Browse asks for a name under a .pdf or .svg filter,
 * appends the chosen filter as the extension and confirms any overwrite. OK reads each plot's
 * three check boxes (show, legend, cursors) and passes both choices with the path and extension to
 * graphic::write. A failed write shows an error and leaves the dialog open; a successful one hides
 * it.
 */
#include "analysis/shell/DialogExport.h"

#include "analysis/shell/GraphicExport.h"
#include "common/widgets/Seam.h"
#include "ui_DialogExport.h"

#include <QFileInfo>

namespace pnq {

DialogExport::DialogExport(QWidget *parent, std::vector<Plot *> plots)
    : QDialog(parent), ui(std::make_unique<Ui::DialogExport>()), plots(std::move(plots))
{
    ui->setupUi(this);
    // The form's least size is smaller than its controls need, which would
    // draw the check boxes over each other: never less than the layout needs.
    setMinimumSize(minimumSize().expandedTo(minimumSizeHint()));
    connect(ui->okButton, &QPushButton::clicked, this, &DialogExport::exportGraphic);
    connect(ui->browseButton, &QPushButton::clicked, this, &DialogExport::pathSelector);
}

DialogExport::~DialogExport() = default;

void DialogExport::pathSelector()
{
    // The question opens on the last extension chosen, or .pdf the first time.
    QString filter = extension.isEmpty() ? QStringLiteral(".pdf") : extension;
    QString chosen;
    for (;;) {
        const QString name = Seam::instance().saveFileNameFiltered(this, "Export File", "data_export",
                                                                  ".pdf;;.svg", &filter);
        // A cancelled question leaves no path, whatever filter it showed.
        if (name.isEmpty()) {
            chosen.clear();
            break;
        }
        // The filter becomes the extension: "plot" under ".svg" gives "plot.svg".
        chosen = name + filter;
        // A name with no file yet is taken at once. For an existing file, "No" asks for a name
        // again.
        if (!QFileInfo(chosen).isFile())
            break;
        if (Seam::instance().message(this, QMessageBox::Question, "Existing file",
                                     "Do you want to overwrite existing file?", QMessageBox::No | QMessageBox::Yes)
            == QMessageBox::Yes)
            break;
    }
    ui->pathTxtEdit->setText(chosen);
    path = chosen;
    // A cancelled question clears both the path and the extension, so OK does nothing until a new
    // path is chosen.
    extension = chosen.isEmpty() ? QString() : filter;
}

void DialogExport::exportGraphic()
{
    // Without a path, OK does nothing and the dialog stays.
    if (path.isEmpty())
        return;
    const graphic::PlotChoice current{ui->currentShow->isChecked(), ui->currentLegendShow->isChecked(),
                                      ui->currentCursorsShow->isChecked()};
    const graphic::PlotChoice voltage{ui->potentialShow->isChecked(), ui->potentialLegendShow->isChecked(),
                                      ui->potentialCursorsShow->isChecked()};
    // On failure the path is kept, so OK can simply be pressed again.
    if (!graphic::write(path, extension, plots, current, voltage)) {
        Seam::instance().message(this, QMessageBox::Critical, "Error", "Unable to write file " + path);
        return;
    }
    hide();
}

void DialogExport::on_cancelButton_clicked()
{
    close();
}

} // namespace pnq
