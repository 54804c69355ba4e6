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

QString ScriptedSeam::nextFile(const QString &caption)
{
    fileCaptions.append(caption);
    if (fileAnswers.isEmpty()) {
        unexpected.append("file dialog: " + caption);
        return QString();
    }
    return fileAnswers.takeFirst();
}

QString ScriptedSeam::openFileName(QWidget *, const QString &caption, const QString &, const QString &,
                                   QFileDialog::Options options)
{
    openOptions.append(options);
    return nextFile(caption);
}

QString ScriptedSeam::saveFileName(QWidget *, const QString &caption, const QString &, const QString &)
{
    return nextFile(caption);
}

QString ScriptedSeam::existingDirectory(QWidget *, const QString &caption, const QString &)
{
    return nextFile(caption);
}

int ScriptedSeam::execDialog(QDialog *dialog)
{
    if (dialogAnswers.isEmpty()) {
        unexpected.append("dialog: " + dialog->windowTitle());
        return QDialog::Rejected;
    }
    DialogAnswer a = dialogAnswers.takeFirst();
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
