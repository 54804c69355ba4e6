/*
 * Answers each kind of question from its own first-in, first-out queue and records what was asked.
 * A question whose queue is empty is added to `unexpected` and gets a neutral answer (Cancel, -1,
 * an empty name, an invalid colour or Rejected), so the call returns at once. All file questions
 * (open, save, filtered save, folder) share one queue, so their answers must be queued in the
 * order the code asks them.
 */
#include "common/widgets/ScriptedSeam.h"

#include <QDialog>

QMessageBox::StandardButton ScriptedSeam::message(QWidget *, QMessageBox::Icon icon, const QString &title,
                                                  const QString &text, QMessageBox::StandardButtons,
                                                  QMessageBox::StandardButton defaultButton)
{
    // The box is recorded before onMessage runs, so the callback already sees it in `shown`.
    shown.append({icon, title, text});
    if (onMessage)
        onMessage();
    // A queued answer goes to the next message box of any icon, so plain information boxes also
    // use up scripted answers.
    if (!messageAnswers.isEmpty())
        return messageAnswers.takeFirst();
    // Plain information boxes need no script: they only have OK.
    if (icon == QMessageBox::Information || icon == QMessageBox::Warning || icon == QMessageBox::Critical)
        return defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : defaultButton;
    // Question boxes and boxes without an icon need a scripted answer.
    unexpected.append(title + ": " + text);
    return QMessageBox::Cancel;
}

ScriptedSeam::FileAnswer ScriptedSeam::nextFile(const QString &caption, const QString &dir)
{
    fileCaptions.append(caption);
    fileStartDirs.append(dir);
    if (fileAnswers.isEmpty()) {
        unexpected.append("file dialog: " + caption);
        return {};
    }
    return fileAnswers.takeFirst();
}

QString ScriptedSeam::openFileName(QWidget *, const QString &caption, const QString &dir, const QString &,
                                   QFileDialog::Options options)
{
    openOptions.append(options);
    return nextFile(caption, dir).name;
}

QString ScriptedSeam::saveFileName(QWidget *, const QString &caption, const QString &dir, const QString &)
{
    return nextFile(caption, dir).name;
}

QString ScriptedSeam::saveFileNameFiltered(QWidget *, const QString &caption, const QString &dir,
                                          const QString &filter, QString *selectedFilter)
{
    fileFilters.append(filter);
    // A null selectedFilter is recorded as an empty string, so startFilters stays aligned with
    // fileFilters.
    startFilters.append(selectedFilter ? *selectedFilter : QString());
    const FileAnswer a = nextFile(caption, dir);
    // A cancelled question leaves the filter as it was, as the real one does.
    if (selectedFilter && !a.name.isEmpty() && !a.filter.isNull())
        *selectedFilter = a.filter;
    return a.name;
}

QColor ScriptedSeam::color(const QColor &initial, QWidget *, const QString &title)
{
    colorStarts.append(initial);
    if (colorAnswers.isEmpty()) {
        unexpected.append("colour chooser: " + title);
        return QColor();
    }
    return colorAnswers.takeFirst();
}

QString ScriptedSeam::existingDirectory(QWidget *, const QString &caption, const QString &dir)
{
    return nextFile(caption, dir).name;
}

int ScriptedSeam::execDialog(QDialog *dialog)
{
    if (dialogAnswers.isEmpty()) {
        unexpected.append("dialog: " + dialog->windowTitle());
        return QDialog::Rejected;
    }
    DialogAnswer a = dialogAnswers.takeFirst();
    // With ownResult, the result comes from what `fill` does to the dialog. A fill that clicks a
    // button calling accept() returns Accepted, and one that clicks nothing returns Rejected.
    if (a.result == ownResult) {
        dialog->setResult(QDialog::Rejected); // as a fresh run starts
        if (a.fill)
            a.fill(dialog);
        return dialog->result();
    }
    // Otherwise the scripted result is returned whatever `fill` left in the dialog.
    if (a.fill)
        a.fill(dialog);
    return a.result;
}

int ScriptedSeam::choice(QWidget *, QMessageBox::Icon icon, const QString &title, const QString &text,
                         const QStringList &buttons)
{
    shown.append({icon, title, text});
    // The buttons are recorded even when no answer is queued.
    choiceButtons.append(buttons);
    if (!choiceAnswers.isEmpty())
        return choiceAnswers.takeFirst();
    unexpected.append(title + ": " + text);
    return -1;
}
