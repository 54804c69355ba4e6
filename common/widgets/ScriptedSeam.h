#pragma once

#include "common/widgets/Seam.h"

#include <QStringList>
#include <QVector>
#include <functional>
#include <mutex>

// Test seam: answers dialogs from a script and records what was asked.
// A dialog with no scripted answer is recorded as unexpected and answered
// with Cancel / an empty name, so a forgotten dialog fails a test instead of hanging it.
class ScriptedSeam : public Seam
{
public:
    struct Shown {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };

    ScriptedSeam() { Seam::install(this); }
    ~ScriptedSeam() override
    {
        Seam::install(nullptr);
        // A worker's sleep recorded before the uninstall is over before its
        // record goes (the window's threads may outlive a seam made after it).
        std::lock_guard<std::mutex> lock(sleepsLock);
    }

    void answerMessage(QMessageBox::StandardButton b) { messageAnswers.append(b); }
    // The index of the button to click in the next choice box (-1: closed).
    void answerChoice(int index) { choiceAnswers.append(index); }
    void answerFileName(const QString &name) { fileAnswers.append({name, QString()}); }
    // A save-file question that reports its filter: the name and the filter picked.
    void answerSaveFile(const QString &name, const QString &filter) { fileAnswers.append({name, filter}); }
    // The colour chooser's answer; an invalid colour is a cancel.
    void answerColor(const QColor &color) { colorAnswers.append(color); }
    void answerDialog(int result, std::function<void(QDialog *)> fill = {})
    {
        dialogAnswers.append({result, std::move(fill)});
    }
    // The dialog runs as far as act takes it (a click on one of its buttons);
    // its own result is the answer.
    void answerDialogBy(std::function<void(QDialog *)> act)
    {
        dialogAnswers.append({ownResult, std::move(act)});
    }

    QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                        const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    int choice(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
               const QStringList &buttons) override;
    QString openFileName(QWidget *, const QString &caption, const QString &, const QString &,
                         QFileDialog::Options options = QFileDialog::Options()) override;
    QString saveFileName(QWidget *, const QString &caption, const QString &, const QString &) override;
    QString saveFileNameFiltered(QWidget *, const QString &caption, const QString &, const QString &filter,
                                 QString *selectedFilter) override;
    QString existingDirectory(QWidget *, const QString &caption, const QString &) override;
    QColor color(const QColor &initial, QWidget *, const QString &title) override;
    int execDialog(QDialog *dialog) override;
    // Worker threads sleep through the seam too (link opening, detection):
    // their records must not race the main thread's.
    void sleepMs(int ms) override
    {
        std::lock_guard<std::mutex> lock(sleepsLock);
        sleeps.append(ms);
    }

    QVector<Shown> shown;        // every message box, in order
    QVector<QStringList> choiceButtons; // the buttons of every choice box, in order
    QStringList fileCaptions;    // every file dialog, in order
    QStringList fileStartDirs;   // the folder each file dialog started in, in order
    QVector<QFileDialog::Options> openOptions; // options of every open-file dialog, in order
    QStringList fileFilters;     // the filter list of every filtered save question, in order
    QStringList startFilters;    // the filter each filtered save question started with, in order
    QVector<QColor> colorStarts; // the colour every colour chooser started at, in order
    QVector<int> sleeps;         // every deliberate sleep, in ms (read once the workers are quiet)
    QStringList unexpected;      // dialogs that had no scripted answer
    // Called as each message box shows, before it is answered: what stands then.
    std::function<void()> onMessage;

private:
    static constexpr int ownResult = -1;
    struct DialogAnswer {
        int result;
        std::function<void(QDialog *)> fill;
    };
    QVector<QMessageBox::StandardButton> messageAnswers;
    QVector<int> choiceAnswers;
    struct FileAnswer {
        QString name;
        QString filter; // null: the filter stays as it was
    };
    QVector<FileAnswer> fileAnswers;
    QVector<QColor> colorAnswers;
    QVector<DialogAnswer> dialogAnswers;
    std::mutex sleepsLock; // a lock the thread sanitizer sees
    FileAnswer nextFile(const QString &caption, const QString &dir);
};
