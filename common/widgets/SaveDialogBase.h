#pragma once

#include <QDialog>
#include <QString>

#include <initializer_list>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSettings;
class QSpinBox;

// What the recording set-up dialogs of both programs share: the getters over
// their form's fields, the wiring of those fields, the settings they store
// alike, the modal run and the folder browsing. Each program's dialog builds
// its own form and hands it over with takeForm().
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
    // What the name field accepts: letters, digits, underscores and blanks.
    static QString namePattern() { return QStringLiteral("^[a-zA-Z0-9_ ]*$"); }

public slots:
    void on_browseBtn_clicked();

protected:
    // The form's widgets, handed over by the dialog that built the form (in
    // this order); a field the form lacks stays null and reads as unchecked
    // or 0.
    struct Fields {
        QLineEdit *dirPath = nullptr;
        QPushButton *browse = nullptr;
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

    // Once the form is built: its fields as handed over, whatever their object
    // names; no context-help button; the path field at `folder`; a click on
    // the browse button opens the folder chooser once; a click on each check
    // box enables or disables its minutes box.
    void takeForm(const Fields &form, const QString &folder);
    // A click on DAT or CSV enables these, a click on ABF disables them.
    void enableWithFormat(std::initializer_list<QWidget *> options);
    // Typing into the name field is held to namePattern().
    void restrictName();

    // The stored "format" (absent, or naming no format: `absent`) checks its
    // button when it is 0, 1 or 2; any other value checks none. Returns the
    // value read.
    int loadFormat(QSettings &settings, int absent);
    // Whole minutes within the box's range; a value that is no number, and
    // an absent key, give `absent` (the box's own unless given).
    static void loadMinutes(QSettings &settings, const QString &key, QSpinBox *box);
    static void loadMinutes(QSettings &settings, const QString &key, QSpinBox *box, double absent);
    // "chkSplit", "chkStopAfter", "sbSplitMinutes" and "sbStopMinutes" into
    // the fields the form has, each absent key keeping its field's value.
    void loadSplitAndStop(QSettings &settings);
    // "name", "dirPath", "format", and each check box and minutes box the form has.
    void saveFields(QSettings &settings) const;

    Fields fields;

private:
    QString chooserTitle;
};
