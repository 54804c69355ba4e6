#pragma once

#include "analysis/files/SectionLoader.h"

#include <QDialog>

#include <memory>

class MultiFileReader;

namespace Ui {
class OpenProjectDialog;
}

// Picks a recording's header, shows what the reader made of it, and on OK
// loads the whole recording through a new section loader, which it hands over
// with onLoad() once loaded. The reader and the loader are then the receiver's;
// until then (and when cancelled) they are the dialog's.
class OpenProjectDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char *DirPathKey = "Open Project Preferences/dirPath";

    explicit OpenProjectDialog(QWidget *parent = nullptr);
    ~OpenProjectDialog() override;

    SectionLoader *getLoader() const { return loader; }
    MultiFileReader *getReader() const { return reader; }

    // The four labels' texts for a reader's status.
    static QStringList statusTexts(MultiFileReader &reader);
    // The folder remembered for the next choice: the parent of the recording's folder.
    static QString folderToRemember(const QString &headerPath);

signals:
    void onLoad(SectionLoader *loader);

public slots:
    void on_pushButton_clicked();
    void on_okBtn_accepted();
    void on_okBtn_rejected();
    void onProgress(int percent);
    void onProcFinished();

private:
    void showReader();
    bool okEnabled() const;

    std::unique_ptr<Ui::OpenProjectDialog> ui;
    MultiFileReader *reader = nullptr;
    SectionLoader *loader = nullptr;
    bool handedOver = false;
};
