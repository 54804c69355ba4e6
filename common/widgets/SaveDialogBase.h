#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// What the recording set-up dialogs of both programs share: the getters over
// their form's fields, the modal run and the folder browsing. Each program's
// dialog builds its own form and hands its fields over with setFields().
class SaveDialogBase : public QDialog
{
    Q_OBJECT
public:
    ~SaveDialogBase() override;

    // Runs the dialog modally; true when it was accepted.
    bool show();

    QString getDirPath() const;
    // A blank name would leave the files named by their extension alone.
    QString getFileName() const;
    // 0 raw floats, 1 CSV, 2 ABF.
    int getFileType() const;
    virtual bool requestSplitting() const;
    virtual bool requestStopping() const;
    int splitMinutes() const;
    int stopMinutes() const;

    static QString defaultFileName() { return QStringLiteral("Data"); }

public slots:
    void on_browseBtn_clicked();

protected:
    // Fields a form lacks stay null and read as unchecked or 0.
    struct Fields {
        QLineEdit *dirPath = nullptr;
        QLineEdit *name = nullptr;
        QRadioButton *dat = nullptr;
        QRadioButton *csv = nullptr;
        QRadioButton *abf = nullptr;
        QCheckBox *split = nullptr;
        QSpinBox *splitMinutes = nullptr;
        QCheckBox *stop = nullptr;
        QSpinBox *stopMinutes = nullptr;
    };

    // chooserTitle: the folder chooser's title, which names the program.
    SaveDialogBase(const QString &chooserTitle, QWidget *parent);
    void setFields(const Fields &fields);

    Fields fields;

private:
    QString chooserTitle;
};
