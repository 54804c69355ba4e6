#include "common/widgets/ScriptedSeam.h"

#include <QDialog>

QMessageBox::StandardButton ScriptedSeam::message(QWidget *, QMessageBox::Icon icon, const QString &title,
                                                  const QString &text, QMessageBox::StandardButtons,
                                                  QMessageBox::StandardButton defaultButton)
{
    shown.append({icon, title, text});
    if (!messageAnswers.isEmpty())
        return messageAnswers.takeFirst();
    // Plain information boxes need no script: they only have OK.
    if (icon == QMessageBox::Information || icon == QMessageBox::Warning || icon == QMessageBox::Critical)
        return defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : defaultButton;
    unexpected.append(title + ": " + text);
    return QMessageBox::Cancel;
}

QString ScriptedSeam::nextFile(const QString &caption, const QString &dir)
{
    fileCaptions.append(caption);
    fileStartDirs.append(dir);
    if (fileAnswers.isEmpty()) {
        unexpected.append("file dialog: " + caption);
        return QString();
    }
    return fileAnswers.takeFirst();
}

QString ScriptedSeam::openFileName(QWidget *, const QString &caption, const QString &dir, const QString &,
                                   QFileDialog::Options options)
{
    openOptions.append(options);
    return nextFile(caption, dir);
}

QString ScriptedSeam::saveFileName(QWidget *, const QString &caption, const QString &dir, const QString &)
{
    return nextFile(caption, dir);
}

QString ScriptedSeam::existingDirectory(QWidget *, const QString &caption, const QString &dir)
{
    return nextFile(caption, dir);
}

int ScriptedSeam::execDialog(QDialog *dialog)
{
    if (dialogAnswers.isEmpty()) {
        unexpected.append("dialog: " + dialog->windowTitle());
        return QDialog::Rejected;
    }
    DialogAnswer a = dialogAnswers.takeFirst();
    if (a.result == ownResult) {
        dialog->setResult(QDialog::Rejected); // as a fresh run starts
        if (a.fill)
            a.fill(dialog);
        return dialog->result();
    }
    if (a.fill)
        a.fill(dialog);
    return a.result;
}

int ScriptedSeam::choice(QWidget *, QMessageBox::Icon icon, const QString &title, const QString &text,
                         const QStringList &buttons)
{
    shown.append({icon, title, text});
    choiceButtons.append(buttons);
    if (!choiceAnswers.isEmpty())
        return choiceAnswers.takeFirst();
    unexpected.append(title + ": " + text);
    return -1;
}
