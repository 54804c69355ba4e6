/*
 * Asks the user in a dialog for a folder, file name and separator, then writes the caller's text,
 * built for that separator, under an "Analysis" header line into a UTF-8 .csv file. If the file
 * exists, the user chooses to overwrite, append or skip; otherwise the folder is created first.
 * Failures are shown in an error box.
 */
#include "common/analysis/AnalysisExport.h"

#include "common/analysis/AnalysisExportDialog.h"
#include "common/widgets/Seam.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <memory>

namespace utils {

namespace {
const char *const OpenFailed = "Cannot open the file for writing";
}

// Every write, appends included, begins with its own "Analysis<separator><tag>" line, so an
// appended file holds several such blocks.
void writeAnalysisCsv(QTextStream &stream, const QString &separator, const QString &tag, const QString &body)
{
    stream << "Analysis" << separator << tag << "\n" << body;
}

void saveAnalysis(QWidget *parent, const AnalysisExportTexts &texts, const QString &tag,
                  const std::function<QString(const QString &separator)> &body)
{
    const std::unique_ptr<AnalysisExportDialog> dialog = std::make_unique<AnalysisExportDialog>(
        tag, texts.dialogTitle, texts.defaultFolder, texts.chooserTitle, parent);
    // Cancelling leaves everything untouched: no folder, no file, and body is never called.
    if (Seam::instance().execDialog(dialog.get()) != QDialog::Accepted)
        return;
    const QString separator = dialog->getSeparator();
    const QString folder = dialog->dirPath();
    QFile file(folder + dialog->fileName() + ".csv");
    // Built once, before any file is opened, so the text is produced even when the user then picks
    // "Do not save".
    const QString text = body(separator);

    const auto showError = [&](const QString &message) {
        Seam::instance().message(parent, QMessageBox::Critical, texts.errorTitle, message, QMessageBox::Ok);
    };
    const auto write = [&] {
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        writeAnalysisCsv(stream, separator, tag, text);
    };

    if (file.exists()) {
        // Opening for append before asking means an unwritable file reports the error without the
        // question, and Append can write to the file as already opened.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            showError(OpenFailed);
        } else {
            const int choice = Seam::instance().choice(
                nullptr, QMessageBox::NoIcon, QString(), QStringLiteral("The file already exists\nWhat do you want to do?"),
                {QStringLiteral("Overwrite"), QStringLiteral("Append"), QStringLiteral("Do not save")});
            // The choice indexes the button list: 0 reopens with truncation, 1 writes at the end,
            // and 2 only closes the file.
            if (choice == 0) {
                file.close();
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    write();
                else
                    showError(OpenFailed);
            } else if (choice == 1) {
                write();
            }
            file.close();
        }
    } else if (!QDir().mkpath(folder)) {
        showError("Unable to write to dir " + folder);
    } else if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        write();
        file.close();
    } else {
        showError(OpenFailed);
    }
}

} // namespace utils
