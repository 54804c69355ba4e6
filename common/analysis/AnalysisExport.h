#pragma once

#include <QString>

#include <functional>

class QTextStream;
class QWidget;

// The texts of an analysis export that are each program's own.
struct AnalysisExportTexts
{
    QString dialogTitle;   // the export dialog's window title
    QString defaultFolder; // below the home folder, until a folder is chosen
    QString chooserTitle;  // the folder chooser's title
    QString errorTitle;    // the title of the error boxes
};

namespace utils {

// The envelope line ("Analysis", separator, tag, line feed), then the body unchanged.
void writeAnalysisCsv(QTextStream &stream, const QString &separator, const QString &tag, const QString &body);

// Saves one analysis result as a CSV file: asks with AnalysisExportDialog
// (the tag as the default name) where and with which separator; `body` gets
// the separator chosen and gives the CSV body, once. An existing file is
// overwritten, appended to or left as it is, as the user answers; every
// failure is told in a critical box on `parent`. A cancelled dialog does nothing.
void saveAnalysis(QWidget *parent, const AnalysisExportTexts &texts, const QString &tag,
                  const std::function<QString(const QString &separator)> &body);

} // namespace utils
